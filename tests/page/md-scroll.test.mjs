// Markdown view, split view: line anchors, the incremental preview, caret and scroll synchronisation, splitter, modes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { openView, setText, longDoc } from './md-helpers.mjs';

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await openView(browser));
});
after(() => browser.close());

const frames = (n = 3) => page.evaluate((k) => new Promise((done) => {
  const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : done());
  step(k);
}), n);

const scrolls = () => page.evaluate(() => {
  const ta = document.getElementById('md-editor');
  const pane = document.getElementById('md-preview-pane');
  return {
    ed: ta.scrollTop, maxE: ta.scrollHeight - ta.clientHeight,
    pv: pane.scrollTop, maxP: pane.scrollHeight - pane.clientHeight, paneH: pane.clientHeight,
  };
});

// Top of the preview block for a source line, measured from the pane's visible top.
const blockTopInPane = (line) => page.evaluate((l) => {
  const pane = document.getElementById('md-preview-pane');
  const el = [...document.getElementById('md-preview').children].filter((e) => Number(e.dataset.line) <= l).pop();
  return el.getBoundingClientRect().top - pane.getBoundingClientRect().top;
}, line);

test('line anchors: a raw HTML block of two divs, then a paragraph and a heading', async () => {
  await setText(page, '<div>a</div>\n<div>b</div>\n\npara\n\n# end');
  const lines = await page.$$eval('#md-preview > *', (els) => els.map((e) => [e.tagName, e.dataset.line]));
  assert.deepEqual(lines, [['DIV', '0'], ['DIV', '5'], ['P', '3'], ['H1', '5']]);
});

test('after any run of edits the preview is exactly a full rendering of the text', async () => {
  const texts = [
    longDoc(40),
    longDoc(40).replace('第 20 段', '# 第 20 段'),
    longDoc(40).replace('第 20 段', '> 第 20 段\n\n```js\nlet a = 1;\n```\n\n- x\n- y'),
    '<div>\n\n' + longDoc(10) + '\n\n</div>\n\n脚注[^1]\n\n[^1]: 注',
    '脚注[^1] 与 [^2]\n\n[^1]: 一\n[^2]: 二\n\n| a | b |\n|---|---|\n| 1 | 2 |',
    '',
    '# 只有一行',
  ];
  for (const text of texts) {
    await setText(page, text);
    const same = await page.evaluate((src) => {
      const full = document.implementation.createHTMLDocument('').createElement('div');
      full.innerHTML = MD.render(src);
      const shown = document.getElementById('md-preview').cloneNode(true);
      shown.querySelectorAll('[data-line]').forEach((el) => el.removeAttribute('data-line'));
      return shown.innerHTML === full.innerHTML;
    }, text);
    assert.ok(same, text.slice(0, 40));
  }
});

test('a click on a line whose block is hidden brings it to one third of the pane; a visible one stays', async () => {
  await setText(page, longDoc(150), 0);
  await page.evaluate(() => {
    document.getElementById('md-preview-pane').scrollTop = 0;
    document.getElementById('md-editor').scrollTop = 0;
  });
  await frames();
  // A visible block: a click on the third paragraph leaves the preview where it is.
  await page.locator('#md-editor').click({ position: { x: 40, y: 50 } });
  await frames();
  assert.equal((await scrolls()).pv, 0);
  // Scroll the text area by program (not the user's scroll), then click a far line.
  await page.evaluate(() => { document.getElementById('md-editor').scrollTop = 9000; });
  await frames();
  assert.equal((await scrolls()).pv, 0, 'a scroll that is not the user\'s does not move the preview');
  await page.locator('#md-editor').click({ position: { x: 40, y: 200 } });
  await frames();
  const line = await page.evaluate(() => {
    const ta = document.getElementById('md-editor');
    return ta.value.slice(0, ta.selectionStart).split('\n').length - 1;
  });
  const { paneH, pv } = await scrolls();
  assert.ok(pv > 0);
  assert.ok(Math.abs((await blockTopInPane(line)) - paneH / 3) < 2, 'block at one third');
});

