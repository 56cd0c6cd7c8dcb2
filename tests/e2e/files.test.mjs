// Documents in and out of the real host: a real X drop, the native open and save dialogs, 保存 in place.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startHost, dragFiles, findWindow, until, xdotool, sleep, REPO_ROOT, START_URL, MD_VIEW } from './harness.mjs';

const FIXTURE = join(REPO_ROOT, 'tests', 'fixtures', 'e2e');

// Polls a page expression (with `args`) until it gives a truthy value.
const pageValue = (host, script, label, args = []) => until(() => host.execute(script, args), label);

const click = (host, id) => host.execute('document.getElementById(arguments[0]).click(); return 1', [id]);
// Waits until the message line shows exactly `text`.
const toastShows = (host, text) => pageValue(host,
  "const t = document.getElementById('toast'); return !t.classList.contains('hidden') && t.textContent === arguments[0]",
  `the message ${text}`, [text]);
const htmlLibrary = (host) => host.execute("return JSON.parse(localStorage.getItem('qorn_html_docs_v1') || '[]')");
const mdLibrary = (host) => host.execute("return JSON.parse(localStorage.getItem('qorn_md_docs_v1') || '[]')");

// Answers the GTK file chooser titled `title` by typing `path` into its location field (or, with
// `replaceName`, over the proposed name). With `selectAll` the path is a folder: the last filter
// (all files) is chosen first and then every file of the folder.
async function answerChooser(title, path, { selectAll = false, replaceName = false } = {}) {
  const dialog = await findWindow(`^${title}$`);
  await xdotool('windowfocus', '--sync', dialog);
  await sleep(300);
  if (selectAll) {
    // The filter list sits at the lower right, above the buttons.
    const size = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', dialog)).split('\n').map((l) => l.split('=')));
    await xdotool('mousemove', '--window', dialog, Number(size.WIDTH) - 150, Number(size.HEIGHT) - 70);
    await xdotool('click', 1);
    await sleep(400);
    await xdotool('key', 'End', 'Return');
    await sleep(300);
  }
  await xdotool('key', replaceName ? 'ctrl+a' : 'ctrl+l');
  await xdotool('type', '--delay', 15, path);
  // The location field completes against the folder it reads meanwhile; Return before that is lost.
  await sleep(800);
  await xdotool('key', 'Return');
  if (selectAll) {
    await sleep(800);
    await xdotool('key', 'ctrl+a');
    await sleep(200);
    await xdotool('key', 'Return');
  }
}

// True when no window titled `title` shows up within `ms`.
async function noWindow(title, ms = 1200) {
  try {
    await findWindow(`^${title}$`, ms);
    return false;
  } catch {
    return true;
  }
}

