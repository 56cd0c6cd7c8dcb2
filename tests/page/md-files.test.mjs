// Markdown view, files: save and save as with binding, open and import, HTML export, PDF export and the hand-over.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, watchGainedElements } from './harness.mjs';
import { openView, editorText, stored } from './md-helpers.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(() => browser.close());

// A stand-in host: answers from window.__answers (a queue per command) and records every call. As the host does, it
// answers a stamped read with the stamp beside the content, and stat_file with a stamp unless told otherwise.
function standInHost() {
  window.__calls = [];
  window.__answers = {};
  const STAMP = { mtimeMs: 1, size: 1 };
  Object.defineProperty(window, '__HOST__', { value: Object.freeze({
    invoke(cmd, args) {
      if (cmd === 'take_start_files') window.__startAsked = true;
      window.__calls.push([cmd, args]);
      const queued = window.__answers[cmd] || [];
      const next = queued.length || cmd !== 'stat_file' ? queued.shift() : STAMP;
      if (next instanceof Error || (next && next.error)) return Promise.reject(new Error(next.error || next.message));
      if (args && args.stamped && typeof next === 'string') return Promise.resolve({ content: next, ...STAMP });
      return Promise.resolve(next === undefined ? null : next);
    },
  }) });
}

// Calls are counted from here on, once the page has made its start-up call for command-line files.
async function answer(page, answers) {
  await page.waitForFunction(() => window.__startAsked);
  await page.evaluate((a) => { Object.assign(window.__answers, a); window.__calls = []; }, answers);
}
// The host answers a read with the file's bytes in Base64.
const b64 = (bytes) => Buffer.from(bytes).toString('base64');
// "# 中文" in GBK: not UTF-8, read as GB18030.
const GBK_TEXT = [0x23, 0x20, 0xD6, 0xD0, 0xCE, 0xC4];
const calls = (page) => page.evaluate(() => window.__calls.map(([cmd, args]) => [cmd, args.path || (args.options && args.options.defaultPath) || null]));
const toastText = (page) => page.waitForSelector('#toast:not(.hidden)').then(() => page.textContent('#toast'));
const label = (page) => page.textContent('#md-saved-to');
async function clearToast(page) {
  await page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
}

test('in the host: first 保存 asks once and binds, the next overwrites, 另存为 rebinds or keeps on cancel', async () => {
  const { page } = await openView(browser, { init: standInHost });
  await page.fill('#doc-title', '周报');
  const steps = [
    { click: '#btn-save-md', answers: { dialog_save: ['/home/u/周报.md'] },
      calls: [['dialog_save', '周报.md'], ['save_text_file', '/home/u/周报.md']],
      toast: '已保存：周报.md（下次点【保存】直接覆盖）', label: '已关联 周报.md' },
    { click: '#btn-save-md', answers: {},
      calls: [['stat_file', '/home/u/周报.md'], ['save_text_file', '/home/u/周报.md']], toast: '已覆盖：周报.md',
      label: '已关联 周报.md' },
    { click: '#btn-saveas-md', answers: { dialog_save: [null] },
      calls: [['dialog_save', '周报.md']], toast: null, label: '已关联 周报.md' },
    { click: '#btn-saveas-md', answers: { dialog_save: ['/home/u/新.md'] },
      calls: [['dialog_save', '周报.md'], ['save_text_file', '/home/u/新.md']],
      toast: '已保存：新.md（下次点【保存】直接覆盖）', label: '已关联 新.md' },
  ];
  for (const step of steps) {
    await clearToast(page);
    await answer(page, step.answers);
    await page.click(step.click);
    if (step.toast) assert.equal(await toastText(page), step.toast);
    else await page.waitForTimeout(200);
    assert.deepEqual(await calls(page), step.calls, step.click);
    assert.equal(await label(page), step.label);
  }
  const written = await page.evaluate(() => window.__calls[1][1].contents);
  assert.equal(written, await editorText(page));
  assert.equal((await stored(page))[0].filePath, '/home/u/新.md');
});

