// Markdown view, document library: first start, list and title, count, delete, timers, start-up clean-up, storage mends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { KEY, seedLibrary, openView, setText, editorText, stored } from './md-helpers.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(() => browser.close());

const listTexts = (page) => page.locator('#doc-items li').allTextContents();
const doc = (id, name, content, extra = {}) => ({ id, name, content, filePath: '', updated: 1, ...extra });

test('first start: one default document, current, unbound, stored, and no script error', async () => {
  const { page, errors } = await openView(browser);
  assert.deepEqual(await listTexts(page), ['未命名文档']);
  assert.equal(await page.inputValue('#doc-title'), '未命名文档');
  assert.equal(await editorText(page), '# 未命名文档\n\n开始写…\n');
  assert.equal(await page.locator('#md-preview h1').textContent(), '未命名文档');
  assert.equal(await page.textContent('#md-saved-to'), '未保存到文件');
  assert.equal(await page.textContent('#md-count'), '8 字 / 14 字符');
  const lib = await stored(page);
  assert.equal(lib.length, 1);
  assert.match(lib[0].id, /^d\d{13}\d{1,3}$/);
  assert.deepEqual([lib[0].name, lib[0].content, lib[0].filePath], ['未命名文档', '# 未命名文档\n\n开始写…\n', '']);
  assert.equal(await page.locator('#doc-items li.active').count(), 1);
  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
});

test('count of words and characters', async () => {
  const { page } = await openView(browser);
  const cases = [
    ['Hello 世界 123', '3 字 / 12 字符'],
    ['   ', '0 字 / 3 字符'],
    ["don't", '2 字 / 5 字符'],
    ['α β ㄅ 123 ！', '0 字 / 11 字符'],
    // Each text is an edit of the one before: words joined, split and grown at either end of a run.
    ['ab cd', '2 字 / 5 字符'],
    ['abcd', '1 字 / 4 字符'],
    ['ab世cd', '3 字 / 5 字符'],
    ['xab世cd ef', '4 字 / 9 字符'],
    ['xab世cdz ef', '4 字 / 10 字符'],
    ['', ''],
  ];
  for (const [text, want] of cases) {
    await setText(page, text);
    assert.equal(await page.textContent('#md-count'), want, JSON.stringify(text));
  }
});

test('empty text and empty name from other modules get the defaults', async () => {
  const { page } = await openView(browser);
  await page.evaluate(() => MD.loadExternal('', ''));
  assert.equal(await editorText(page), '# 未命名文档\n\n开始写…\n');
  await page.evaluate(() => MD.loadExternal('笔记', '正文'));
  assert.deepEqual(await listTexts(page), ['笔记', '未命名文档', '未命名文档']);
  assert.equal(await page.inputValue('#doc-title'), '笔记');
  assert.equal(await page.locator('#doc-items li.active').textContent(), '笔记');
});

test('a cleared title keeps the name empty; the list and the delete question say 未命名文档', async () => {
  const { page } = await openView(browser);
  await page.fill('#doc-title', '');
  await page.waitForTimeout(450);
  assert.deepEqual(await listTexts(page), ['未命名文档']);
  assert.equal(await page.inputValue('#doc-title'), '');
  assert.equal((await stored(page))[0].name, '');
  await page.click('#btn-del-doc');
  assert.equal(await page.textContent('.ui-msg'), '确定删除「未命名文档」？此操作不可恢复。');
  await page.getByRole('button', { name: '取消', exact: true }).click();
  assert.deepEqual(await listTexts(page), ['未命名文档']);
});

test('switching documents keeps what was typed and shows the clicked one', async () => {
  const { page } = await openView(browser, {
    init: seedLibrary, initArg: { key: KEY, value: [doc('d1', '甲', 'A'), doc('d2', '乙', 'B')] },
  });
  await setText(page, 'A 改过');
  await page.locator('#doc-items li', { hasText: '乙' }).click();
  assert.equal(await editorText(page), 'B');
  assert.equal(await page.locator('#doc-items li.active').textContent(), '乙');
  assert.equal((await stored(page))[0].content, 'A 改过');
});

