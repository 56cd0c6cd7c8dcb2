// Typing benchmark: one keystroke through the Markdown view's live pipeline, in Chromium, against the text area the
// view used to edit in, and for information against a whole rendering of the preview.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser } from '../tests/page/harness.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 7;
const WARMUP = 2;
// The typed character is painted within one frame at 60 Hz.
const FRAME_MS = 16.7;
// The view stores the text 300 ms after the last input. Each page is left this long after its keystroke, so that its
// store, with the browser writing it to disk, does not land in the next page's timed keystroke.
const SETTLE_MS = 500;

const specText = readFileSync(createRequire(import.meta.url).resolve('commonmark-spec/spec.txt'), 'utf8');
const SPAN = '<span style="font-size:20px">大</span>';
const DOCS = [
  { name: 'CommonMark text (200 KB)', text: specText, limit: 0.15 },
  { name: 'CommonMark text x5 (1 MB)', text: Array(5).fill(specText).join('\n\n'), limit: 0.25, frame: true, memory: true },
  // Raw HTML at both ends, as the font size action leaves it: only those two blocks go through the sanitiser.
  { name: 'CommonMark text + raw spans at both ends (200 KB)', text: `${SPAN}\n\n${specText}\n\n${SPAN}` },
];

// Runs in the page: loads the text as the current document and puts the caret into a paragraph near the middle.
// With `textArea`, the editor is hidden and a text area styled as the view's former editor takes its place in the
// pane, holding the same text with the caret at the same place.
function loadDoc({ text, textArea }) {
  MD.loadExternal('bench', text);
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  const at = text.indexOf('\n\n', text.length >> 1) + 2;
  const end = text.indexOf('\n', at);
  view.focus();
  view.dispatch({ selection: { anchor: end } });
  if (!textArea) return;
  document.getElementById('bench-text-area')?.remove();
  // The editor's own sheet shows it with an important display.
  view.dom.style.setProperty('display', 'none', 'important');
  const area = document.createElement('textarea');
  area.id = 'bench-text-area';
  area.spellcheck = false;
  area.style.cssText = 'flex: 1; min-width: 0; padding: 22px 24px; border: none; outline: none; resize: none; ' +
    'background: var(--dt-editor-bg); color: var(--dt-editor-text); font-family: var(--dt-mono); font-size: 14px; ' +
    'line-height: 1.85; tab-size: 2;';
  area.value = text;
  view.dom.after(area);
  area.focus();
  area.setSelectionRange(end, end);
}

// Runs in the page: one keystroke, timed to painted frames. `live`: the character is typed into the editor, whose
// change runs the view's pipeline; { editor } is the time to the frame that shows it in the editor, { preview } to
// the frame that shows it in the preview (the editor's own, or the one after it took it in). `textArea`: the text
// area takes the character, and the view's pipeline follows it as it followed the text area; the pipeline is today's,
// which costs less than the one that ran beside the text area, so this side is a floor of what a keystroke cost
// there. `whole`: the character is typed into the editor first, untimed, then the text is rendered, parsed again for
// the anchors and set as the whole HTML of the same paper element.
async function keystroke(kind) {
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  const paper = document.getElementById('md-preview');
  // A task queued from a frame callback runs once that frame is painted.
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const type = () => view.dispatch(view.state.replaceSelection('x'), { userEvent: 'input.type' });
  const caughtUp = () => new Promise((done) => {
    if (!paper.hasAttribute('aria-busy')) return done();
    const watch = new MutationObserver(() => {
      if (paper.hasAttribute('aria-busy')) return;
      watch.disconnect();
      done();
    });
    watch.observe(paper, { attributes: true, attributeFilter: ['aria-busy'] });
  });
  if (kind === 'whole') {
    type();
    await caughtUp();
    await painted();
    const t0 = performance.now();
    const src = view.state.doc.toString();
    const html = MdEngine.md.render(src);
    MdEngine.md.parse(src, {});
    paper.innerHTML = html;
    await painted();
    return { preview: performance.now() - t0 };
  }
  const t0 = performance.now();
  // Asked for before the keystroke, so this frame's task comes before anything the keystroke queues for after it.
  const editorFrame = painted();
  if (kind === 'textArea') {
    const area = document.getElementById('bench-text-area');
    area.setRangeText('x', area.selectionStart, area.selectionEnd, 'end');
  }
  type();
  await editorFrame;
  const editor = performance.now() - t0;
  // A preview that took the key in before that frame was painted shows it in the same frame.
  if (!paper.hasAttribute('aria-busy')) return { editor, preview: editor };
  await caughtUp();
  await painted();
  return { editor, preview: performance.now() - t0 };
}

