// HTML view benchmark: scoping a large page style sheet, and importing a page with 5 MiB of images, in Chromium.
import { startBrowser } from '../tests/page/harness.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 7;
const WARMUP = 2;
// Scoping runs on every refresh and 160 ms after resizes, so a large sheet has to stay well under a frame budget.
const SCOPE_LIMIT_MS = 50;
// Importing is a user action with a wait; reading and inlining 5 MiB of images should feel immediate.
const IMPORT_LIMIT_MS = 1500;

// A sheet shaped like a framework's: plain rules, selector lists, pseudo-classes, strings and media blocks.
function bigSheet(rules) {
  const out = [];
  for (let i = 0; i < rules; i++) {
    out.push(`.c${i} > p, body.k${i} h2:is(.a, .b) { color: #${(i % 4096).toString(16).padStart(3, '0')}; content: "{${i};}" }`);
    if (i % 20 === 0) out.push(`@media (max-width: ${600 + i}px) { .m${i} { margin: 0 } .n${i}::after { content: "," } }`);
    if (i % 50 === 0) out.push(`/* section ${i} */ @font-face { font-family: F${i}; src: url(f${i}.woff2) }`);
  }
  return out.join('\n');
}

function measureScope({ css, runs, warmup }) {
  const times = [];
  for (let i = 0; i < warmup + runs; i++) {
    const t = performance.now();
    HTMLEditor.scopeCss(css, '#html-editor', { mediaWidth: 820, printHit: false });
    if (i >= warmup) times.push(performance.now() - t);
  }
  return times;
}

async function measureImport({ runs }) {
  const times = [];
  const images = Array.from({ length: 5 }, (_, i) => new File([new Uint8Array(1024 * 1024)], `i${i}.png`, { type: 'image/png' }));
  const page = new File(['<p>页</p>' + images.map((f) => `<img src="img/${f.name}">`).join('')], 'p.html');
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    await HTMLEditor.importFiles([page, ...images]);
    times.push(performance.now() - t);
    localStorage.clear();
  }
  return times;
}

const browser = await startBrowser();
let over = false;
try {
  const { page } = await browser.openPage();
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length > 0);
  const css = bigSheet(2000);
  const scope = median(await page.evaluate(measureScope, { css, runs: RUNS, warmup: WARMUP }));
  const imported = median(await page.evaluate(measureImport, { runs: 3 }));
  over = scope > SCOPE_LIMIT_MS || imported > IMPORT_LIMIT_MS;
  console.log(`scopeCss, ${Math.round(css.length / 1024)} KB sheet: median ${scope.toFixed(1)} ms of ${RUNS} (limit ${SCOPE_LIMIT_MS})`);
  console.log(`importFiles, one page with 5 x 1 MiB images: median ${imported.toFixed(0)} ms of 3 (limit ${IMPORT_LIMIT_MS})`);
} finally {
  await browser.close();
}
process.exit(over ? 1 : 0);