test('delete down to the empty state, then 新建 makes a default document', async () => {
  const { page } = await openView(browser);
  await page.click('#btn-del-doc');
  await page.click('.ui-btn.danger');
  await page.waitForSelector('#toast:not(.hidden)');
  assert.equal(await page.textContent('#toast'), '已删除');
  assert.deepEqual(await listTexts(page), []);
  assert.equal(await page.innerHTML('#md-preview'), '<p style="color:#6B7280">左侧新建或选择一个文档</p>');
  assert.deepEqual([await page.inputValue('#doc-title'), await editorText(page), await page.textContent('#md-count')], ['', '', '']);
  assert.ok(await page.locator('#md-saved-to').evaluate((el) => el.classList.contains('hidden') && el.textContent === ''));
  assert.deepEqual(await stored(page), []);

  await page.click('#btn-new-doc');
  assert.deepEqual(await listTexts(page), ['未命名文档']);
  assert.equal(await editorText(page), '# 未命名文档\n\n开始写…\n');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'doc-title');
});

test('text typed with no document open is kept as a new document', async () => {
  const { page } = await openView(browser);
  await page.click('#btn-del-doc');
  await page.click('.ui-btn.danger');
  await page.waitForSelector('#toast:not(.hidden)');
  await page.click('#md-editor');
  await page.keyboard.type('别丢了');
  await page.waitForTimeout(350);
  assert.deepEqual((await stored(page)).map((d) => [d.name, d.content]), [['未命名文档', '别丢了']]);
  assert.deepEqual(await listTexts(page), ['未命名文档']);
});

test('the title timer and the body timer do not cancel each other', async () => {
  const { page } = await openView(browser);
  // Title first, then typing within 400 ms: the list still shows the new title.
  await page.fill('#doc-title', '新标题');
  await page.click('#md-editor');
  await page.keyboard.type('甲');
  await page.waitForTimeout(500);
  assert.deepEqual(await listTexts(page), ['新标题']);
  assert.equal((await stored(page))[0].name, '新标题');
  // Typing first, then a title edit within 300 ms: the typed text is still stored.
  await page.keyboard.press('End');
  await page.keyboard.type('乙');
  await page.fill('#doc-title', '又改了');
  await page.waitForTimeout(500);
  const lib = await stored(page);
  assert.ok(lib[0].content.endsWith('乙'), lib[0].content);
  assert.equal(lib[0].name, '又改了');
});

test('a new message replaces the shown one and gets a full 1.8 s', async () => {
  const { page } = await openView(browser);
  await page.clock.install();
  const shown = () => page.evaluate(() => {
    const t = document.getElementById('toast');
    return t.classList.contains('hidden') ? null : t.textContent;
  });
  await page.evaluate(() => MD.toast('第一条'));
  await page.clock.runFor(1000);
  assert.equal(await shown(), '第一条');
  await page.evaluate(() => MD.toast('第二条'));
  await page.clock.runFor(1700);
  assert.equal(await shown(), '第二条');
  await page.clock.runFor(150);
  assert.equal(await shown(), null);
});

test('the saved-to label and the save tooltip in their three cases', async () => {
  const { page } = await openView(browser, {
    init: seedLibrary,
    initArg: { key: KEY, value: [doc('d1', '甲', 'A', { filePath: '/home/u/笔记.md' }), doc('d2', '乙', 'B')] },
  });
  const label = () => page.evaluate(() => {
    const l = document.getElementById('md-saved-to');
    return [l.textContent, l.title, l.classList.contains('bound'), document.getElementById('btn-save-md').title];
  });
  assert.deepEqual(await label(), [
    '已关联 笔记.md',
    '这份文档已关联磁盘上的文件：\n/home/u/笔记.md\n\n点【保存】直接覆盖它（不再弹框）。',
    true,
    '保存（Ctrl+S）\n直接覆盖：/home/u/笔记.md',
  ]);
  await page.locator('#doc-items li', { hasText: '乙' }).click();
  assert.deepEqual(await label(), [
    '未保存到文件',
    '这份文档还没有对应的磁盘文件。\n点【保存】会弹出对话框让你选一次位置，选定之后就不再弹了。',
    false,
    '保存（Ctrl+S）\n还没有对应文件：首次保存会弹出对话框选位置，之后直接覆盖',
  ]);
});

test('start-up drops the old welcome document and nothing else', async () => {
  const lib = [
    doc('d1', '我的', '欢迎使用Ostrelay 是我写的一句话'),
    doc('d2', '欢迎使用Ostrelay', '旧的欢迎文档'),
    doc('d3', '', '#  欢迎使用Ostrelay\n旧的欢迎文档'),
  ];
  const { page } = await openView(browser, { init: seedLibrary, initArg: { key: KEY, value: lib } });
  assert.deepEqual(await listTexts(page), ['我的']);
  assert.deepEqual((await stored(page)).map((d) => d.id), ['d1']);
  assert.equal(await editorText(page), '欢迎使用Ostrelay 是我写的一句话');
});

