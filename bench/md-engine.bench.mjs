// Engine benchmark: MdEngine.render + blockAnchors against markdown-it's bare render of the same text, in Chromium.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser, MD_VENDOR } from '../tests/page/harness.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 9;
const WARMUP = 2;
const LIMIT = 1.3;

const specText = readFileSync(createRequire(import.meta.url).resolve('commonmark-spec/spec.txt'), 'utf8');
const SPAN = '<span style="font-size:20px">大</span>';
const DOCS = [
  { name: 'CommonMark text (200 KB)', text: specText, limited: true },
  { name: 'CommonMark text x5 (1 MB)', text: Array(5).fill(specText).join('\n\n'), limited: true },
  // Raw HTML goes through the sanitiser block by block, so spans at both ends cost two small blocks, not the text
  // between them: shown on their own.
  { name: 'CommonMark text + one raw span (200 KB)', text: `${SPAN}\n\n${specText}` },
  { name: 'CommonMark text + raw spans at both ends (200 KB)', text: `${SPAN}\n\n${specText}\n\n${SPAN}` },
];

const LIBS = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js'];

// Runs in the page. The limit holds against the configured instance's own render (same options and plugins, one
// parse); the library's default preset is shown for scale. The engine keeps what it worked out for the blocks of its
// last rendering, so it is timed twice: on a text it has not seen (each run's text changes nearly every block of the
// one before), and on a keystroke (each run's text has one more character in a paragraph near the middle). The bare
// render gets the same texts. Contenders alternate so outside load hits all alike.
function measure({ text, runs, warmup }) {
  const preset = window.markdownit();
  const at = text.indexOf('\n', text.indexOf('\n\n', text.length >> 1) + 2);
  const typed = (i) => text.slice(0, at) + 'x'.repeat(i + 1) + text.slice(at);
  // Every block with an e in it differs from what the engine saw last, and the blocks keep their kinds.
  const unseen = (i) => text.replace(/e/g, i % 2 ? 'é' : 'ê');
  const engine = (src) => {
    MdEngine.render(src);
    MdEngine.blockAnchors(src);
  };
  // Two rounds, so that the unseen texts do not clear what the keystrokes may keep; the bare render leaves the
  // engine's memory alone.
  const rounds = [
    {
      textOf: unseen,
      contenders: { preset: (src) => preset.render(src), bareUnseen: (src) => MdEngine.md.render(src), unseen: engine },
    },
    { textOf: typed, contenders: { bare: (src) => MdEngine.md.render(src), typing: engine } },
  ];
  const times = {};
  for (const { textOf, contenders } of rounds) {
    for (const name of Object.keys(contenders)) times[name] = [];
    for (let i = 0; i < warmup + runs; i++) {
      const src = textOf(i);
      for (const name of Object.keys(contenders)) {
        const t = performance.now();
        contenders[name](src);
        if (i >= warmup) times[name].push(performance.now() - t);
      }
    }
  }
  // Neither the shared parse nor the remembered work may change what comes out: compare with a rendering and anchors
  // from parses of their own, and with the bare instance where the text has no raw HTML to sanitise.
  const anchorsOf = (list) => JSON.stringify(list.map((a) => [a.line, a.re.source]));
  const shared = [MdEngine.render(text), anchorsOf(MdEngine.blockAnchors(text))];
  MdEngine.render('');
  const ownAnchors = anchorsOf(MdEngine.blockAnchors(text));
  MdEngine.blockAnchors('');
  const ownHtml = MdEngine.render(text);
  const asBare = /<span/.test(text) || ownHtml === MdEngine.md.render(text);
  return { times, identical: shared[0] === ownHtml && shared[1] === ownAnchors && asBare };
}

const browser = await startBrowser();
let over = false;
try {
  const { page } = await browser.openModule(LIBS);
  console.log(`medians of ${RUNS} runs after ${WARMUP} warm-up runs (ms)`);
  for (const doc of DOCS) {
    const { times, identical } = await page.evaluate(measure, { text: doc.text, runs: RUNS, warmup: WARMUP });
    const m = Object.fromEntries(Object.entries(times).map(([name, list]) => [name, median(list)]));
    const ratio = m.unseen / m.bareUnseen;
    if (doc.limited) over = over || ratio > LIMIT || !identical;
    console.log(`${doc.name}: markdown-it default preset ${m.preset.toFixed(1)} | configured instance render ` +
      `${m.bareUnseen.toFixed(1)} | engine render+anchors of an unseen text ${m.unseen.toFixed(1)} | ratio ` +
      `${ratio.toFixed(2)}${doc.limited ? ` (limit ${LIMIT})` : ' (for information)'} | per keystroke: bare ` +
      `${m.bare.toFixed(1)}, engine ${m.typing.toFixed(1)}, ratio ${(m.typing / m.bare).toFixed(2)} | outputs ` +
      `${identical ? 'identical' : 'DIFFER'}`);
  }
} finally {
  await browser.close();
}
process.exit(over ? 1 : 0);
