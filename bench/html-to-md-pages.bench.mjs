// Conversion of pages written elsewhere: what HTMLEditor.htmlToMd and Turndown 7 with its GFM plugin each lose of
// every page of the corpus (words, link targets, code blocks, table cells, pictures), and their time, in Chromium.
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser, FIXTURES } from '../tests/page/harness.mjs';
import { countLosses } from '../tests/page/conversion-losses.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 21;
const PASSES = 3;
const WARMUP = 3;
const LIMIT = 0.6;
const KINDS = ['words', 'links', 'code', 'cells', 'pictures'];
// The documentation generators' shapes, then pages of blogs, news, reports and word processors.
const CORPUS = ['shapes', 'pages'];

const require = createRequire(import.meta.url);
const pages = CORPUS.flatMap((dir) => readdirSync(`${FIXTURES}/${dir}`).filter((f) => f.endsWith('.html')).sort()
  .map((name) => ({ name: `${dir}/${name}`, html: readFileSync(`${FIXTURES}/${dir}/${name}`, 'utf8') })));

// Runs in a page: the contenders and the corpus, set up once. Turndown is set up as its users do for GitHub Markdown.
function setUp(pages) {
  const turndown = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });
  turndown.use(turndownPluginGfm.gfm);
  window.contenders = { ours: (html) => HTMLEditor.htmlToMd(html), turndown: (html) => turndown.turndown(html) };
  window.corpus = pages.map((p) => p.html);
}

// Runs in a page: what each contender loses of each page.
function lossesOf(count) {
  const countLosses = new Function(`return ${count}`)();
  return corpus.map((html) => ({
    ours: countLosses({ html, md: contenders.ours(html) }),
    turndown: countLosses({ html, md: contenders.turndown(html) }),
  }));
}

// Runs in a page: the time one contender takes for the whole corpus, a few times over.
function timeOne({ who, passes }) {
  const convert = contenders[who];
  const t = performance.now();
  for (let k = 0; k < passes; k++) corpus.forEach((html) => convert(html));
  return performance.now() - t;
}

// Both contenders run in one page, each timing from a collected heap, so that neither pays for the garbage the other
// left; the order alternates, so that a drift in load from elsewhere hits both alike. (Pages of their own would run
// in processes of unlike priority.)
async function timeBoth(page) {
  const heap = await page.context().newCDPSession(page);
  const times = { ours: [], turndown: [] };
  for (let i = 0; i < WARMUP + RUNS; i++) {
    for (const who of i % 2 ? ['turndown', 'ours'] : ['ours', 'turndown']) {
      await heap.send('HeapProfiler.collectGarbage');
      const ms = await page.evaluate(timeOne, { who, passes: PASSES });
      if (i >= WARMUP) times[who].push(ms);
    }
  }
  return times;
}

async function openBench() {
  const { page } = await browser.openPage();
  await page.waitForFunction(() => window.HTMLEditor && window.MdEngine);
  await page.addScriptTag({ path: require.resolve('turndown/lib/turndown.browser.umd.js') });
  await page.addScriptTag({ path: require.resolve('turndown-plugin-gfm/dist/turndown-plugin-gfm.js') });
  await page.evaluate(setUp, pages);
  return page;
}

const browser = await startBrowser();
let missed = [];
try {
  const page = await openBench();
  const losses = await page.evaluate(lossesOf, countLosses.toString());
  const times = await timeBoth(page);
  const total = { ours: {}, turndown: {} };
  console.log(`lost against the original page, ours / Turndown+GFM (${KINDS.join(', ')})`);
  pages.forEach((p, k) => {
    for (const who of ['ours', 'turndown']) KINDS.forEach((kind) => { total[who][kind] = (total[who][kind] || 0) + losses[k][who][kind]; });
    console.log(`  ${p.name.padEnd(28)} ${KINDS.map((kind) => `${losses[k].ours[kind]}/${losses[k].turndown[kind]}`).join('  ')}`);
  });
  console.log(`  ${'all pages'.padEnd(28)} ${KINDS.map((kind) => `${kind} ${total.ours[kind]}/${total.turndown[kind]}`).join(', ')}`);
  // Fewer losses than the peer on every count; where the peer loses nothing either, nothing may be lost.
  missed = KINDS.filter((kind) => total.ours[kind] > 0 && total.ours[kind] >= total.turndown[kind]);
  const ours = median(times.ours);
  const theirs = median(times.turndown);
  // Each run's two timings stand side by side in time; the median of their ratios is spared slow drifts in load.
  const ratio = median(times.ours.map((t, k) => t / times.turndown[k]));
  if (ratio >= LIMIT) missed.push('time');
  console.log(`time for ${PASSES} passes over the ${pages.length} pages, medians of ${RUNS} runs after ${WARMUP} warm-up runs (ms): htmlToMd ${ours.toFixed(1)}` +
    `  Turndown+GFM ${theirs.toFixed(1)}  median ratio of the runs ${ratio.toFixed(2)} (limit ${LIMIT})`);
  if (missed.length) console.log(`missed: ${missed.join(', ')}`);
} finally {
  await browser.close();
}
process.exit(missed.length ? 1 : 0);
