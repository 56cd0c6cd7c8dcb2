// Export dialog: opening and its defaults, paper and options, zoom, page selection, closing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { workbench, openDialog } from './export-helpers.mjs';

let b;
let page;
let ranges;
before(async () => {
  b = await startBrowser();
  ({ page } = await workbench(b));
  ({ page: ranges } = await b.openModule(['assets/js/page-range.js']));
});
after(() => b.close());

const para = (i) => `<p>第 ${i} 段：分页引擎把文档在纸张的真实文字宽度上排一次，再在行框与表格行之间找切点，宁可留白也不切字。</p>`;
const LONG = Array.from({ length: 260 }, (_, i) => para(i)).join('');

const slices = () => page.$$eval('.pdf-page-slice', (els) => els.map((s) => s.style.top));
const text = (sel) => page.textContent(sel);

test('parseRange and rangeText read and write page selections', async () => {
  const rows = [
    ['', 12, null],
    ['1-3、5', 12, [0, 1, 2, 4]],
    ['5-3', 12, [2, 3, 4]],
    ['2至4', 12, [1, 2, 3]],
    ['1，3 4~5', 12, [0, 2, 3, 4]],
    ['7—8,11–12', 12, [6, 7, 10, 11]],
    ['0', 12, []],
    ['99', 12, []],
    ['3-', 12, []],
    ['10-99999999', 12, [9, 10, 11]],
    ['all', 12, null],
    ['2,全', 12, null],
    ['全部', 12, null],
    ['ALL', 12, null],
    ['x,2', 12, [1]],
  ];
  for (const [input, n, want] of rows) {
    const got = await ranges.evaluate(([s, n]) => {
      const r = PageRange.parse(s, n);
      return r === null ? null : [...r].sort((a, b) => a - b);
    }, [input, n]);
    assert.deepEqual(got, want, `parseRange(${JSON.stringify(input)})`);
  }
  const texts = [[[], ''], [[0, 1, 2, 4], '1-3,5'], [[4], '5'], [[7, 0, 2, 1, 9, 8], '1-3,8-10']];
  for (const [set, want] of texts) {
    assert.equal(await ranges.evaluate((s) => PageRange.text(new Set(s)), set), want);
  }
  assert.equal(await ranges.evaluate(() => PageRange.text(null)), '');
});

test('an empty document is refused with an alert; a rule, image, table or code block alone opens the dialog', async () => {
  await openDialog(page, { title: '空', bodyHtml: '<p> </p><p><br></p>' });
  assert.match(await page.textContent('.ui-overlay'), /这个文档还是空的，没有可以导出的内容。/);
  assert.equal(await page.locator('#ex-overlay').count(), 0);
  await page.keyboard.press('Enter');
  for (const body of ['<hr>', '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">', '<table><tr><td></td></tr></table>', '<PRE></PRE>']) {
    await openDialog(page, { title: 't', bodyHtml: body });
    assert.equal(await page.locator('#ex-overlay').isVisible(), true, body);
    await page.click('#ex-close');
  }
});

test('titles lose the characters file names forbid; a blank title becomes 文档', async () => {
  await openDialog(page, { title: ' C:\\报告/2024 "终稿"? <a>|*', bodyHtml: para(1) });
  assert.equal(await text('.pdf-head'), 'C__报告_2024 _终稿__ _a___');
  assert.equal(await text('.pdf-foot'), '1 / 1');
  await openDialog(page, { title: '   ', bodyHtml: para(1) });
  assert.equal(await text('.pdf-head'), '文档');
  await page.click('#ex-close');
});

test('every opening starts from the defaults but keeps the output choice', async () => {
  await openDialog(page, { title: '默认', bodyHtml: LONG });
  assert.equal(await text('#ex-hint'), '预览与导出结果一致；有页码与页眉的纸张就是最终成品。');
  await page.click('#ex-size button[data-v="letter"]');
  await page.click('#ex-margin button[data-v="wide"]');
  await page.click('#ex-zoom button[data-v="0.75"]');
  await page.uncheck('#ex-pageno');
  await page.uncheck('#ex-header');
  await page.fill('#ex-range', '2');
  await page.check('input[name="ex-mode"][value="print"]');
  await page.click('#ex-close');
  await openDialog(page, { title: '默认', bodyHtml: LONG });
  const state = await page.evaluate(() => ({
    active: [...document.querySelectorAll('#ex-size .active, #ex-margin .active, #ex-zoom .active')].map((x) => x.dataset.v),
    pageno: document.getElementById('ex-pageno').checked,
    header: document.getElementById('ex-header').checked,
    range: document.getElementById('ex-range').value,
    mode: document.querySelector('input[name="ex-mode"]:checked').value,
    on: document.querySelectorAll('.pdf-slot.on').length,
    pages: document.querySelectorAll('.pdf-slot').length,
  }));
  assert.deepEqual(state.active, ['a4', 'normal', 'fit']);
  assert.deepEqual([state.pageno, state.header, state.range, state.mode], [true, true, '', 'print']);
  assert.equal(state.on, state.pages);
  assert.match(await text('#ex-meta'), /^共 \d+ 页 · A4（210 × 297 mm）· 页边距常规 18mm · 显示 \d+%$/);
  await page.check('input[name="ex-mode"][value="raster"]');
});

