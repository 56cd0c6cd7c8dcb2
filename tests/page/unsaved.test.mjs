// Edits not yet in a bound file: the mark in the list and the saved-to label, and the question before the window closes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { setText } from './md-helpers.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(() => browser.close());

// A stand-in host that answers from window.__answers (a queue per command) and records every call; the libraries
// are seeded at the first load only, so a reload reads what the page stored.
function standInHost(seed) {
  window.__calls = [];
  window.__answers = {};
  Object.defineProperty(window, '__HOST__', { value: Object.freeze({
    invoke(cmd, args) {
      window.__calls.push([cmd, args]);
      const queued = window.__answers[cmd] || [];
      // The bound files are there, as the host's stat_file answers, unless a test says otherwise.
      const next = queued.length || cmd !== 'stat_file' ? queued.shift() : { mtimeMs: 1, size: 1 };
      if (next && next.error) return Promise.reject(new Error(next.error));
      return Promise.resolve(next === undefined ? null : next);
    },
  }) });
  for (const [key, records] of Object.entries(seed)) {
    if (localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify(records));
  }
}

const SEED = {
  qorn_md_docs_v1: [
    { id: 'm1', name: '周报', content: '# 周报\n', filePath: '/home/u/周报.md', updated: 1 },
    { id: 'm2', name: '草稿', content: '草稿\n', filePath: '', updated: 1 },
  ],
  qorn_html_docs_v1: [
    { id: 'h1', title: '主页', content: '<p>主页</p>', css: '', bodyClass: '', filePath: '/home/u/主页.html', updated: 1 },
    { id: 'h2', title: '便签', content: '<p>便签</p>', css: '', bodyClass: '', filePath: '', updated: 1 },
  ],
};

// One row per view: how to show it, edit the shown document, pick a document and save it.
const VIEWS = [
  {
    name: 'Markdown',
    key: 'qorn_md_docs_v1',
    tab: 'md',
    list: '#doc-items',
    label: '#md-saved-to',
    save: '#btn-save-md',
    bound: '已关联 周报.md',
    edit: (page, text) => setText(page, text),
  },
  {
    name: 'HTML',
    key: 'qorn_html_docs_v1',
    tab: 'html',
    list: '#html-doc-items',
    label: '#html-saved-to',
    save: '#btn-save-html',
    bound: '已关联 主页.html',
    edit: (page, text) => page.evaluate((t) => {
      const editor = document.getElementById('html-editor');
      editor.innerHTML = '<p>' + t + '</p>';
      editor.dispatchEvent(new Event('input', { bubbles: true }));
    }, text),
  },
];

async function openWorkbench() {
  const opened = await browser.openPage('index.html', { init: standInHost, initArg: SEED, hostDownloads: '/home/u/下载' });
  await opened.page.waitForSelector('#doc-items li');
  await opened.page.waitForSelector('#html-doc-items li', { state: 'attached' });
  return opened;
}

async function showView(page, view) {
  await page.click(`.tab[data-view="${view.tab}"]`);
}

// The list as the user reads it: each name with its mark and the mark's tooltip.
const listed = (page, view) => page.$$eval(`${view.list} li`, (items) => items.map((li) => {
  const mark = li.querySelector('.unsaved-mark');
  return mark ? `${li.textContent} [${mark.title}]` : li.textContent;
}));
const label = (page, view) => page.textContent(view.label);
const storedFlags = (page, view) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)).map((r) => !!r.modified), view.key);

async function clickSave(page, view) {
  await page.evaluate(() => { window.__calls = []; });
  await page.click(view.save);
}

// Answers the topmost dialog and gives its text.
async function closeAlert(page) {
  await page.waitForSelector('.ui-overlay');
  return page.evaluate(() => {
    const overlays = document.querySelectorAll('.ui-overlay');
    const top = overlays[overlays.length - 1];
    const text = top.querySelector('.ui-msg').textContent;
    top.querySelector('.ui-btn').click();
    return text;
  });
}