// Runs in the page: whether the live preview is exactly a full rendering of the text (line anchors aside).
function matchesFullRender() {
  const ids = (html) => html.replace(/task-item--?\d+/g, 'task-item');
  const full = document.implementation.createHTMLDocument('').createElement('div');
  full.innerHTML = MD.render(CM.EditorView.findFromDOM(document.getElementById('md-editor')).state.doc.toString());
  const shown = document.getElementById('md-preview').cloneNode(true);
  shown.querySelectorAll('[data-line]').forEach((el) => el.removeAttribute('data-line'));
  return ids(shown.innerHTML) === ids(full.innerHTML);
}

// Runs in the page: whether the text area and the hidden editor hold the same text, so the preview followed every key.
function textAreaFollowed() {
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  return document.getElementById('bench-text-area').value === view.state.doc.toString();
}

// The page's JavaScript heap after a collection, and its DOM node count, from the browser's own counters.
async function memory(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  const metric = (name) => metrics.find((m) => m.name === name).value;
  return { heap: metric('JSHeapUsedSize'), nodes: metric('Nodes') };
}

const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MB`;

const browser = await startBrowser();
const missed = [];
try {
  // One page per contender, so none disturbs another's paper; runs alternate so outside load hits all alike.
  const pages = {};
  for (const kind of ['live', 'textArea', 'whole']) pages[kind] = (await browser.openPage('index.html')).page;
  const { live } = pages;
  await Promise.all(Object.values(pages).map((p) => p.waitForSelector('#doc-items li')));
  const empty = await memory(live);
  console.log(`medians of ${RUNS} keystrokes after ${WARMUP} warm-up keystrokes (ms, event to painted frame)`);
  for (const doc of DOCS) {
    await Promise.all(Object.entries(pages).map(([kind, p]) =>
      p.evaluate(loadDoc, { text: doc.text, textArea: kind === 'textArea' })));
    const times = { editor: [], live: [], textArea: [], whole: [] };
    for (let i = 0; i < WARMUP + RUNS; i++) {
      for (const [kind, p] of Object.entries(pages)) {
        const { preview } = await p.evaluate(keystroke, kind);
        if (i >= WARMUP) times[kind].push(preview);
        await new Promise((settled) => setTimeout(settled, SETTLE_MS));
      }
    }
    // The editor's frame is timed on its own run, so the raster work that the other sides' large repaints leave to
    // the browser's other threads does not land in it; each keystroke still waits for the preview of the one before.
    for (let i = 0; i < RUNS; i++) times.editor.push((await live.evaluate(keystroke, 'live')).editor);
    const identical = await live.evaluate(matchesFullRender);
    const followed = (await pages.textArea.evaluate(textAreaFollowed)) &&
      (await pages.textArea.evaluate(matchesFullRender));
    if (!followed) missed.push(`${doc.name}: the text area's preview did not follow it`);
    const [e, l, t, w] = ['editor', 'live', 'textArea', 'whole'].map((kind) => median(times[kind]));
    const ratio = l / t;
    if (!identical) missed.push(`${doc.name}: preview differs from a full rendering`);
    if (doc.limit && ratio > doc.limit) missed.push(`${doc.name}: ratio ${ratio.toFixed(2)} above ${doc.limit}`);
    if (doc.frame && e > FRAME_MS) missed.push(`${doc.name}: editor frame ${e.toFixed(1)} ms above ${FRAME_MS} ms`);
    console.log(`${doc.name}: editor shows the key ${e.toFixed(1)}${doc.frame ? ` (limit ${FRAME_MS})` : ''} | ` +
      `preview shows it ${l.toFixed(1)} | text area and its preview ${t.toFixed(1)} | ratio ${ratio.toFixed(2)}` +
      `${doc.limit ? ` (limit ${doc.limit})` : ' (for information)'} | ` +
      `whole rendering ${w.toFixed(1)}, ratio ${(l / w).toFixed(2)} (for information) | ` +
      `preview ${identical ? 'identical to a full rendering' : 'DIFFERS'}`);
    if (doc.memory) {
      const held = await memory(live);
      console.log(`${doc.name}, page memory: JS heap ${mb(held.heap)} (empty library ${mb(empty.heap)}), ` +
        `heap per byte of text ${((held.heap - empty.heap) / doc.text.length).toFixed(1)}, ` +
        `DOM nodes ${held.nodes} (empty library ${empty.nodes})`);
    }
  }
} finally {
  await browser.close();
}
missed.forEach((line) => console.log(`missed: ${line}`));
process.exit(missed.length ? 1 : 0);
