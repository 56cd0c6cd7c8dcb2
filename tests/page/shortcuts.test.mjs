// File shortcuts: Ctrl+S, Ctrl+Shift+S, Ctrl+O, Ctrl+N and Ctrl+P run the active view's file buttons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(() => browser.close());

// A stand-in host that records every command and cancels every dialog; each view starts with one document
// bound to a file, so that 保存 writes at once and 另存为 asks. Ctrl with a letter is noted before anyone
// handles it, so that whether its default was prevented can be read once it has been handled.
function setUp() {
  window.__calls = [];
  Object.defineProperty(window, '__HOST__', { value: Object.freeze({
    invoke(cmd, args) {
      window.__calls.push(cmd);
      // The bound files are there, as the host's stat_file answers.
      return Promise.resolve(cmd === 'take_start_files' ? [] : cmd === 'stat_file' ? { mtimeMs: 1, size: 1 } : null);
    },
  }) });
  const updated = Date.now();
  localStorage.setItem('qorn_md_docs_v1', JSON.stringify(
    [{ id: 'm1', name: '周报', content: '# 周报\n', filePath: '/home/u/周报.md', updated }]));
  localStorage.setItem('qorn_html_docs_v1', JSON.stringify(
    [{ id: 'h1', title: '主页', content: '<p>主页</p>', css: '', bodyClass: '', filePath: '/home/u/主页.html', updated }]));
  window.__keys = [];
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey && e.key.length === 1) window.__keys.push(e);
  }, true);
}

const VIEWS = {
  md: { tab: '#tab-md', focus: '#md-editor', list: '#doc-items li', ext: 'md' },
  html: { tab: '#tab-html', focus: '#html-editor', list: '#html-doc-items li', ext: 'html' },
};

// What a shortcut or a button changed: host commands since the start, documents in the list, the title
// field, and whether the export dialog is up.
function effect(page, view) {
  return page.evaluate(([list, title]) => ({
    calls: window.__calls.filter((cmd) => cmd !== 'take_start_files'),
    docs: document.querySelectorAll(list).length,
    title: document.querySelector(title).value,
    exportShown: !!document.querySelector('#ex-overlay:not(.hidden)'),
  }), [VIEWS[view].list, view === 'md' ? '#doc-title' : '#html-title']);
}