describe('files through the real host', () => {
  let host;
  let home;
  let mainWindow;
  before(async () => {
    host = await startHost();
    home = host.dirs.home;
    for (const part of ['first.md', 'second.md', 'site']) cpSync(join(FIXTURE, part), join(home, 'in', part), { recursive: true });
    await host.navigate(START_URL);
    mainWindow = await findWindow('^Dovetome$');
    await pageValue(host, "return document.querySelectorAll('#doc-items li').length > 0", 'the Markdown list');
  });
  after(() => host?.close());

  test('a real drop of two Markdown files and a site folder fills both editors, unbound', async () => {
    const mdBefore = (await mdLibrary(host)).length;
    const source = await dragFiles(['first.md', 'second.md', 'site'].map((p) => join(home, 'in', p)));
    try {
      await toastShows(host, '已导入：2 份 Markdown、1 个网页');
    } finally {
      source.kill('SIGKILL');
    }
    const md = await mdLibrary(host);
    assert.equal(md.length, mdBefore + 2);
    const byName = Object.fromEntries(md.map((d) => [d.name, d]));
    assert.equal(byName.first.content, readFileSync(join(FIXTURE, 'first.md'), 'utf8'));
    assert.equal(byName.second.content, readFileSync(join(FIXTURE, 'second.md'), 'utf8'));
    assert.deepEqual([byName.first.filePath, byName.second.filePath], ['', '']);
    // Two Markdown documents against one page: the Markdown view is shown.
    assert.equal(await host.execute("return document.getElementById('view-md').classList.contains('hidden')"), false);

    const page = (await htmlLibrary(host)).find((d) => d.title === 'index');
    assert.ok(page, 'the dropped page is in the HTML library');
    assert.equal(page.filePath, '');
    assert.equal(page.bodyClass, 'site');
    assert.match(page.css, /\.brand \{ color: rgb\(12, 34, 56\) \}/);
    assert.equal((page.content.match(/src="data:image\/png;base64,/g) || []).length, 2);
    assert.doesNotMatch(page.content + page.css, /lamp\.png|Flag\.png|style\.css/i);
    assert.equal(await host.execute("return document.getElementById('drop-overlay').classList.contains('hidden')"), true);
  });

  test('a Markdown file opened through the dialog is saved in place, 另存为 rebinds and later saves follow', async () => {
    const source = join(home, 'in', 'first.md');
    await click(host, 'tab-md');
    const opening = click(host, 'btn-import-md');
    await answerChooser('打开文件', source);
    await opening;
    await toastShows(host, '已导入 1 份文档（已关联源文件，保存会直接覆盖）');
    assert.equal(await host.execute("return document.getElementById('md-saved-to').textContent"), '已关联 first.md');

    await host.execute(`const view = ${MD_VIEW}; view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.length } }); return 1`);
    await xdotool('windowfocus', '--sync', mainWindow);
    await xdotool('type', '--delay', 15, 'Evening tide at nine.');
    const edited = await pageValue(host,
      `const v = ${MD_VIEW}.state.doc.toString(); return v.endsWith('Evening tide at nine.') && v`, 'the typed text');
    await click(host, 'btn-save-md');
    await toastShows(host, '已覆盖：first.md');
    assert.equal(await noWindow('保存文件'), true, '保存 of a bound document shows no dialog');
    assert.equal(readFileSync(source, 'utf8'), edited);

    const renamed = join(home, 'out', 'renamed.md');
    mkdirSync(join(home, 'out'));
    const savingAs = click(host, 'btn-saveas-md');
    await answerChooser('保存文件', renamed, { replaceName: true });
    await savingAs;
    await toastShows(host, '已保存：renamed.md（下次点【保存】直接覆盖）');
    assert.equal(readFileSync(renamed, 'utf8'), edited);
    assert.equal(await host.execute("return document.getElementById('md-saved-to').textContent"), '已关联 renamed.md');

    await host.execute(`const view = ${MD_VIEW};
      view.dispatch({ changes: { from: view.state.doc.length, insert: '\\nLast line.' } }); return 1`);
    await click(host, 'btn-save-md');
    await toastShows(host, '已覆盖：renamed.md');
    assert.equal(readFileSync(renamed, 'utf8'), `${edited}\nLast line.`);
    assert.equal(readFileSync(source, 'utf8'), edited, 'the first file keeps what it had');
    const bound = (await mdLibrary(host)).find((d) => d.filePath === renamed);
    assert.equal(bound?.content, `${edited}\nLast line.`);
  });

  test('a page opened with its folder through the dialog is inlined, and 保存 writes a self-contained page', async () => {
    const folder = join(home, 'opened-site');
    cpSync(join(FIXTURE, 'site'), folder, { recursive: true });
    await click(host, 'tab-html');
    const opening = click(host, 'btn-html-import');
    await answerChooser('打开文件', `${folder}/`, { selectAll: true });
    await opening;
    await toastShows(host, '已导入 1 份文档（含外部样式），已关联源文件');
    const page = join(folder, 'index.html');
    assert.equal(await host.execute("return document.getElementById('html-saved-to').textContent"), '已关联 index.html');

    await click(host, 'btn-save-html');
    await toastShows(host, '已覆盖：index.html');
    assert.equal(await noWindow('保存文件'), true);
    const saved = readFileSync(page, 'utf8');
    assert.doesNotMatch(saved, /lamp\.png|Flag\.png|style\.css/i, 'nothing refers to the folder');
    assert.doesNotMatch(saved, /doc-paper/, 'a saved page has no paper');
    assert.equal((saved.match(/src="data:image\/png;base64,/g) || []).length, 2);

    // Moved away from its folder, the page still shows its style and images in a browser.
    const alone = join(home, 'alone.html');
    writeFileSync(alone, saved);
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
    try {
      const view = await browser.newPage();
      await view.goto(`file://${alone}`);
      const shown = await view.evaluate(() => ({
        color: getComputedStyle(document.querySelector('h1.brand')).color,
        background: getComputedStyle(document.body).backgroundColor,
        images: [...document.images].map((i) => [i.complete, i.naturalWidth, i.naturalHeight]),
      }));
      assert.deepEqual(shown, {
        color: 'rgb(12, 34, 56)', background: 'rgb(240, 248, 255)', images: [[true, 6, 4], [true, 5, 3]],
      });
    } finally {
      await browser.close();
    }
  });

  // Both documents are bound by now: the Markdown one to renamed.md, the page to its index.html. `source` is the button
  // that shows the view's code editor.
  const TYPING_CASES = [
    { name: 'the Markdown editor', tab: 'tab-md', editor: 'md-editor', save: 'btn-save-md', file: ['out', 'renamed.md'],
      whole: true },
    { name: 'the HTML view\'s source pane', tab: 'tab-html', source: 'btn-html-src', editor: 'html-src', save: 'btn-save-html',
      file: ['opened-site', 'index.html'], whole: false },
  ];
  for (const c of TYPING_CASES) {
    test(`keys typed into ${c.name} through WebDriver reach the bound file on 保存`, async () => {
      await click(host, c.tab);
      if (c.source) await click(host, c.source);
      const view = `CM.EditorView.findFromDOM(document.getElementById('${c.editor}'))`;
      const before = await host.execute(`return ${view}.state.doc.toString()`);
      const typed = ` Low tide at six, ${c.editor}.`;
      // Ctrl+End first, as a writer would (WebDriver's Control and End keys); a send lets go of Control when it ends.
      await host.sendKeys(`#${c.editor}`, '\uE009\uE010');
      await host.sendKeys(`#${c.editor}`, typed);
      const text = await pageValue(host, `const v = ${view}.state.doc.toString(); return v === arguments[0] && v`,
        'the typed text', [before + typed]);
      await click(host, c.save);
      const name = c.file[c.file.length - 1];
      await toastShows(host, `已覆盖：${name}`);
      const saved = readFileSync(join(home, ...c.file), 'utf8');
      if (c.whole) assert.equal(saved, text);
      else assert.ok(saved.includes(text), `${name} holds the source as typed`);
    });
  }
});