for (const view of VIEWS) {
  test(`${view.name}: an edit of a bound document marks it until a save writes its file, across a reload`, async () => {
    const { page, context, errors } = await openWorkbench();
    await showView(page, view);
    const [first, second] = await listed(page, view);
    assert.equal(await label(page, view), view.bound);

    await view.edit(page, '改过的内容');
    assert.deepEqual(await listed(page, view), [`●${first} [有未保存到文件的修改]`, second]);
    assert.equal(await label(page, view), `${view.bound} · 未保存`);
    assert.deepEqual(await storedFlags(page, view), [true, false]);

    await page.reload();
    await page.waitForSelector(`${view.list} li.unsaved`, { state: 'attached' });
    await showView(page, view);
    assert.equal(await label(page, view), `${view.bound} · 未保存`);

    await page.evaluate(() => { window.__answers.save_text_file = [{ error: 'Permission denied (os error 13)' }]; });
    await clickSave(page, view);
    assert.match(await closeAlert(page), /^保存失败：/);
    assert.deepEqual(await listed(page, view), [`●${first} [有未保存到文件的修改]`, second]);
    assert.equal(await label(page, view), view.bound.replace('已关联 ', '保存失败 · '));

    await clickSave(page, view);
    await page.waitForFunction((sel) => !document.querySelector(`${sel} li.unsaved`), view.list);
    assert.deepEqual(await listed(page, view), [first, second]);
    assert.equal(await label(page, view), view.bound);
    assert.deepEqual(await storedFlags(page, view), [false, false]);
    const written = await page.evaluate(() => window.__calls.filter(([cmd]) => cmd === 'save_text_file')[0][1].contents);
    assert.ok(written.includes('改过的内容'), 'the file gets the edited text');
    assert.ok(!/modified|未保存/.test(written), 'the mark never reaches the file');

    await page.click(`${view.list} li:nth-child(2)`);
    await view.edit(page, '不关联的文档');
    assert.deepEqual(await listed(page, view), [first, second], 'an unbound document carries no mark');
    assert.equal(await label(page, view), '未保存到文件');
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// Marks both bound documents, then asks as the host does when the window's close button is pressed.
async function askToClose(page) {
  for (const view of VIEWS) {
    await showView(page, view);
    await view.edit(page, `${view.name} 新内容`);
  }
  await page.evaluate(() => { window.__calls = []; });
  assert.equal(await page.evaluate(() => App.requestClose()), true);
  return page.textContent('.ui-overlay .ui-msg');
}
const commands = (page) => page.evaluate(() => window.__calls.map(([cmd, args]) => [cmd, args.path || null]));
const waitForCalls = (page, count) => page.waitForFunction((n) => window.__calls.length >= n, count);

const CHOICES = [
  {
    name: '全部保存 writes each marked document to its file, then closes',
    press: (page) => page.click('.ui-overlay .ui-btn:has-text("全部保存")'),
    calls: [['stat_file', '/home/u/周报.md'], ['save_text_file', '/home/u/周报.md'], ['stat_file', '/home/u/主页.html'],
      ['save_text_file', '/home/u/主页.html'], ['close_window', null]],
  },
  {
    name: 'Enter is 全部保存',
    press: (page) => page.keyboard.press('Enter'),
    calls: [['stat_file', '/home/u/周报.md'], ['save_text_file', '/home/u/周报.md'], ['stat_file', '/home/u/主页.html'],
      ['save_text_file', '/home/u/主页.html'], ['close_window', null]],
  },
  {
    name: '不保存 closes without writing',
    press: (page) => page.click('.ui-overlay .ui-btn:has-text("不保存")'),
    calls: [['close_window', null]],
  },
  { name: '取消 keeps the window', press: (page) => page.click('.ui-overlay .ui-btn:has-text("取消")'), calls: [] },
  { name: 'Escape is 取消', press: (page) => page.keyboard.press('Escape'), calls: [] },
];

for (const choice of CHOICES) {
  test(`closing with marked documents: ${choice.name}`, async () => {
    const { page, context, errors } = await openWorkbench();
    const message = await askToClose(page);
    assert.equal(message, '这些文档有未保存到文件的修改：\n· 周报（周报.md）\n· 主页（主页.html）\n\n关闭前要保存它们吗？');
    assert.deepEqual(await page.$$eval('.ui-overlay .ui-btn', (b) => b.map((x) => x.textContent)), ['取消', '不保存', '全部保存']);
    await choice.press(page);
    await page.waitForSelector('.ui-overlay', { state: 'detached' });
    if (choice.calls.length) await waitForCalls(page, choice.calls.length);
    assert.deepEqual(await commands(page), choice.calls);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('closing: a failed save keeps the window and names the document; without marks it closes at once', async () => {
  const { page, context } = await openWorkbench();
  await askToClose(page);
  await page.evaluate(() => { window.__answers.save_text_file = [null, { error: 'Disk full (os error 28)' }]; });
  await page.click('.ui-overlay .ui-btn:has-text("全部保存")');
  assert.equal(await closeAlert(page), '这些文档没能保存到文件，窗口没有关闭：\n主页（主页.html）');
  assert.match(await closeAlert(page), /^保存失败：\/home\/u\/主页.html\n原因：Disk full \(os error 28\)/);
  assert.deepEqual(await commands(page), [['stat_file', '/home/u/周报.md'], ['save_text_file', '/home/u/周报.md'],
    ['stat_file', '/home/u/主页.html'], ['save_text_file', '/home/u/主页.html']]);

  // Asked again, only the page still marked is listed; once it is written nothing is left to ask about.
  await page.evaluate(() => { window.__calls = []; App.requestClose(); });
  assert.equal(await page.textContent('.ui-overlay .ui-msg'),
    '这些文档有未保存到文件的修改：\n· 主页（主页.html）\n\n关闭前要保存它们吗？');
  await page.click('.ui-overlay .ui-btn:has-text("全部保存")');
  await waitForCalls(page, 2);
  assert.deepEqual(await commands(page), [['stat_file', '/home/u/主页.html'], ['save_text_file', '/home/u/主页.html'],
    ['close_window', null]]);
  await page.evaluate(() => { window.__calls = []; App.requestClose(); });
  await waitForCalls(page, 1);
  assert.deepEqual(await commands(page), [['close_window', null]]);
  assert.equal(await page.$('.ui-overlay'), null);
  await context.close();
});

test('in a plain browser the page holds the unload only while a bound document is marked', async () => {
  const { page, context } = await browser.openPage('index.html', {
    init: (seed) => {
      for (const [key, records] of Object.entries(seed)) {
        if (localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify(records));
      }
    },
    initArg: SEED,
  });
  await page.waitForSelector('#doc-items li');
  const held = () => page.evaluate(() => {
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(await held(), false);
  await VIEWS[0].edit(page, '改了');
  assert.equal(await held(), true);
  await context.close();
});
