// Conversion benchmark: HTMLEditor.htmlToMd against Turndown 7 on the engine's HTML of a 1 MB Markdown text, in Chromium.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser } from '../tests/page/harness.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 7;
const WARMUP = 2;
const LIMIT = 0.6;

const require = createRequire(import.meta.url);
const specText = readFileSync(require.resolve('commonmark-spec/spec.txt'), 'utf8');
const zhGuide = readFileSync(new URL('../tests/fixtures/zh-guide.md', import.meta.url), 'utf8');
const turndownPath = require.resolve('turndown/lib/turndown.browser.umd.js');

const DOCS = [
  { name: 'CommonMark text x5 (1 MB)', text: Array(5).fill(specText).join('\n\n') },
  { name: 'Chinese guide x300 (1 MB)', text: Array(300).fill(zhGuide).join('\n\n') },
];

// Runs in the page: the two contenders alternate, so that load from elsewhere hits both alike.
function measure({ text, runs, warmup }) {
  const html = MdEngine.render(text);
  const turndown = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });
  const times = { ours: [], turndown: [] };
  for (let i = 0; i < warmup + runs; i++) {
    let t = performance.now();
    HTMLEditor.htmlToMd(html);
    const to = performance.now() - t;
    t = performance.now();
    turndown.turndown(html);
    const tt = performance.now() - t;
    if (i >= warmup) {
      times.ours.push(to);
      times.turndown.push(tt);
    }
  }
  return { times, htmlKb: Math.round(html.length / 1024) };
}

const browser = await startBrowser();
let over = false;
try {
  const { page } = await browser.openPage();
  await page.waitForFunction(() => window.HTMLEditor && window.MdEngine);
  await page.addScriptTag({ path: turndownPath });
  console.log(`medians of ${RUNS} runs after ${WARMUP} warm-up runs (ms)`);
  for (const doc of DOCS) {
    const { times, htmlKb } = await page.evaluate(measure, { text: doc.text, runs: RUNS, warmup: WARMUP });
    const ours = median(times.ours);
    const theirs = median(times.turndown);
    const ratio = ours / theirs;
    over = over || ratio > LIMIT;
    console.log(`${doc.name}, ${htmlKb} KB of HTML: htmlToMd ${ours.toFixed(1)}  Turndown ${theirs.toFixed(1)}` +
      `  ratio ${ratio.toFixed(2)} (limit ${LIMIT})`);
  }
} finally {
  await browser.close();
}
process.exit(over ? 1 : 0);