// Waits until the effect is the expected one; a wrong effect fails with the last one seen.
async function expectEffect(page, view, expected, label) {
  let seen;
  for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
    seen = await effect(page, view);
    if (JSON.stringify(seen) === JSON.stringify(expected)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual(seen, expected, label);
}

async function openView(view) {
  const opened = await browser.openPage('index.html', { init: setUp });
  const { page } = opened;
  await page.waitForSelector(`${VIEWS[view].list}.active`, { state: 'attached' });
  await page.click(VIEWS[view].tab);
  await page.focus(VIEWS[view].focus);
  return opened;
}

const IDLE = { md: { calls: [], docs: 1, title: '周报', exportShown: false },
  html: { calls: [], docs: 1, title: '主页', exportShown: false } };
const ROWS = [
  { name: '保存 overwrites the bound file', keys: 'Control+S', button: { md: '#btn-save-md', html: '#btn-save-html' },
    change: () => ({ calls: ['stat_file', 'save_text_file'] }) },
  { name: '另存为 asks for a new file', keys: 'Control+Shift+S', button: { md: '#btn-saveas-md', html: '#btn-saveas-html' },
    change: () => ({ calls: ['dialog_save'] }) },
  { name: '打开 shows the open dialog', keys: 'Control+O', button: { md: '#btn-import-md', html: '#btn-html-import' },
    change: () => ({ calls: ['dialog_open'] }) },
  { name: '新建 adds a document', keys: 'Control+N', button: { md: '#btn-new-doc', html: '#btn-html-new-doc' },
    change: (view) => ({ docs: 2, title: view === 'md' ? '未命名文档' : '未命名网页' }) },
  { name: '导出 PDF opens the export dialog', keys: 'Control+P', button: { md: '#btn-print-pdf', html: '#btn-html-print' },
    change: () => ({ exportShown: true }) },
];

for (const view of Object.keys(VIEWS)) {
  for (const row of ROWS) {
    test(`${view} view: ${row.keys} does what its button does: ${row.name}`, async () => {
      const expected = { ...IDLE[view], ...row.change(view) };
      const byKey = await openView(view);
      await expectEffect(byKey.page, view, IDLE[view], 'before the key');
      await byKey.page.keyboard.press(row.keys);
      await expectEffect(byKey.page, view, expected, `${row.keys} in the ${view} view`);
      assert.deepEqual(await byKey.page.evaluate(() => window.__keys.map((e) => e.defaultPrevented)), [true], 'the default is prevented');
      assert.deepEqual(byKey.errors, []);
      await byKey.context.close();

      const byButton = await openView(view);
      await byButton.page.click(row.button[view]);
      await expectEffect(byButton.page, view, expected, `the button ${row.button[view]}`);
      await byButton.context.close();
    });
  }
}

// Each opens a dialog over the given view; every shortcut then does nothing but keep the browser's default away.
const DIALOGS = [
  { name: 'an in-page alert', view: 'md', open: () => { UI.alert('提示'); }, shown: '.ui-overlay' },
  { name: 'an in-page prompt with its field focused', view: 'html', open: () => { UI.prompt('链接地址', 'https://'); },
    shown: '.ui-overlay .ui-input:focus' },
  { name: 'the mode chooser', view: 'html',
    open: () => { HTMLEditor.chooseMdMode('<div style="display:flex;gap:8px"><div><b>甲</b>一</div><div><b>乙</b>二</div></div>', ''); },
    shown: '.ui-overlay .ui-btn.primary' },
  { name: 'the export dialog', view: 'md', open: () => { document.getElementById('btn-print-pdf').click(); },
    shown: '#ex-overlay:not(.hidden)' },
  { name: 'the support dialog', view: 'md', open: () => { document.getElementById('btn-support').click(); },
    shown: '#support-root:not(.hidden)' },
];

for (const dialog of DIALOGS) {
  test(`with ${dialog.name} open no shortcut does anything`, async () => {
    const { page, errors } = await openView(dialog.view);
    await page.evaluate(dialog.open);
    await page.waitForSelector(dialog.shown);
    for (const row of ROWS) await page.keyboard.press(row.keys);
    assert.ok(await page.$(dialog.shown), 'the dialog is still open');
    // Once the dialog is gone, Ctrl+N adds exactly one document: the keys before it did nothing.
    await page.keyboard.press('Escape');
    await page.waitForSelector(dialog.shown, { state: 'detached' });
    await page.waitForSelector('.ui-overlay, #ex-overlay:not(.hidden), #support-root:not(.hidden)', { state: 'detached' });
    await page.keyboard.press('Control+N');
    await expectEffect(page, dialog.view,
      { ...IDLE[dialog.view], ...ROWS[3].change(dialog.view) }, dialog.name);
    assert.deepEqual(await page.evaluate(() => window.__keys.map((e) => e.defaultPrevented)), [...ROWS, 'Control+N'].map(() => true));
    assert.deepEqual(errors, []);
    await page.context().close();
  });
}

test('in the browser 打开 by key opens the view\'s file input', async () => {
  for (const [view, input] of [['md', 'md-file'], ['html', 'html-file']]) {
    const { page, context } = await browser.openPage('index.html');
    // Watched before anything else: the browser hands choosers to the test only once it has been told to, which
    // takes a round trip a single key press can overtake.
    const chooser = page.waitForEvent('filechooser');
    await page.waitForSelector(`${VIEWS[view].list}.active`, { state: 'attached' });
    await page.click(VIEWS[view].tab);
    await page.focus(VIEWS[view].focus);
    await page.keyboard.press('Control+O');
    assert.equal(await (await chooser).element().getAttribute('id'), input, view);
    await context.close();
  }
});

test('the tooltip of each file button names its shortcut in one form', async () => {
  const { page, context } = await browser.openPage('index.html');
  await page.waitForSelector('#html-saved-to:not(:empty)', { state: 'attached' });
  const PDF = '先预览分页效果，再导出 PDF；可只挑其中几页导出（图片版一键下载 / 矢量版可搜索）';
  // The save buttons' tooltips also say where the shown document is saved; these documents are unbound.
  const UNBOUND = '还没有对应文件：首次保存会弹出对话框选位置，之后直接覆盖';
  const TITLES = [
    ['btn-new-doc', '新建文档（Ctrl+N）'],
    ['btn-import-md', '打开 .md（Ctrl+O）'],
    ['btn-print-pdf', `导出 PDF（Ctrl+P）\n${PDF}`],
    ['btn-save-md', `保存（Ctrl+S）\n${UNBOUND}`],
    ['btn-saveas-md', '另存为（Ctrl+Shift+S）\n另存为新文件'],
    ['btn-html-new-doc', '新建文档（Ctrl+N）'],
    ['btn-html-import', '打开 .html（Ctrl+O）'],
    ['btn-html-print', `导出 PDF（Ctrl+P）\n${PDF}`],
    ['btn-save-html', `保存（Ctrl+S）\n${UNBOUND}`],
    ['btn-saveas-html', '另存为（Ctrl+Shift+S）\n另存为新文件'],
  ];
  for (const [id, title] of TITLES) {
    const seen = await page.evaluate((i) => {
      const button = document.getElementById(i);
      return { title: button.title, label: button.textContent.replace(/^＋\s*/, '').trim() };
    }, id);
    assert.equal(seen.title, title, id);
    // The first line is the button's own label with the keys.
    assert.equal(seen.title.split('\n')[0].replace(/（Ctrl\+[A-Z+a-z]+）$/, ''), seen.label, id);
  }
  await context.close();
});
