// The vector PDF and the system print inside the host, seen from the dialog: the host's steps as pages done, 取消,
// and the outcome.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { workbench, renderMd, openDialog } from './export-helpers.mjs';

let b;
let page;
let body;

// A stand-in host: the save dialog answers /out/报告.pdf; export_pdf and system_print wait for the test's
// window.__settle(answer), and system_print's arguments but the document are kept in window.__printArgs. As in the
// host, a cancel makes the job under way answer null. Every command is recorded.
function standInHost() {
  window.__calls = [];
  Object.defineProperty(window, '__HOST__', { value: Object.freeze({
    invoke(cmd, args) {
      window.__calls.push(cmd);
      if (cmd === 'dialog_save') return Promise.resolve('/out/报告.pdf');
      if (cmd === 'system_print') window.__printArgs = { ...args, html: typeof args.html };
      if (cmd === 'export_pdf' || cmd === 'system_print') return new Promise((resolve) => { window.__settle = resolve; });
      if (cmd === 'cancel_pdf_export' && window.__settle) window.__settle(null);
      return Promise.resolve(null);
    },
  }) });
}

const FILLER = Array.from({ length: 120 }, (_, i) => `第 ${i} 段：矢量版的进度按页计。`).join('\n\n');
const hint = () => page.textContent('#ex-hint');
const step = (name) => page.evaluate((s) => window.dispatchEvent(new CustomEvent('dovetome-pdf-progress', { detail: { step: s } })), name);

before(async () => {
  b = await startBrowser();
  ({ page } = await workbench(b, { init: standInHost }));
  body = await renderMd(page, FILLER);
});
after(() => b.close());

// Starts the vector export of pages 1 and 3 and waits until the host holds the print document.
async function startExport() {
  await openDialog(page, { title: '报告', bodyHtml: body });
  assert.ok(await page.locator('.pdf-slot').count() >= 3, 'the document needs three pages');
  await page.fill('#ex-range', '1,3');
  await page.check('input[name="ex-mode"][value="print"]');
  await page.evaluate(() => { window.__calls = []; window.__settle = null; });
  await page.click('#ex-go');
  await page.waitForFunction(() => window.__settle);
  assert.equal(await hint(), '正在生成 PDF…');
  assert.equal(await page.isVisible('#ex-cancel'), true);
}

test('the host\'s steps show as pages done of the chosen pages, then the saved note; later steps change nothing', async () => {
  await startExport();
  const seen = [];
  for (const name of ['printing', 'unknown', 'printed']) {
    await step(name);
    seen.push(await hint());
  }
  assert.deepEqual(seen, ['正在生成 PDF…（第 0 / 2 页）', '正在生成 PDF…（第 0 / 2 页）', '正在生成 PDF…（第 2 / 2 页）']);
  await page.evaluate(() => window.__settle('/out/报告.pdf'));
  await page.waitForFunction(() => !document.getElementById('ex-go').disabled);
  const saved = await hint();
  assert.match(saved, /^已导出第 1、3 页.* · 已保存：\/out\/报告\.pdf · 文字可选可搜索$/);
  await step('printing');
  assert.equal(await hint(), saved);
  assert.equal(await page.isVisible('#ex-cancel'), false);
});

test('取消 asks the host to stop; its null answer ends calmly and a late step does not bring the count back', async () => {
  await startExport();
  await step('printing');
  await page.click('#ex-cancel');
  await page.waitForFunction(() => !document.getElementById('ex-go').disabled);
  assert.equal(await hint(), '已取消导出，没有生成文件。');
  assert.deepEqual(await page.evaluate(() => window.__calls), ['dialog_save', 'export_pdf', 'cancel_pdf_export']);
  await step('printed');
  assert.equal(await hint(), '已取消导出，没有生成文件。');
  assert.equal(await page.isVisible('#ex-cancel'), false);
});

// Starts 系统打印… for pages 1 and 3 and waits until the host shows its print dialog.
async function startSystemPrint() {
  await openDialog(page, { title: '报告', bodyHtml: body });
  await page.fill('#ex-range', '1,3');
  await page.evaluate(() => { window.__calls = []; window.__settle = null; });
  await page.click('#ex-system-print');
  await page.waitForFunction(() => window.__settle);
  assert.equal(await hint(), '已调起打印面板（只含第 1、3 页），选「存储为 PDF」即可（文字可搜索）');
  assert.equal(await page.isVisible('#ex-cancel'), true);
}

test('系统打印… in the host: the print follows as pages done, then says where it went', async () => {
  for (const [went, note] of [[{ path: '/docs/报告-第1、3页.pdf' }, ' · 已保存：/docs/报告-第1、3页.pdf'],
    [{ printer: '办公室打印机' }, ' · 已交给打印机「办公室打印机」']]) {
    await startSystemPrint();
    assert.deepEqual(await page.evaluate(() => window.__printArgs),
      { html: 'string', widthMm: 210, heightMm: 297, title: '报告-第1、3页' });
    const seen = [];
    for (const name of ['printing', 'printed']) {
      await step(name);
      seen.push(await hint());
    }
    assert.deepEqual(seen, ['正在打印…（第 0 / 2 页）', '正在打印…（第 2 / 2 页）']);
    await page.evaluate((answer) => window.__settle(answer), went);
    await page.waitForFunction(() => !document.querySelector('#ex-hint').textContent.startsWith('正在'));
    assert.match(await hint(), new RegExp(`^已打印第 1、3 页.*${note.replace(/[.()]/g, '\\$&')}$`));
    assert.equal(await page.isVisible('#ex-cancel'), false);
  }
});

test('系统打印… in the host: 取消 or the dialog\'s own cancel ends calmly with no file', async () => {
  await startSystemPrint();
  await step('printing');
  await page.click('#ex-cancel');
  await page.waitForFunction(() => document.querySelector('#ex-hint').textContent.startsWith('已取消'));
  assert.equal(await hint(), '已取消打印，没有生成文件。');
  assert.deepEqual(await page.evaluate(() => window.__calls), ['system_print', 'cancel_pdf_export']);
  await startSystemPrint();
  await page.evaluate(() => window.__settle(null));
  await page.waitForFunction(() => document.querySelector('#ex-hint').textContent.startsWith('已取消'));
  assert.equal(await page.isVisible('#ex-cancel'), false);
});
