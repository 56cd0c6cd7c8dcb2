// Shared steps of the Markdown view's page tests.
import { pathToFileURL } from 'node:url';

export const KEY = 'qorn_md_docs_v1';

// Stores a library before the page's scripts run (a raw string is stored as it is).
export function seedLibrary(arg) {
  localStorage.setItem(arg.key, typeof arg.value === 'string' ? arg.value : JSON.stringify(arg.value));
}

// Opens the workbench and waits until the Markdown view has painted its list.
export async function openView(browser, opts = {}) {
  const opened = await browser.openPage('index.html', opts);
  await opened.page.waitForSelector('#doc-items li');
  return opened;
}

// Waits until the preview, its line anchors and the count have caught up with the text, which they follow within a
// frame or two of each edit: the anchors in the task after the frame that shows it.
export function caughtUp(page) {
  return page.evaluate(() => new Promise((done) => {
    const paper = document.getElementById('md-preview');
    const settled = () => requestAnimationFrame(() => setTimeout(done, 0));
    const wait = () => (paper.hasAttribute('aria-busy') ? requestAnimationFrame(wait) : settled());
    wait();
  }));
}

// Puts a text into the editor as one edit, with the caret (or selection) where given, so the view handles it as typing,
// and waits until the view has followed it.
export async function setText(page, value, start = value.length, end = start) {
  await page.evaluate(([v, s, e]) => {
    const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
    view.focus();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: v }, selection: { anchor: s, head: e } });
  }, [value, start, end]);
  await caughtUp(page);
}

// Types `text` with the keyboard at the end of the editor's text.
export async function typeText(page, text) {
  await page.evaluate(() => {
    const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
    view.focus();
    view.dispatch({ selection: { anchor: view.state.doc.length } });
  });
  await page.keyboard.type(text);
}

export function editorState(page) {
  return page.evaluate(() => {
    const state = CM.EditorView.findFromDOM(document.getElementById('md-editor')).state;
    return { value: state.doc.toString(), start: state.selection.main.from, end: state.selection.main.to };
  });
}

// The text of a code editor, the Markdown one unless the id of another's editable element is given.
export function editorText(page, id = 'md-editor') {
  return page.evaluate((editable) => CM.EditorView.findFromDOM(document.getElementById(editable)).state.doc.toString(), id);
}

export function stored(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) || 'null'), KEY);
}

// A long document whose every paragraph is one source line, for the scrolling tests.
export function longDoc(n) {
  return Array.from({ length: n }, (_, i) => `第 ${i} 段：` + '文字'.repeat(30)).join('\n\n');
}

// The text of a download the page started.
export async function readDownload(download) {
  let text = '';
  for await (const chunk of await download.createReadStream()) text += chunk;
  return text;
}

// Prints the open export dialog's pages as the vector PDF and returns the document handed to the print panel.
export async function printDocument(page) {
  await page.evaluate(() => {
    window.__prints = [];
    PdfExport.printHtml = (html) => {
      window.__prints.push(html);
      return Promise.resolve(true);
    };
  });
  await page.check('input[name="ex-mode"][value="print"]');
  await page.click('#ex-go');
  await page.waitForFunction(() => window.__prints.length === 1);
  return page.evaluate(() => window.__prints[0]);
}

// Opens a saved file in a fresh context of `browser` (startBrowser's result) where every request but the file's own
// is refused and recorded in `asked`.
export async function openOffline(browser, file) {
  const context = await browser.browser.newContext();
  const asked = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    asked.push(url);
    return route.abort();
  });
  const reader = await context.newPage();
  await reader.goto(pathToFileURL(file).href);
  return { context, reader, asked };
}