test('switching to Letter scopes the media rules again, measures again and paginates again', async () => {
  const css = '@media (max-width: 670px){.mark{color:rgb(200, 0, 0)}}';
  await openDialog(page, { title: 'L', bodyHtml: `<p class="mark">标记</p>${LONG}`, css, wrap: false });
  const before = await page.evaluate(() => ({ el: document.querySelector('.pdf-measure'), w: document.querySelector('.pdf-measure').style.width }));
  const color = () => page.$eval('.pdf-page .mark', (el) => getComputedStyle(el).color);
  assert.equal(before.w, '657.64px');
  assert.equal(await color(), 'rgb(200, 0, 0)');
  const a4 = await slices();
  await page.click('#ex-size button[data-v="letter"]');
  assert.equal(await page.$eval('.pdf-measure', (el) => el.style.width), '679.94px');
  assert.equal(await page.locator('.pdf-measure').count(), 1);
  assert.notEqual(await color(), 'rgb(200, 0, 0)');
  assert.notDeepEqual(await slices(), a4);
  assert.equal(await page.$eval('.pdf-page', (el) => el.style.width), '816px');
  assert.match(await text('#ex-meta'), /Letter（216 × 279 mm）/);
});

test('the header and page-number options keep the bounds', async () => {
  await openDialog(page, { title: '页眉', bodyHtml: LONG });
  const before = await slices();
  await page.uncheck('#ex-header');
  assert.deepEqual(await slices(), before);
  assert.equal(await page.locator('.pdf-head').count(), 0);
  await page.uncheck('#ex-pageno');
  assert.deepEqual(await slices(), before);
  assert.equal(await page.locator('.pdf-foot').count(), 0);
  await page.check('#ex-pageno');
  assert.equal(await page.locator('.pdf-foot').first().textContent(), `1 / ${before.length}`);
});

test('pages are chosen by badges, 全部 and 反选; with none chosen the export button is disabled', async () => {
  await openDialog(page, { title: '选页', bodyHtml: LONG });
  const n = await page.locator('.pdf-slot').count();
  assert.ok(n >= 4);
  await page.click('.pdf-slot:nth-child(2) .pdf-pick');
  assert.equal(await page.inputValue('#ex-range'), `1,3-${n}`);
  assert.equal(await text('#ex-sel'), `已选 ${n - 1} / ${n} 页：第 1,3-${n} 页`);
  assert.match(await text('#ex-meta'), new RegExp(`^共 ${n} 页 · 只导出 ${n - 1} 页 · `));
  assert.equal(await page.locator('.pdf-slot.off').count(), 1);
  await page.click('#ex-invert');
  assert.equal(await page.inputValue('#ex-range'), '2');
  await page.click('#ex-all');
  assert.equal(await text('#ex-sel'), `全部 ${n} 页`);
  await page.click('#ex-invert');
  assert.equal(await text('#ex-sel'), '一页都没选，至少留一页');
  assert.equal(await page.getAttribute('#ex-sel', 'class'), 'warn');
  assert.equal(await page.isDisabled('#ex-go'), true);
  await page.click('#ex-invert');
  assert.equal(await page.isDisabled('#ex-go'), false);
  await page.fill('#ex-range', '2-3');
  assert.equal(await text('#ex-sel'), `已选 2 / ${n} 页：第 2-3 页`);
  await page.fill('#ex-range', '99');
  assert.equal(await text('#ex-sel'), '没匹配到页码，试试 1-3 或 2,5');
  assert.equal(await page.locator('.pdf-slot.on').count(), 2);
  await page.fill('#ex-range', `1-${n}`);
  assert.equal(await text('#ex-sel'), `全部 ${n} 页`);
  assert.equal(await page.inputValue('#ex-range'), `1-${n}`);
  assert.doesNotMatch(await text('#ex-meta'), /只导出/);
});