test('in the host: a failed write is named in an alert with the fallback download, and the label tells the truth', async () => {
  const { page } = await openView(browser, { init: standInHost, hostDownloads: '/home/u/下载' });
  const alertText = () => page.waitForSelector('.ui-overlay .ui-msg').then((m) => m.textContent());
  const dismiss = () => page.click('.ui-overlay .ui-btn');
  await answer(page, { dialog_save: ['/home/u/a.md'], save_text_file: [{ error: '磁盘已满' }] });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-md')]);
  assert.equal(download.suggestedFilename(), '未命名文档.md');
  assert.equal(await alertText(), '保存失败：/home/u/a.md\n原因：磁盘已满\n\n内容没有丢：已改为备用下载，存成了\n/home/u/下载/未命名文档.md');
  await dismiss();
  assert.equal(await label(page), '未保存到文件');

  // Bound now, the file turns read-only: the label says the save failed until one succeeds again.
  await answer(page, { dialog_save: ['/home/u/a.md'] });
  await page.click('#btn-saveas-md');
  await page.waitForFunction(() => document.getElementById('md-saved-to').textContent === '已关联 a.md');
  await answer(page, { save_text_file: [{ error: 'Permission denied (os error 13)' }] });
  await page.click('#btn-save-md');
  assert.equal(await alertText(), '保存失败：/home/u/a.md\n原因：Permission denied (os error 13)\n\n内容没有丢：已改为备用下载，存成了\n/home/u/下载/a.md');
  await dismiss();
  assert.equal(await label(page), '保存失败 · a.md');
  assert.equal(await page.getAttribute('#md-saved-to', 'class'), 'saved-to failed');
  assert.equal((await stored(page))[0].filePath, '/home/u/a.md');
  await clearToast(page);
  await answer(page, { save_text_file: [null] });
  await page.click('#btn-save-md');
  assert.equal(await toastText(page), '已覆盖：a.md');
  assert.equal(await label(page), '已关联 a.md');
});

test('in a browser: 保存 and 另存为 download the title with .md and bind nothing', async () => {
  const { page } = await openView(browser);
  await page.fill('#doc-title', '');
  for (const id of ['#btn-save-md', '#btn-saveas-md']) {
    await clearToast(page);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(id)]);
    assert.equal(download.suggestedFilename(), '文档.md');
    assert.equal(await toastText(page), '已下载 文档.md');
    assert.equal(await label(page), '未保存到文件');
  }
});

test('in the host: opening three files makes three bound documents, the last one current; GBK text is decoded', async () => {
  const { page } = await openView(browser, { init: standInHost });
  await answer(page, {
    dialog_open: [['/d/alpha.md', '/d/beta.txt', '/d/gamma.markdown']],
    read_file_base64: [b64('# A'), b64(GBK_TEXT), b64('G')],
  });
  await page.click('#btn-import-md');
  assert.equal(await toastText(page), '已导入 3 份文档（已关联源文件，保存会直接覆盖）');
  const filters = await page.evaluate(() => window.__calls[0][1].options.filters);
  assert.deepEqual(filters, [
    { name: 'Markdown / 文本', extensions: ['md', 'markdown', 'txt'] },
    { name: '网页', extensions: ['html', 'htm'] },
  ]);
  assert.deepEqual((await stored(page)).slice(0, 3).map((d) => [d.name, d.content, d.filePath]), [
    ['gamma', 'G', '/d/gamma.markdown'], ['beta', '# 中文', '/d/beta.txt'], ['alpha', '# A', '/d/alpha.md'],
  ]);
  assert.equal(await page.locator('#doc-items li.active').textContent(), 'gamma');
  assert.equal(await label(page), '已关联 gamma.markdown');
});

// What the file was when it was read, and the form it is in, are stored with the document: after a reload the page
// still knows a file changed on disk, and writes the file back in its form.
test('in the host: a bound file\'s stamp and form outlast a reload; a file changed on disk is not overwritten unasked', async () => {
  const { page } = await openView(browser, { init: standInHost });
  await answer(page, { dialog_open: [['/d/旧.md']], read_file_base64: [b64([...GBK_TEXT, 0x0d, 0x0a])] });
  await page.click('#btn-import-md');
  assert.equal(await toastText(page), '已导入 1 份文档（已关联源文件，保存会直接覆盖）');
  const GBK_FORM = { encoding: 'gbk', bom: false, eol: 'crlf', mixed: false };
  const bound = (await stored(page))[0];
  assert.deepEqual([bound.content, bound.fileStamp, bound.fileForm], ['# 中文\r\n', { mtimeMs: 1, size: 1 }, GBK_FORM]);

  await page.reload();
  await page.waitForSelector('#doc-items li');
  await answer(page, { stat_file: [{ mtimeMs: 2, size: 1 }] });
  await page.click('#btn-save-md');
  await page.waitForSelector('.ui-overlay');
  assert.match(await page.textContent('.ui-msg'), /^「旧\.md」在磁盘上被别的程序改过了/);
  await page.click('.ui-overlay .ui-btn:text-is("取消")');
  assert.deepEqual(await calls(page), [['stat_file', '/d/旧.md']]);

  await clearToast(page);
  await answer(page, { stat_file: [{ mtimeMs: 2, size: 1 }], save_text_file: [{ mtimeMs: 3, size: 8 }] });
  await page.click('#btn-save-md');
  await page.click('.ui-overlay .ui-btn:text-is("覆盖")');
  assert.equal(await toastText(page), '已覆盖：旧.md');
  const written = await page.evaluate(() => window.__calls.find(([cmd]) => cmd === 'save_text_file')[1]);
  assert.deepEqual(written, { path: '/d/旧.md', contents: '# 中文\n', form: GBK_FORM });
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('qorn_md_docs_v1'))[0].fileStamp.mtimeMs === 3);
});