test('an unreadable library is backed up, reported, and the view starts afresh', async () => {
  for (const value of ['{not json', '{"docs":[]}', '[1,2]']) {
    const { page, context } = await browser.openPage('index.html', { init: seedLibrary, initArg: { key: KEY, value } });
    await page.waitForSelector('.ui-overlay');
    const backups = await page.evaluate((key) => Object.keys(localStorage)
      .filter((k) => k.startsWith(key + '_backup_')).map((k) => localStorage.getItem(k)), KEY);
    assert.deepEqual(backups, [value], value);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#doc-items li');
    assert.deepEqual(await listTexts(page), ['未命名文档'], value);
    await context.close();
  }
});

test('new ids never repeat one in the library', async () => {
  const { page } = await openView(browser);
  await page.evaluate(() => {
    const draws = [0.5, 0.5, 0.5, 0.7];
    Date.now = () => 1700000000000;
    Math.random = () => draws.shift();
    MD.loadExternal('一', 'a');
    MD.loadExternal('二', 'b');
  });
  await page.waitForTimeout(100);
  const ids = (await stored(page)).map((d) => d.id);
  assert.deepEqual(ids.slice(0, 2), ['d1700000000000700', 'd1700000000000500']);
});

test('a text handed over while a store is pending keeps the typing of the outgoing document', async () => {
  const { page } = await openView(browser);
  await page.click('#md-editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('刚打的字');
  await page.evaluate(() => MD.loadExternal('拖进来的', '# 新'));
  await page.waitForTimeout(350);
  const lib = await stored(page);
  assert.deepEqual(lib.map((d) => d.name), ['拖进来的', '未命名文档']);
  assert.ok(lib[1].content.endsWith('刚打的字'));
  assert.equal(lib[0].content, '# 新');
});

test('typing right before the page goes away is stored', async () => {
  const { page } = await openView(browser);
  await page.click('#md-editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('最后一句');
  await page.reload();
  await page.waitForSelector('#doc-items li');
  assert.ok((await editorText(page)).endsWith('最后一句'));
});

test('a library larger than local storage survives a restart and the user is told once', async () => {
  const { page } = await openView(browser);
  // Another key fills all but about 100 000 characters of the origin's local storage, as a big imported page does.
  const filler = await page.evaluate(() => {
    const fits = (n) => {
      try {
        localStorage.setItem('other_v1', 'x'.repeat(n));
        return true;
      } catch (e) {
        return false;
      }
    };
    let lo = 0;
    let hi = 1 << 20;
    while (fits(hi)) hi *= 2;
    while (hi - lo > 1000) {
      const mid = (lo + hi) >> 1;
      if (fits(mid)) lo = mid; else hi = mid;
    }
    localStorage.setItem('other_v1', 'x'.repeat(lo - 100000));
    return lo - 100000;
  });
  await page.evaluate(() => MD.loadExternal('大文档', '长'.repeat(200000)));
  await page.waitForSelector('.ui-overlay');
  await page.keyboard.press('Enter');
  await page.evaluate(() => MD.loadExternal('第二份', '也在'));
  // A load of the library waits behind the stores queued before it, so the second store has ended here.
  const names = await page.evaluate(() => FileSaver.library('qorn_md_docs_v1').load().then((l) => l.map((d) => d.name)));
  assert.ok(names.includes('第二份'));
  assert.equal(await page.locator('.ui-overlay').count(), 0, 'told once per page life');
  await page.reload();
  await page.waitForSelector('#doc-items li');
  assert.deepEqual(await listTexts(page), ['第二份', '大文档', '未命名文档']);
  await page.locator('#doc-items li', { hasText: '大文档' }).click();
  assert.equal((await editorText(page)).length, 200000);
  assert.equal(await page.evaluate(() => localStorage.getItem('other_v1').length), filler);
});

test('stored records with missing fields or a repeated id are made whole', async () => {
  const lib = [{ id: 'd1', name: '甲' }, { id: 'd1', name: '乙', content: 5 }, { name: null, content: 'c' }];
  const { page } = await openView(browser, { init: seedLibrary, initArg: { key: KEY, value: lib } });
  assert.deepEqual(await listTexts(page), ['甲', '乙', '未命名文档']);
  assert.equal(await editorText(page), '');
  await page.locator('#doc-items li', { hasText: '乙' }).click();
  assert.equal(await editorText(page), '5');
  const docs = await stored(page);
  assert.equal(new Set(docs.map((d) => d.id)).size, 3);
  assert.deepEqual(docs.map((d) => [d.name, d.content, d.filePath]), [['甲', '', ''], ['乙', '5', ''], ['', 'c', '']]);
});
