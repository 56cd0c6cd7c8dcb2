// Export benchmark: ExportDialog.open to the first laid-out stage, stage size and heap, against Paged.js 0.4 and
// Chromium's own page.pdf() on the same content; the image export of 50 pages against 50 bare html2canvas calls; the
// vector PDF of 200 pages written by the real host against page.pdf() of the same print document; then, inside the
// real host, the image PDF taken by WebKit against the same export drawn by html2canvas in the same host, for 50 pages
// and for 10 lossless ones. The host needs an X display (see `make bench`).
import { startBrowser, REPO_ROOT } from '../tests/page/harness.mjs';
import { startHost, freshHome, userFolders, until, START_URL } from '../tests/e2e/harness.mjs';
import { COMMONMARK, chineseMarkdown, pdfInfo } from '../tests/page/export-helpers.mjs';
import { printDocument } from '../tests/page/md-helpers.mjs';
import { median } from './stats.mjs';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const PAGED = join(REPO_ROOT, 'node_modules', 'pagedjs', 'dist', 'paged.polyfill.js');
const H2C = join(REPO_ROOT, 'ui', 'vendor', 'html2canvas.min.js');
const SECTIONS_400 = Number(process.env.BENCH_SECTIONS_400) || 140;
const RASTER_PAGES = 50;
const LOSSLESS_PAGES = 10;
const VECTOR_PAGES = 200;
// BENCH_PART=raster runs only the image export against the bare html2canvas calls, BENCH_PART=host only the host's
// image PDF, BENCH_PART=vector only the vector PDF.
const RASTER_ONLY = process.env.BENCH_PART === 'raster';
const HOST_ONLY = process.env.BENCH_PART === 'host';
const VECTOR_ONLY = process.env.BENCH_PART === 'vector';
// The vector PDF is timed this many times on each side, the sides taking turns, and the medians are compared.
const VECTOR_RUNS = Number(process.env.BENCH_RUNS) || 3;

const fmt = (x) => x.toFixed(0);
let missed = 0;
function check(label, ok) {
  console.log(`  ${ok ? 'ok  ' : 'MISS'} ${label}`);
  if (!ok) missed += 1;
}

// Inside the host: one export through the dialog, from the click to the hint that it is done, in milliseconds;
// `drawn` makes the page take its html2canvas path, as it does outside the host.
async function hostExport(host, range, drawn) {
  await host.execute(`const r = document.getElementById('ex-range'); r.value = arguments[0];
    r.dispatchEvent(new Event('input', { bubbles: true })); return 1`, [range]);
  await until(() => host.execute("return !document.getElementById('ex-go').disabled"), 'the export button');
  await host.execute(`const hint = document.getElementById('ex-hint');
    window.__desktop = window.__desktop || FileSaver.isDesktop;
    FileSaver.isDesktop = arguments[0] ? () => false : window.__desktop;
    window.__done = 0;
    new MutationObserver((changes, watch) => {
      if (!hint.textContent.startsWith('已导出')) return;
      window.__done = performance.now();
      watch.disconnect();
    }).observe(hint, { childList: true, characterData: true, subtree: true });
    window.__start = performance.now();
    document.getElementById('ex-go').click(); return 1`, [drawn]);
  await until(() => host.execute('return window.__done > 0'), `the export of ${range}`, 900000);
  await until(() => host.execute("return !document.getElementById('ex-go').disabled"), 'the export to end');
  return host.execute('return window.__done - window.__start');
}

async function hostBench() {
  const dirs = freshHome('bench-export');
  const host = await startHost({ dirs, prepare: () => userFolders(dirs, { DOWNLOAD: 'Downloads-bench' }) });
  try {
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the workbench');
    await host.execute('MD.loadExternal(arguments[0], arguments[1]); return 1', ['基准', chineseMarkdown(SECTIONS_400)]);
    await until(() => host.execute("return document.getElementById('doc-title').value === '基准'"), 'the document');
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(() => host.execute(`return document.querySelectorAll('#ex-stage .pdf-page').length >= ${RASTER_PAGES}`),
      'the export stage', 120000);
    for (const [label, range] of [[`${RASTER_PAGES} pages`, `1-${RASTER_PAGES}`],
      [`${LOSSLESS_PAGES} lossless pages`, `1-${LOSSLESS_PAGES}`]]) {
      const taken = await hostExport(host, range, false);
      const drawn = await hostExport(host, range, true);
      console.log(`\nhost image PDF of ${label}: taken by WebKit ${fmt(taken)} ms; drawn by html2canvas ${fmt(drawn)} ms`);
      check(`taken at most 0.3 x drawn (${(taken / drawn).toFixed(2)} x)`, taken <= 0.3 * drawn);
    }
  } finally {
    await host.close();
  }
}