test('wheel scrolling of either side moves the other proportionally, and program writes do not bounce', async () => {
  await setText(page, longDoc(150), 0);
  await page.evaluate(() => {
    document.getElementById('md-editor').scrollTop = 0;
    document.getElementById('md-preview-pane').scrollTop = 0;
  });
  await frames();
  const edBox = await page.locator('#md-editor').boundingBox();
  await page.mouse.move(edBox.x + 100, edBox.y + 100);
  await page.mouse.wheel(0, 1200);
  await page.waitForTimeout(400);
  let s = await scrolls();
  assert.ok(s.ed > 0);
  assert.ok(Math.abs(s.pv / s.maxP - s.ed / s.maxE) < 0.01, JSON.stringify(s));
  const edAfterWheel = s.ed;
  await page.waitForTimeout(300);
  assert.equal((await scrolls()).ed, edAfterWheel, 'the text area stays where the wheel left it');

  const pvBox = await page.locator('#md-preview-pane').boundingBox();
  await page.mouse.move(pvBox.x + pvBox.width / 2, pvBox.y + 200);
  await page.mouse.wheel(0, 2500);
  await page.waitForTimeout(400);
  s = await scrolls();
  assert.ok(Math.abs(s.pv / s.maxP - s.ed / s.maxE) < 0.01, JSON.stringify(s));
  const pvAfterWheel = s.pv;
  await page.waitForTimeout(300);
  assert.equal((await scrolls()).pv, pvAfterWheel, 'the preview stays where the wheel left it');
});

test('a document too short to scroll moves nothing', async () => {
  await setText(page, '# 短\n\n一段', 3);
  await page.locator('#md-editor').click({ position: { x: 40, y: 10 } });
  await frames();
  const s = await scrolls();
  assert.deepEqual([s.ed, s.pv, s.maxP <= 0], [0, 0, true]);
});

test('the splitter stops at 18 % and 82 % and a double click goes back to half', async () => {
  const width = () => page.evaluate(() => document.getElementById('md-split').style.getPropertyValue('--edit-w'));
  const total = await page.evaluate(() => document.getElementById('md-split').clientWidth);
  const drag = async (dx) => {
    const box = await page.locator('#md-splitter').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + 100, { steps: 4 });
    await page.mouse.up();
  };
  await drag(-5000);
  assert.equal(await width(), Math.round(0.18 * total) + 'px');
  await drag(5000);
  assert.equal(await width(), Math.round(0.82 * total) + 'px');
  const edW = await page.locator('.pane-edit').evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(Math.abs(edW - 0.82 * total) < 2, 'the editor pane takes the width');
  await drag(-100);
  assert.equal(await width(), Math.round(0.82 * total - 100) + 'px');
  await page.locator('#md-splitter').dblclick();
  assert.equal(await width(), '');
});

test('edit, split and preview modes; back to split shows the caret passage', async () => {
  const text = longDoc(150);
  const caret = text.indexOf('第 120 段');
  await setText(page, text, caret);
  const state = () => page.evaluate(() => ({
    cls: document.getElementById('md-split').className,
    active: [...document.querySelectorAll('#md-view-mode .active')].map((b) => b.dataset.mode),
    edVisible: document.getElementById('md-editor').offsetWidth > 0,
    pvVisible: document.getElementById('md-preview-pane').offsetWidth > 0,
  }));
  await page.click('#md-view-mode [data-mode="edit"]');
  assert.deepEqual(await state(), { cls: 'md-split mode-edit', active: ['edit'], edVisible: true, pvVisible: false });
  await page.evaluate(() => { document.getElementById('md-preview-pane').scrollTop = 0; });
  await page.click('#md-view-mode [data-mode="split"]');
  await frames();
  assert.deepEqual(await state(), { cls: 'md-split', active: ['split'], edVisible: true, pvVisible: true });
  const top = await blockTopInPane(text.slice(0, caret).split('\n').length - 1);
  const { paneH } = await scrolls();
  assert.ok(top >= 0 && top < paneH, 'the caret block is in view');
  await page.click('#md-view-mode [data-mode="preview"]');
  assert.deepEqual(await state(), { cls: 'md-split mode-preview', active: ['preview'], edVisible: false, pvVisible: true });
  await page.click('#md-view-mode [data-mode="split"]');
});
