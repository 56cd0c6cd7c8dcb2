// Typing benchmark: one keystroke through the Markdown view's live pipeline against the naive pipeline, in Chromium.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser } from '../tests/page/harness.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 7;
const WARMUP = 2;
const LIMIT = 0.5;

const specText = readFileSync(createRequire(import.meta.url).resolve('commonmark-spec/spec.txt'), 'utf8');
const SPAN = '<span style="font-size:20px">大</span>';
const DOCS = [
  { name: 'CommonMark text (200 KB)', text: specText, limited: true },
  { name: 'CommonMark text x5 (1 MB)', text: Array(5).fill(specText).join('\n\n') },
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

// Runs in the page: one keystroke, timed to the next painted frame. The live side types the character into the
// editor, whose change runs the view's pipeline, so its time also holds the editor's own update; the naive side
// types it first, untimed, then renders, parses again for the anchors and sets the whole HTML into the same paper
// element.
async function keystroke(naive) {
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  const paper = document.getElementById('md-preview');
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const type = () => view.dispatch(view.state.replaceSelection('x'), { userEvent: 'input.type' });
  if (naive) {
    type();
    await painted();
  }
  const t0 = performance.now();
  if (naive) {
    const src = view.state.doc.toString();
    const html = MdEngine.md.render(src);
    MdEngine.md.parse(src, {});
    paper.innerHTML = html;
  } else {
    type();
  }
  await painted();
  return performance.now() - t0;
}

// Runs in the page: whether the live preview is exactly a full rendering of the text (line anchors aside).
function matchesFullRender() {
  const ids = (html) => html.replace(/task-item-\d+/g, 'task-item');
  const full = document.implementation.createHTMLDocument('').createElement('div');
  full.innerHTML = MD.render(CM.EditorView.findFromDOM(document.getElementById('md-editor')).state.doc.toString());
  const shown = document.getElementById('md-preview').cloneNode(true);
  shown.querySelectorAll('[data-line]').forEach((el) => el.removeAttribute('data-line'));
  return ids(shown.innerHTML) === ids(full.innerHTML);
}

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

const browser = await startBrowser();
let failed = false;
try {
  // One page per pipeline, so neither disturbs the other's paper; runs alternate so outside load hits both alike.
  const live = (await browser.openPage('index.html')).page;
  const naive = (await browser.openPage('index.html')).page;
  await Promise.all([live, naive].map((p) => p.waitForSelector('#doc-items li')));
  console.log(`medians of ${RUNS} keystrokes after ${WARMUP} warm-up keystrokes (ms, event to painted frame)`);
  for (const doc of DOCS) {
    await Promise.all([live, naive].map((p) => p.evaluate(loadDoc, doc.text)));
    const times = { live: [], naive: [] };
    for (let i = 0; i < WARMUP + RUNS; i++) {
      const l = await live.evaluate(keystroke, false);
      const n = await naive.evaluate(keystroke, true);
      if (i >= WARMUP) {
        times.live.push(l);
        times.naive.push(n);
      }
    }
    await live.waitForTimeout(400);
    const identical = await live.evaluate(matchesFullRender);
    const [l, n] = [median(times.live), median(times.naive)];
    const ratio = l / n;
    if (doc.limited) failed = failed || ratio > LIMIT || !identical;
    console.log(`${doc.name}: live pipeline ${l.toFixed(1)} | naive pipeline ${n.toFixed(1)} | ratio ${ratio.toFixed(2)}` +
      `${doc.limited ? ` (limit ${LIMIT})` : ' (for information)'} | preview ${identical ? 'identical to a full rendering' : 'DIFFERS'}`);
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