test('in the host: a file of the batch that cannot be read is named, the others are imported and bound', async () => {
  const { page } = await openView(browser, { init: standInHost });
  await answer(page, {
    dialog_open: [['/d/one.md', '/d/locked.txt', '/d/two.md']],
    read_file_base64: [b64('1'), { error: 'Permission denied (os error 13)' }, b64('2')],
  });
  await page.click('#btn-import-md');
  assert.equal(await toastText(page), '已导入 2 份文档（已关联源文件，保存会直接覆盖）');
  await page.waitForSelector('.ui-overlay');
  assert.equal(await page.textContent('.ui-msg'), '以下文件读取失败，没有导入：\nlocked.txt');
  await page.keyboard.press('Enter');
  assert.deepEqual((await stored(page)).slice(0, 2).map((d) => [d.name, d.content, d.filePath]), [
    ['two', '2', '/d/two.md'], ['one', '1', '/d/one.md'],
  ]);
});

test('in the host: a web page is converted to Markdown and not bound; a failed dialog is reported', async () => {
  const { page } = await openView(browser, { init: standInHost });
  await answer(page, { dialog_open: [['/d/page.HTML']], read_file_base64: [b64('<html><body><h1>标题</h1><p>段落</p></body></html>')] });
  await page.click('#btn-import-md');
  assert.equal(await toastText(page), '已导入 1 份文档');
  const [doc] = await stored(page);
  assert.deepEqual([doc.name, doc.filePath], ['page', '']);
  assert.match(doc.content, /^# 标题\n\n段落/);
  await answer(page, { dialog_open: [{ error: '没有对话框' }] });
  await page.click('#btn-import-md');
  await page.waitForSelector('.ui-overlay');
  assert.equal(await page.textContent('.ui-msg'), '打开失败：没有对话框');
  await page.keyboard.press('Enter');
});

test('in a browser: the file input imports by name without the extension, any case', async () => {
  const { page } = await openView(browser);
  await page.setInputFiles('#md-file', [
    { name: 'notes.MD', mimeType: 'text/markdown', buffer: Buffer.from('n') },
    { name: 'x.md.txt', mimeType: 'text/plain', buffer: Buffer.from('x') },
    { name: 'empty.md', mimeType: 'text/markdown', buffer: Buffer.from('') },
  ]);
  assert.equal(await toastText(page), '已导入 3 份文档');
  assert.deepEqual((await stored(page)).slice(0, 3).map((d) => [d.name, d.content, d.filePath]), [
    ['empty', '# 未命名文档\n\n开始写…\n', ''], ['x.md', 'x', ''], ['notes', 'n', ''],
  ]);
  assert.equal(await page.inputValue('#md-file'), '', 'the input is cleared so the same file can be chosen again');
});

test('导出 .HTML downloads a standalone page on paper, named after the title or 文档, and adds nothing to the workbench', async () => {
  const { page } = await openView(browser);
  await page.fill('#doc-title', '');
  // Watched from when the page has started and stored the emptied title, so what it gains then is the export's.
  await Promise.all(['#doc-items li[title=""]', '#html-doc-items li', '#md-preview h1']
    .map((s) => page.waitForSelector(s, { state: 'attached' })));
  const gained = await watchGainedElements(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export-html')]);
  assert.equal(download.suggestedFilename(), '文档.html');
  const html = await download.createReadStream().then(async (s) => {
    let text = '';
    for await (const chunk of s) text += chunk;
    return text;
  });
  assert.match(html, /<title>文档<\/title>/);
  assert.match(html, /<div class="doc-paper"><h1 id="未命名文档" tabindex="-1">未命名文档<\/h1>/);
  assert.equal(await toastText(page), '已导出 .HTML');
  assert.deepEqual(await gained(), { passing: [], gained: 0 });
});

test('导出 PDF and 转 HTML 编辑 hand over the rendered text with the fallback titles', async () => {
  const { page } = await openView(browser);
  await page.fill('#doc-title', '');
  await page.evaluate(() => { ExportDialog.open = (o) => { window.__pdf = o; }; });
  await page.click('#btn-print-pdf');
  const pdf = await page.evaluate(() => window.__pdf);
  assert.deepEqual([pdf.title, pdf.wrap], ['文档', true]);
  assert.match(pdf.bodyHtml, /^<h1 id="未命名文档"/);
  await page.click('#btn-send-html');
  assert.equal(await toastText(page), '已转到 HTML 编辑器');
  assert.equal(await page.isVisible('#view-html'), true);
  assert.equal(await page.inputValue('#html-title'), '来自 Markdown');
  assert.equal((await stored(page))[0].content, '# 未命名文档\n\n开始写…\n', 'the Markdown document stays');
});
