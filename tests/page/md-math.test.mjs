// Formulas in the workbench: the preview, the standalone HTML file offline, the print document and the way back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser } from './harness.mjs';
import { openView, setText, readDownload, printDocument, openOffline } from './md-helpers.mjs';

let browser;
const dir = mkdtempSync(join(tmpdir(), 'md-math-'));

const DOC = '# 公式\n\n面积 $x^2$，价格 $5，运费 $6。\n\n$$\n\\frac{a}{b} = \\sqrt{c}\n$$\n\n坏的 $\\frac{1}{$ 之后照常。\n';
const TEX = ['x^2', '\\frac{a}{b} = \\sqrt{c}'];

before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Loops because the fonts settle asynchronously and waitForFunction would not await the promise.
async function katexFontsLoaded(page) {
  for (;;) {
    const state = await page.evaluate(async () => {
      await document.fonts.ready;
      const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'KaTeX_Main');
      return { loaded: faces.filter((f) => f.status === 'loaded').length, pending: faces.some((f) => f.status === 'loading') };
    });
    if (!state.pending) return state.loaded > 0;
  }
}

test('the preview shows each formula from its TeX, and a broken one as red source among the text', async () => {
  const { page, errors } = await openView(browser);
  await setText(page, DOC);
  await page.waitForFunction((n) => document.querySelectorAll('#md-preview .katex').length === n, TEX.length);
  const got = await page.evaluate(() => {
    const preview = document.getElementById('md-preview');
    const error = preview.querySelector('.katex-error');
    return {
      tex: [...preview.querySelectorAll('.katex annotation[encoding="application/x-tex"]')].map((a) => a.textContent),
      display: [...preview.querySelectorAll('.katex-display annotation')].map((a) => a.textContent),
      // KaTeX's sheet hides the MathML copy; without it the formula would show twice.
      mathmlHidden: getComputedStyle(preview.querySelector('.katex-mathml')).position === 'absolute',
      error: [error.textContent, getComputedStyle(error).color],
      text: preview.textContent.includes('价格 $5，运费 $6') && preview.textContent.includes('之后照常'),
    };
  });
  assert.deepEqual(got, { tex: TEX, display: [TEX[1]], mathmlHidden: true, error: ['\\frac{1}{', 'rgb(204, 0, 0)'],
    text: true });
  assert.equal(await katexFontsLoaded(page), true);
  assert.deepEqual(errors, []);
});

test('the exported HTML file shows its formulas with the KaTeX font and no network at all', async () => {
  const { page } = await openView(browser);
  await setText(page, DOC);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export-html')]);
  const file = join(dir, 'math.html');
  writeFileSync(file, await readDownload(download));

  const { context, reader, asked } = await openOffline(browser, file);
  const shown = await reader.evaluate(() => ({
    tex: [...document.querySelectorAll('.katex annotation')].map((a) => a.textContent),
    mathmlHidden: getComputedStyle(document.querySelector('.katex-mathml')).position === 'absolute',
    font: getComputedStyle(document.querySelector('.katex')).fontFamily.split(',')[0],
  }));
  assert.deepEqual(shown, { tex: TEX, mathmlHidden: true, font: 'KaTeX_Main' });
  assert.equal(await katexFontsLoaded(reader), true);
  assert.equal(await reader.evaluate(() => document.fonts.check('16px KaTeX_Main')), true);
  assert.deepEqual(asked, []);
  await context.close();
});

test('a document without formulas exports exactly as it did before formulas existed', async () => {
  const { page } = await openView(browser);
  const plain = '# 账单\n\n价格 $5，运费 $6，`$x$` 是代码。\n';
  await setText(page, plain);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export-html')]);
  const before = await page.evaluate((src) => PdfExport.loadPaperCss().then((paperCss) => PdfExport.buildDoc({
    title: document.getElementById('doc-title').value, bodyHtml: MdEngine.render(src), wrap: true, paperCss, flat: false,
  })), plain);
  const html = await readDownload(download);
  assert.equal(html, before);
  assert.doesNotMatch(html, /katex/i);
});

