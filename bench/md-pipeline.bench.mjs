// Typing benchmark: one keystroke through the Markdown view's live pipeline against the naive pipeline, in Chromium.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser } from '../tests/page/harness.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 7;
const WARMUP = 2;
// The typed character is painted within one frame at 60 Hz.
const FRAME_MS = 16.7;

const specText = readFileSync(createRequire(import.meta.url).resolve('commonmark-spec/spec.txt'), 'utf8');
const SPAN = '<span style="font-size:20px">大</span>';
const DOCS = [
  { name: 'CommonMark text (200 KB)', text: specText, limit: 0.15 },
  { name: 'CommonMark text x5 (1 MB)', text: Array(5).fill(specText).join('\n\n'), limit: 0.25, frame: true, memory: true },
  // Raw HTML at both ends, as the font size action leaves it: only those two blocks go through the sanitiser.
  { name: 'CommonMark text + raw spans at both ends (200 KB)', text: `${SPAN}\n\n${specText}\n\n${SPAN}` },
];

// Runs in the page: loads the text as the current document and puts the caret into a paragraph near the middle.
function loadDoc(text) {
  MD.loadExternal('bench', text);
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  const at = text.indexOf('\n\n', text.length >> 1) + 2;
  const end = text.indexOf('\n', at);
  view.focus();
  view.dispatch({ selection: { anchor: end } });
}

// Runs in the page: one keystroke, timed to painted frames: { editor } to the frame that shows the character in the
// editor, { preview } to the frame that shows it in the preview (the editor's own, or the one after it took it in). The live side types the character into the editor,
// whose change runs the view's pipeline; the naive side types it first, untimed, then renders, parses again for the
// anchors and sets the whole HTML into the same paper element.
async function keystroke(naive) {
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
  if (naive) {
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
  // One page per pipeline, so neither disturbs the other's paper; runs alternate so outside load hits both alike.
  const live = (await browser.openPage('index.html')).page;
  const naive = (await browser.openPage('index.html')).page;
  await Promise.all([live, naive].map((p) => p.waitForSelector('#doc-items li')));
  const empty = await memory(live);
  console.log(`medians of ${RUNS} keystrokes after ${WARMUP} warm-up keystrokes (ms, event to painted frame)`);
  for (const doc of DOCS) {
    await Promise.all([live, naive].map((p) => p.evaluate(loadDoc, doc.text)));
    const times = { editor: [], live: [], naive: [] };
    for (let i = 0; i < WARMUP + RUNS; i++) {
      const l = await live.evaluate(keystroke, false);
      const n = await naive.evaluate(keystroke, true);
      if (i >= WARMUP) {
        times.live.push(l.preview);
        times.naive.push(n.preview);
      }
    }
    // The editor's frame is timed on its own run, so the raster work that the naive side's whole new paper leaves to
    // the browser's other threads does not land in it; each keystroke still waits for the preview of the one before.
    for (let i = 0; i < RUNS; i++) times.editor.push((await live.evaluate(keystroke, false)).editor);
    const identical = await live.evaluate(matchesFullRender);
    const [e, l, n] = [median(times.editor), median(times.live), median(times.naive)];
    const ratio = l / n;
    if (!identical) missed.push(`${doc.name}: preview differs from a full rendering`);
    if (doc.limit && ratio > doc.limit) missed.push(`${doc.name}: ratio ${ratio.toFixed(2)} above ${doc.limit}`);
    if (doc.frame && e > FRAME_MS) missed.push(`${doc.name}: editor frame ${e.toFixed(1)} ms above ${FRAME_MS} ms`);
    console.log(`${doc.name}: editor shows the key ${e.toFixed(1)}${doc.frame ? ` (limit ${FRAME_MS})` : ''} | ` +
      `preview shows it ${l.toFixed(1)} | naive pipeline ${n.toFixed(1)} | ratio ${ratio.toFixed(2)}` +
      `${doc.limit ? ` (limit ${doc.limit})` : ' (for information)'} | ` +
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
