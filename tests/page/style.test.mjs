// The workbench sheet in Chromium: frame measures, what scrolls, controls that must not wrap, view modes, print.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
let page;

before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openPage('index.html'));
});
after(async () => {
  await browser.close();
});

const box = (sel) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { width: r.width, height: r.height, left: r.left, top: r.top };
}, sel);
const css = (sel, prop) => page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p), [sel, prop]);

test('frame measures at 1220 x 800: the page itself never scrolls', async () => {
  const got = await page.evaluate(() => ({
    pageScrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
    topbar: document.querySelector('.topbar').getBoundingClientRect().height,
    list: document.querySelector('#view-md .doc-list').getBoundingClientRect().width,
    splitBottom: document.getElementById('md-split').getBoundingClientRect().bottom,
    primary: getComputedStyle(document.documentElement).getPropertyValue('--dt-primary').trim(),
    previewScrolls: getComputedStyle(document.getElementById('md-preview-pane')).overflowY,
    itemsScroll: getComputedStyle(document.getElementById('doc-items')).overflowY,
  }));
  assert.deepEqual(got, {
    pageScrolls: false, topbar: 52, list: 200, splitBottom: 786, primary: '#1D4ED8', previewScrolls: 'auto', itemsScroll: 'auto',
  });
});

test('button labels stay on one line and the title field grows to at most 320', async () => {
  for (const width of [1220, 860]) {
    await page.setViewportSize({ width, height: 800 });
    const lines = await page.evaluate(() => [...document.querySelectorAll('#view-md .btn, #view-md .seg button')]
      .filter((b) => b.getClientRects().length)
      .map((b) => [b.textContent.trim(), Math.round(b.getBoundingClientRect().height)]));
    assert.ok(lines.length >= 8, `only ${lines.length} buttons shown`);
    for (const [label, height] of lines) assert.ok(height <= 34, `${label} wraps at ${width}: ${height}px`);
  }
  await page.setViewportSize({ width: 1600, height: 800 });
  assert.equal((await box('#doc-title')).width, 320);
  await page.setViewportSize({ width: 1220, height: 800 });
});

test('a long document name is cut on one line with an ellipsis', async () => {
  const got = await page.evaluate(() => {
    const li = document.createElement('li');
    li.textContent = '一个非常非常长的文档名称'.repeat(6);
    document.getElementById('doc-items').appendChild(li);
    const r = { height: li.getBoundingClientRect().height, cut: li.scrollWidth > li.clientWidth, ellipsis: getComputedStyle(li).textOverflow };
    li.remove();
    return r;
  });
  assert.ok(got.height < 40, `wrapped: ${got.height}px`);
  assert.deepEqual([got.cut, got.ellipsis], [true, 'ellipsis']);
});

test('the saved-to label is not shown while empty; hidden beats every display rule', async () => {
  const got = await page.evaluate(() => {
    const label = document.getElementById('md-saved-to');
    const keep = [label.textContent, label.className];
    label.className = 'saved-to';
    label.textContent = '';
    const empty = getComputedStyle(label).display;
    label.textContent = '未保存到文件';
    const filled = getComputedStyle(label).display;
    label.textContent = keep[0];
    label.className = keep[1];
    const btn = document.getElementById('btn-save-md');
    btn.classList.add('hidden');
    const hiddenBtn = getComputedStyle(btn).display;
    btn.classList.remove('hidden');
    return [empty, filled, hiddenBtn, getComputedStyle(btn).display];
  });
  assert.deepEqual(got, ['none', 'block', 'none', 'flex']);
});

const MODES = [
  { mode: 'mode-edit', fills: '.pane-edit', gone: ['.pane-preview', '.splitter'] },
  { mode: 'mode-preview', fills: '.pane-preview', gone: ['.pane-edit', '.splitter'] },
];
for (const c of MODES) {
  test(`view mode ${c.mode}: ${c.fills} takes the whole split area`, async () => {
    const got = await page.evaluate(({ mode, fills, gone }) => {
      const split = document.getElementById('md-split');
      const keep = split.className;
      split.className = 'md-split ' + mode;
      const r = {
        fill: split.querySelector(fills).getBoundingClientRect().width,
        inner: split.clientWidth,
        gone: gone.map((sel) => getComputedStyle(split.querySelector(sel)).display),
      };
      split.className = keep;
      return r;
    }, c);
    assert.equal(got.fill, got.inner);
    assert.deepEqual(got.gone, c.gone.map(() => 'none'));
  });
}

test('printing the workbench leaves only the document', async () => {
  await page.emulateMedia({ media: 'print' });
  try {
    const shown = await page.evaluate(() => ['.topbar', '.doc-list', '.md-toolbar', '.md-actions', '.pane-edit', '.splitter', '#md-preview-pane']
      .map((sel) => getComputedStyle(document.querySelector(sel)).display));
    assert.deepEqual(shown, ['none', 'none', 'none', 'none', 'none', 'none', 'block']);
    assert.deepEqual([await css('#md-preview-pane', 'padding'), await css('#md-split', 'border-style'), await css('body', 'overflow')],
      ['0px', 'none', 'visible']);
  } finally {
    await page.emulateMedia({ media: 'screen' });
  }
});