if (!HOST_ONLY) {
  const b = await startBrowser();
  const { page } = await b.openPage('index.html', { viewport: { width: 1220, height: 800 } });
  await page.waitForFunction(() => typeof ExportDialog === 'object' && typeof MdEngine === 'object');
  const cdp = await page.context().newCDPSession(page);

  async function heapMb(session) {
    await session.send('HeapProfiler.collectGarbage');
    await session.send('Performance.enable');
    const { metrics } = await session.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20;
  }

  // One standalone document with the same sheets the stage uses, for Paged.js and for Chromium's printing.
  async function standalone(bodyHtml) {
    return page.evaluate(async (body) => {
      const css = [PdfExport.fallbackCss, await PdfExport.loadPaperCss(), PdfExport.hljsCss,
        document.getElementById('ex-doc-style').textContent, '@page{size:210mm 297mm;margin:18mm}'];
      return '<!DOCTYPE html><html><head><meta charset="UTF-8">' + css.map((c) => `<style>${c}</style>`).join('') +
        `</head><body><div class="pdf-doc-scope"><div class="doc-paper">${body}</div></div></body></html>`;
    }, bodyHtml);
  }

  async function pagedJs(doc) {
    const p = await page.context().newPage();
    await p.addInitScript(() => { window.PagedConfig = { auto: false }; });
    await p.setContent(doc, { waitUntil: 'load' });
    await p.addScriptTag({ path: PAGED });
    const result = await p.evaluate(async () => {
      const t0 = performance.now();
      const flow = await window.PagedPolyfill.preview();
      return { ms: performance.now() - t0, pages: flow.total };
    });
    const session = await p.context().newCDPSession(p);
    result.heap = await heapMb(session);
    await p.close();
    return result;
  }

  async function chromiumPdf(doc) {
    const p = await page.context().newPage();
    await p.setContent(doc, { waitUntil: 'load' });
    const t0 = performance.now();
    const pdf = await p.pdf({ preferCSSPageSize: true });
    const ms = performance.now() - t0;
    await p.close();
    return { ms, pages: (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length };
  }

  async function stage(bodyHtml) {
    const r = await page.evaluate(async (body) => {
      ExportDialog.close();
      const t0 = performance.now();
      await ExportDialog.open({ title: '基准', bodyHtml: body });
      return {
        ms: performance.now() - t0,
        pages: document.querySelectorAll('.pdf-page').length,
        stageNodes: document.getElementById('ex-stage').getElementsByTagName('*').length,
        docNodes: document.querySelector('.pdf-measure').getElementsByTagName('*').length,
      };
    }, bodyHtml);
    r.heap = await heapMb(cdp);
    return r;
  }


  const docs = [
    { name: 'CommonMark specification', md: COMMONMARK },
    { name: `long Chinese document (${SECTIONS_400} sections)`, md: chineseMarkdown(SECTIONS_400) },
  ];
  for (const doc of RASTER_ONLY || VECTOR_ONLY ? docs.slice(1) : docs) {
    const html = await page.evaluate((src) => MdEngine.render(src), doc.md);
    const ours = await stage(html);
    if (RASTER_ONLY || VECTOR_ONLY) continue;
    const printable = await standalone(html);
    const paged = await pagedJs(printable);
    const chromium = await chromiumPdf(printable);
    console.log(`\n${doc.name}`);
    console.log(`  ExportDialog.open   ${fmt(ours.ms)} ms, ${ours.pages} pages, stage ${ours.stageNodes} nodes ` +
      `(document ${ours.docNodes}), heap ${fmt(ours.heap)} MiB`);
    console.log(`  Paged.js 0.4        ${fmt(paged.ms)} ms, ${paged.pages} pages, heap ${fmt(paged.heap)} MiB`);
    console.log(`  Chromium page.pdf() ${fmt(chromium.ms)} ms, ${chromium.pages} pages`);
    check(`open at most 0.5 x Paged.js (${(ours.ms / paged.ms).toFixed(2)} x)`, ours.ms <= 0.5 * paged.ms);
    check(`stage nodes at most 3 x document nodes (${(ours.stageNodes / ours.docNodes).toFixed(2)} x)`,
      ours.stageNodes <= 3 * ours.docNodes);
  }

  if (!VECTOR_ONLY) {
    // Image export of 50 pages through the dialog, against 50 html2canvas calls on a document holding one page.
    const sheetDoc = await page.evaluate(() => {
      const css = [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join('\n')).join('\n');
      const sheet = document.querySelector('.pdf-page').cloneNode(true);
      sheet.style.transform = '';
      return `<!DOCTYPE html><html><head><meta charset="UTF-8"><style>${css}</style></head><body>` +
        `<div class="pdf-stage"><div class="pdf-slot">${sheet.outerHTML}</div></div></body></html>`;
    });
    const single = await page.context().newPage();
    await single.setContent(sheetDoc, { waitUntil: 'load' });
    await single.addScriptTag({ path: H2C });
    const bare = await single.evaluate(async (n) => {
      const sheet = document.querySelector('.pdf-page');
      const t0 = performance.now();
      for (let i = 0; i < n; i++) {
        await window.html2canvas(sheet, { scale: 2, backgroundColor: '#ffffff', logging: false, useCORS: true });
      }
      return performance.now() - t0;
    }, RASTER_PAGES);
    await single.close();
    await page.fill('#ex-range', `1-${RASTER_PAGES}`);
    const t0 = performance.now();
    await Promise.all([page.waitForEvent('download', { timeout: 0 }), page.click('#ex-go')]);
    const exportMs = performance.now() - t0;
    console.log(`\nimage export of ${RASTER_PAGES} pages ${fmt(exportMs)} ms; ${RASTER_PAGES} html2canvas calls on one ` +
      `isolated page ${fmt(bare)} ms`);
    check(`image export at most 1.2 x the bare calls (${(exportMs / bare).toFixed(2)} x)`, exportMs <= 1.2 * bare);
  }

  // The print document of 200 pages, as the vector export hands it over.
  if (!RASTER_ONLY) {
    await page.fill('#ex-range', `1-${VECTOR_PAGES}`);
    const printDoc = await printDocument(page);
    const out = mkdtempSync(join(tmpdir(), 'bench-vector-'));

    // Both sides load the document and print it; the host's side also writes the bookmarks and renames the file.
    async function chromiumVector(file) {
      const reference = await page.context().newPage();
      const c0 = performance.now();
      await reference.setContent(printDoc, { waitUntil: 'load' });
      const pdf = await reference.pdf({ preferCSSPageSize: true, printBackground: true });
      const ms = performance.now() - c0;
      await reference.close();
      writeFileSync(file, pdf);
      return ms;
    }

    const dirs = freshHome('bench-vector');
    const host = await startHost({ dirs });
    try {
      await host.navigate(START_URL);
      await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the workbench', 60000);
      async function hostVector(file) {
        // Timed in the page and read once done, since one WebDriver call may not wait that long.
        await host.execute(`window.__written = null;
          const t0 = performance.now();
          window.__HOST__.invoke('export_pdf', { path: arguments[0], html: arguments[1], widthMm: 210, heightMm: 297,
            title: '基准', outline: [] }).then(() => { window.__written = { ms: performance.now() - t0 }; },
            (e) => { window.__written = { error: e.message }; });
          return 1`, [file, printDoc]);
        const written = await until(() => host.execute('return window.__written'), 'the host PDF', 600000);
        if (written.error) throw new Error(`the host PDF failed: ${written.error}`);
        return written.ms;
      }
      const times = { host: [], chromium: [] };
      for (let run = 0; run < VECTOR_RUNS; run++) {
        times.host.push(await hostVector(join(out, 'host.pdf')));
        times.chromium.push(await chromiumVector(join(out, 'chromium.pdf')));
      }
      const [hostMs, chromiumMs] = [median(times.host), median(times.chromium)];
      const pages = [pdfInfo(join(out, 'host.pdf')).pages, pdfInfo(join(out, 'chromium.pdf')).pages];
      console.log(`\nvector PDF of ${VECTOR_PAGES} pages, medians of ${VECTOR_RUNS} runs each: host export_pdf ` +
        `${fmt(hostMs)} ms (${times.host.map(fmt).join(', ')}; ${pages[0]} pages); Chromium load and page.pdf() ` +
        `${fmt(chromiumMs)} ms (${times.chromium.map(fmt).join(', ')}; ${pages[1]} pages)`);
      check(`both PDFs hold ${VECTOR_PAGES} pages (${pages.join(', ')})`, pages.every((n) => n === VECTOR_PAGES));
      check(`host vector PDF at most 1.0 x Chromium (${(hostMs / chromiumMs).toFixed(2)} x)`, hostMs <= chromiumMs);
    } finally {
      await host.close();
    }
  }
  await b.close();
}
if (!RASTER_ONLY && !VECTOR_ONLY) await hostBench();
process.exit(missed ? 1 : 0);