test('the export stage shows formulas and the vector print document carries the KaTeX sheet with its fonts', async () => {
  const { page } = await openView(browser);
  await page.evaluate((src) => ExportDialog.open({ title: '报告', bodyHtml: MdEngine.render(src), wrap: true }), DOC);
  await page.waitForSelector('.pdf-stage .katex');
  const stage = await page.evaluate(() => ({
    tex: [...document.querySelectorAll('.pdf-stage .katex annotation')].map((a) => a.textContent),
    mathmlHidden: getComputedStyle(document.querySelector('.pdf-stage .katex-mathml')).position === 'absolute',
  }));
  assert.deepEqual(stage, { tex: TEX, mathmlHidden: true });

  const html = await printDocument(page);
  const head = html.split('<body>')[0];
  assert.match(head, /\.katex-display\{/);
  assert.equal((head.match(/src:url\(data:font\/woff2;base64,/g) || []).length, 20);
  assert.doesNotMatch(head, /url\(fonts\//);
});

test('formulas handed to the HTML view show in its preview and its saved page carries the KaTeX sheet', async () => {
  const { page } = await openView(browser);
  await setText(page, DOC);
  await page.click('#btn-send-html');
  await page.waitForSelector('#html-editor .katex');
  await page.click('#btn-html-preview');
  const frame = page.frameLocator('#html-frame');
  await frame.locator('.katex-mathml').first().waitFor({ state: 'attached' });
  const shown = await frame.locator('body').evaluate(() => ({
    tex: [...document.querySelectorAll('.katex annotation')].map((a) => a.textContent),
    mathmlHidden: getComputedStyle(document.querySelector('.katex-mathml')).position === 'absolute',
  }));
  assert.deepEqual(shown, { tex: TEX, mathmlHidden: true });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-html')]);
  const head = (await readDownload(download)).split('<body')[0];
  assert.match(head, /\.katex-display\{/);
  assert.equal((head.match(/src:url\(data:font\/woff2;base64,/g) || []).length, 20);
});

const ROUND_TRIPS = [
  { name: 'inline formulas', src: '面积 $x^2$ 与 $\\alpha_1$ 之和\n' },
  { name: 'a display block', src: '# 推导\n\n$$\\frac{a}{b} = \\sqrt{c}$$\n\n结论\n' },
  { name: 'a formula KaTeX cannot read keeps its source', src: '坏 $\\frac{1}{$ 了\n' },
  { name: 'formulas in a list and a table', src: '- 项 $a_1$\n\n| 式 |\n| --- |\n| $c^2$ |\n' },
  { name: 'a display formula in a list item', src: '- 项 $a_1$\n  $$b^2$$\n- 次\n' },
];
for (const c of ROUND_TRIPS) {
  test(`round trip Markdown → HTML → Markdown keeps ${c.name}`, async () => {
    const { page } = await openView(browser);
    assert.equal(await page.evaluate((src) => HTMLEditor.htmlToMd(MdEngine.render(src)), c.src), c.src);
  });
}

// KaTeX's sheet and the builder's own sheets come back with a reopened page as part of its style; saving it again
// must not add them once more.
test('a page with formulas saved and reopened three times carries each sheet once', async () => {
  const { page } = await openView(browser);
  await setText(page, DOC);
  await page.click('#btn-send-html');
  await page.waitForSelector('#html-editor .katex');
  const sizes = [];
  let counts;
  for (let round = 0; round < 3; round++) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-html')]);
    const saved = await readDownload(download);
    const head = saved.split('<body')[0];
    sizes.push(saved.length);
    counts = await page.evaluate((h) => ({
      katex: h.split('.katex-display{').length - 1,
      fallback: h.split(PdfExport.fallbackCss).length - 1,
      hljs: h.split(PdfExport.hljsCss).length - 1,
    }), head);
    assert.deepEqual(counts, { katex: 1, fallback: 1, hljs: 1 }, `round ${round + 1}`);
    await page.evaluate((html) => HTMLEditor.importFiles([new File([html], `again${Date.now()}.html`, { type: 'text/html' })]), saved);
    await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length >= 2);
  }
  assert.ok(Math.max(...sizes) - Math.min(...sizes) < 1024, `sizes stay level: ${sizes}`);
});