test('a re-layout with fewer pages drops the chosen pages beyond the last', async () => {
  await openDialog(page, { title: '重排', bodyHtml: LONG });
  const n = await page.locator('.pdf-slot').count();
  await page.fill('#ex-range', `${n}`);
  await page.click('#ex-margin button[data-v="narrow"]');
  const m = await page.locator('.pdf-slot').count();
  assert.ok(m < n, `narrow margins gave ${m} pages, normal ${n}`);
  assert.equal(await text('#ex-sel'), '一页都没选，至少留一页');
  assert.equal(await page.isDisabled('#ex-go'), true);
});

test('fit never scales above 100% and follows the window; fixed scales stay within 25% and 160%', async () => {
  const { page: small, context } = await workbench(b, { viewport: { width: 500, height: 700 } });
  await openDialog(small, { title: '比例', bodyHtml: LONG });
  const z = () => small.$eval('.pdf-page', (el) => el.style.transform);
  assert.ok(Math.abs(Number(/scale\(([\d.]+)\)/.exec(await z())[1]) - 240 / (210 * 96 / 25.4)) < 1e-5);
  assert.match(await small.textContent('#ex-meta'), /显示 30%$/);
  await small.setViewportSize({ width: 2400, height: 900 });
  await small.waitForFunction(() => document.querySelector('.pdf-page').style.transform === 'scale(1)');
  assert.match(await small.textContent('#ex-meta'), /显示 100%$/);
  await small.click('#ex-zoom button[data-v="0.75"]');
  assert.equal(await z(), 'scale(0.75)');
  const slot = await small.$eval('.pdf-slot', (el) => [el.style.width, el.style.height]);
  assert.deepEqual(slot, ['595.28px', '841.89px']);
  await context.close();
});

test('the dialog closes by ✕, by the backdrop and by Escape, which no other handler sees', async () => {
  await page.evaluate(() => {
    window.__escSeen = 0;
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.__escSeen++; });
  });
  const closes = [
    () => page.click('#ex-close'),
    () => page.mouse.click(5, 400),
    () => page.keyboard.press('Escape'),
  ];
  for (const close of closes) {
    await openDialog(page, { title: '关', bodyHtml: LONG });
    await close();
    assert.equal(await page.locator('#ex-overlay').isHidden(), true);
    assert.equal(await page.locator('.pdf-measure').count(), 0);
    assert.equal(await page.locator('.pdf-slot').count(), 0);
  }
  assert.equal(await page.evaluate(() => window.__escSeen), 0);
  await openDialog(page, { title: '关', bodyHtml: LONG });
  await page.click('.pdf-page', { position: { x: 100, y: 100 } });
  assert.equal(await page.locator('#ex-overlay').isVisible(), true);
  await page.click('#ex-close');
});

test('nothing of the document runs: scripts, handlers, frames and script links are gone from measure and pages', async () => {
  await openDialog(page, {
    title: '安全',
    bodyHtml: '<p onclick="window.__ran=1">正文<img src="x:none" onerror="window.__ran=2"></p><script>window.__ran=3<\/script>' +
      '<iframe srcdoc="<script>parent.__ran=4<\/script>"></iframe><a id="js" href=" javascript:window.__ran=5">链接</a>' +
      '<style>p{letter-spacing:3px}</style><base href="http://example.invalid/">',
  });
  await page.click('.pdf-page #js');
  const found = await page.evaluate(() => ({
    ran: window.__ran,
    bad: document.querySelectorAll('#ex-stage script, #ex-stage iframe, #ex-stage [onclick], #ex-stage [onerror], #ex-stage base, #ex-stage [href^=" javascript"], .pdf-measure script').length,
    spacing: getComputedStyle(document.querySelector('.pdf-page p')).letterSpacing,
    leaked: getComputedStyle(document.querySelector('.support-hint')).letterSpacing,
  }));
  assert.deepEqual(found, { ran: undefined, bad: 0, spacing: '3px', leaked: 'normal' });
  await page.click('#ex-close');
});

// The dialog's parts, each alone in a blank page with only the libraries it draws on while loading.
const PARTS = [
  { name: 'Pagination', scripts: ['assets/js/pagination.js'] },
  { name: 'PageRange', scripts: ['assets/js/page-range.js'] },
  { name: 'RasterExport', scripts: ['vendor/jspdf.umd.min.js', 'vendor/html2canvas.min.js', 'assets/js/export-raster.js'] },
  { name: 'PrintExport', scripts: ['assets/js/export-print.js'] },
];

for (const part of PARTS) {
  test(`${part.name} loads alone without an error`, async () => {
    const { page: alone, context, errors } = await b.openModule(part.scripts);
    assert.equal(await alone.evaluate((name) => typeof window[name], part.name), 'object');
    assert.deepEqual(errors, []);
    await context.close();
  });
}
