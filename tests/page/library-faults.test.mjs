// Both views' libraries under injected faults: failing IndexedDB reads and writes, a full local storage, closes right
// after typing, actions during an import and stored records that cannot be read. Every row ends by starting again
// and reading the store itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { editorText } from './md-helpers.mjs';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const MD_KEY = 'qorn_md_docs_v1';
const HTML_KEY = 'qorn_html_docs_v1';
const ALWAYS = 1e9;

// Runs before the page's scripts on every load. sessionStorage 'faults' says what fails: `open`, `transaction` and
// `quota` (an IndexedDB put) count down one per call; `full` lists keys under which local storage, as if nearly full,
// refuses anything longer than a short marker.
function injectFaults() {
  const faults = () => JSON.parse(sessionStorage.getItem('faults') || '{}');
  const take = (kind) => {
    const f = faults();
    if (!f[kind]) return false;
    f[kind] -= 1;
    sessionStorage.setItem('faults', JSON.stringify(f));
    return true;
  };
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (...args) {
    if (!take('open')) return open.apply(this, args);
    const request = { error: new DOMException('注入的打开失败', 'UnknownError') };
    setTimeout(() => request.onerror(new Event('error')));
    return request;
  };
  const transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (...args) {
    const tx = transaction.apply(this, args);
    if (take('transaction')) tx.abort();
    return tx;
  };
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (...args) {
    if (take('quota')) throw new DOMException('注入的配额已满', 'QuotaExceededError');
    return put.apply(this, args);
  };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (this === localStorage && String(value).length > 100 && (faults().full || []).includes(key)) {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    return setItem.call(this, key, value);
  };
}

const setFaults = (page, faults) => page.evaluate((f) => sessionStorage.setItem('faults', JSON.stringify(f)), faults);

// Where a library is kept and its records, read from the store itself (never through the page's modules).
const storedLibrary = (page, key) => page.evaluate((k) => {
  const raw = localStorage.getItem(k);
  if (raw !== null && !raw.startsWith('{"qornLibraryIn"')) return { where: 'local', records: JSON.parse(raw) };
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('qorn_libraries_v1');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const get = db.transaction('libraries').objectStore('libraries').get(k);
      get.onsuccess = () => {
        db.close();
        resolve({ where: raw === null ? 'none' : 'indexeddb', records: get.result === undefined ? null : JSON.parse(get.result) });
      };
    };
  });
}, key);

// Waits until the stored library passes `check`; the store is read again each time, so no pause is guessed.
async function storedWhen(page, key, check, label) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const lib = await storedLibrary(page, key);
    if (check(lib)) return lib;
    if (Date.now() > deadline) throw new Error(`${label}: store never got there: ${JSON.stringify(lib).slice(0, 300)}`);
  }
}

const VIEWS = {
  md: {
    key: MD_KEY,
    tab: '#tab-md',
    items: '#doc-items li',
    record: (id, name, content) => ({ id, name, content, filePath: '', updated: 1 }),
    name: (r) => r.name,
    async typeAtEnd(page, text) {
      await page.click('#md-editor');
      await page.keyboard.press('Control+End');
      await page.keyboard.type(text);
    },
    shownText: (page) => editorText(page),
  },
  html: {
    key: HTML_KEY,
    tab: '#tab-html',
    items: '#html-doc-items li',
    record: (id, title, content) => ({ id, title, content, css: '', bodyClass: '', filePath: '', updated: 1 }),
    name: (r) => r.title,
    async typeAtEnd(page, text) {
      await page.click('#html-editor p');
      await page.keyboard.press('Control+End');
      await page.keyboard.type(text);
    },
    shownText: (page) => page.textContent('#html-editor'),
  },
};

// Opens the workbench with faults injectable and both libraries seeded where `where` says ('local' | 'indexeddb').
async function openSeeded({ md, html, where = 'local', faults = {} }) {
  const opened = await browser.openPage('index.html', { init: injectFaults });
  const { page } = opened;
  await page.waitForSelector('#doc-items li');
  await page.evaluate(async ({ libs, where }) => {
    if (where === 'indexeddb') sessionStorage.setItem('faults', JSON.stringify({ full: Object.keys(libs) }));
    for (const [key, records] of Object.entries(libs)) await FileSaver.library(key).store(records);
  }, { libs: { [MD_KEY]: md, [HTML_KEY]: html }, where });
  for (const key of [MD_KEY, HTML_KEY]) assert.equal((await storedLibrary(page, key)).where, where, 'seeded ' + key);
  await setFaults(page, { ...faults, full: where === 'indexeddb' ? [MD_KEY, HTML_KEY] : [] });
  await page.reload();
  await page.waitForSelector('#doc-items li');
  await page.waitForSelector(VIEWS.html.items, { state: 'attached' });
  return opened;
}

async function showView(page, view) {
  await page.click(view.tab);
  await page.waitForSelector(view.items);
}

const alerts = (page) => page.locator('.ui-overlay .ui-msg').allTextContents();
const dismissAlerts = async (page) => {
  while (await page.locator('.ui-overlay').count()) await page.keyboard.press('Enter');
};

const seedMd = [VIEWS.md.record('d1', '长文', '# 长文\n\n' + '正文'.repeat(3000) + 'BASE')];
const seedHtml = [VIEWS.html.record('h1', '我的报告', '<p>' + '内容'.repeat(3000) + 'BASE</p>')];

test('a close at 0, 100 and 1000 ms after typing keeps every character, in both views and with each store', { timeout: 900000 }, async () => {
  for (const viewName of ['md', 'html']) {
    const view = VIEWS[viewName];
    for (const where of ['local', 'indexeddb']) {
      for (const delay of [0, 100, 1000]) {
        const row = `${viewName}, ${where}, reload ${delay} ms after typing`;
        const { page, context } = await openSeeded({ md: seedMd, html: seedHtml, where });
        await showView(page, view);
        await view.typeAtEnd(page, 'MARK');
        if (delay) await page.waitForTimeout(delay);
        await page.reload();
        await page.waitForSelector('#doc-items li');
        await showView(page, view);
        assert.equal((await view.shownText(page)).slice(-8), 'BASEMARK', row);
        const lib = await storedWhen(page, view.key, (l) => l.records?.[0].content.includes('BASEMARK'), row);
        assert.equal(lib.where, where, row);
        assert.equal(lib.records.length, 1, row + ': no record twice');
        assert.equal(await page.evaluate((k) => localStorage.getItem(k + '_journal'), view.key), null, row + ': journal spent');
        assert.deepEqual(await alerts(page), [], row);
        await context.close();
      }
    }
  }
});

test('typing in a page made just before the close comes back as that page, once', async () => {
  const { page, context } = await openSeeded({ md: seedMd, html: seedHtml, where: 'indexeddb' });
  await page.click('#btn-new-doc');
  await page.fill('#doc-title', '新的');
  await page.click('#md-editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('刚写');
  await page.reload();
  await page.waitForSelector('#doc-items li');
  const lib = await storedWhen(page, MD_KEY, (l) => l.records.length === 2, 'new page');
  assert.deepEqual(lib.records.map((r) => [r.name, r.content]), [['新的', '# 未命名文档\n\n开始写…\n刚写'], ['长文', seedMd[0].content]]);
  await context.close();
});

const readFaults = [
  { name: 'open fails once', faults: { open: 1 }, lost: false },
  { name: 'a read transaction fails once', faults: { transaction: 1 }, lost: false },
  { name: 'open always fails', faults: { open: ALWAYS }, lost: true },
  { name: 'every transaction fails', faults: { transaction: ALWAYS }, lost: true },
];

test('a failed IndexedDB read is never an empty library: nothing is written that page life and the next start reads again', { timeout: 600000 }, async () => {
  for (const row of readFaults) {
    const { page, context } = await openSeeded({ md: seedMd, html: seedHtml, where: 'indexeddb', faults: row.faults });
    const mdList = await page.locator(VIEWS.md.items).allTextContents();
    const htmlList = await page.locator(VIEWS.html.items).allTextContents();
    const told = await alerts(page);
    if (!row.lost) {
      assert.deepEqual([mdList, htmlList, told], [['长文'], ['我的报告'], []], row.name);
    } else {
      assert.deepEqual([mdList, htmlList], [['未命名文档'], ['未命名网页']], row.name);
      assert.equal(told.length, 1, row.name + ': told once for both views');
      assert.match(told[0], /^文档库读取失败：.+\n存着的文档没有动过，下次打开程序会重新读取。\n这次打开期间不会写入文档库/, row.name);
      await dismissAlerts(page);
      await showView(page, VIEWS.html);
      // Typing, explicit stores and the close's flush all leave the stored libraries alone.
      await page.click('#html-editor');
      await page.keyboard.type('丢弃');
      await page.evaluate(([a, b]) => Promise.all([FileSaver.library(a).store([]), FileSaver.library(b).store([])]), [MD_KEY, HTML_KEY]);
      const local = await page.evaluate(() => Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k).slice(0, 40)]));
      assert.deepEqual(local, [[HTML_KEY, '{"qornLibraryIn":"indexeddb"}'], [MD_KEY, '{"qornLibraryIn":"indexeddb"}']], row.name);
    }
    await setFaults(page, { full: [MD_KEY, HTML_KEY] });
    await page.reload();
    await page.waitForSelector('#doc-items li');
    assert.deepEqual(await page.locator(VIEWS.md.items).allTextContents(), ['长文'], row.name + ': read again');
    for (const [key, seed] of [[MD_KEY, seedMd], [HTML_KEY, seedHtml]]) {
      assert.deepEqual(await storedLibrary(page, key), { where: 'indexeddb', records: seed }, row.name + ': ' + key);
    }
    assert.deepEqual(await alerts(page), [], row.name);
    await context.close();
  }
});

const writeFaults = [
  { name: 'a write transaction fails once', faults: { transaction: 1 } },
  { name: 'IndexedDB quota hit once mid-store', faults: { quota: 1 } },
  { name: 'IndexedDB quota hit on every store', faults: { quota: ALWAYS } },
];

test('failed IndexedDB writes: the user is told, and after a restart every typed character is there', { timeout: 600000 }, async () => {
  for (const row of writeFaults) {
    const { page, context } = await openSeeded({ md: seedMd, html: seedHtml, where: 'indexeddb' });
    await setFaults(page, { ...row.faults, full: [MD_KEY, HTML_KEY] });
    await VIEWS.md.typeAtEnd(page, '甲');
    await page.waitForSelector('.ui-overlay');
    assert.match((await alerts(page))[0], /^文档库没能保存：[^]+这次打开期间的改动还在/, row.name);
    await dismissAlerts(page);
    await VIEWS.md.typeAtEnd(page, '乙');
    await setFaults(page, { full: [MD_KEY, HTML_KEY] });
    await page.reload();
    await page.waitForSelector('#doc-items li');
    const lib = await storedWhen(page, MD_KEY, (l) => l.records[0].content.endsWith('BASE甲乙'), row.name);
    assert.equal(lib.records.length, 1, row.name);
    await context.close();
  }
});

// Seeds both libraries before the page's scripts run, once per tab, so a reload starts on what the page stored.
function seedOnce(libs) {
  if (sessionStorage.getItem('seeded')) return;
  for (const [key, records] of Object.entries(libs)) localStorage.setItem(key, JSON.stringify(records));
  sessionStorage.setItem('seeded', '1');
}

// Stands in for the host (answers the save dialog with `path`, records every call) and holds the reading of every
// file whose name starts with "held" until window.__release() is called.
function holdImport(path) {
  window.__calls = [];
  window.__HOST__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      return Promise.resolve(command === 'dialog_save' ? path : null);
    },
  };
  const read = Blob.prototype.arrayBuffer;
  const gate = new Promise((resolve) => { window.__release = resolve; });
  Blob.prototype.arrayBuffer = function () {
    return /^held/.test(this.name) ? gate.then(() => read.call(this)) : read.call(this);
  };
  ExportDialog.open = (options) => { window.__exported = options; };
}

const IMPORT_VIEWS = {
  md: {
    ...VIEWS.md,
    shownDoc: { id: 'd1', name: '我的报告', content: '# 我的报告\n\n报告正文', filePath: '', updated: 1 },
    files: [['first.md', '# 第一份\n\n第一份正文'], ['held-second.md', '# 第二份\n\n第二份正文']],
    made: [['held-second', '# 第二份\n\n第二份正文'], ['first', '# 第一份\n\n第一份正文']],
    start: (page, files) => page.setInputFiles('#md-file', files.map(([name, text]) => ({ name, mimeType: 'text/markdown', buffer: Buffer.from(text) }))),
    buttons: { delete: '#btn-del-doc', save: '#btn-save-md', saveAs: '#btn-saveas-md', export: '#btn-export-html', pdf: '#btn-print-pdf' },
    exportName: '我的报告.html',
  },
  html: {
    ...VIEWS.html,
    shownDoc: VIEWS.html.record('h1', '我的报告', '<p>报告正文</p>'),
    files: [['first.html', '<p>第一份正文</p>'], ['held-second.html', '<p>第二份正文</p>']],
    made: [['held-second', '<p>第二份正文</p>'], ['first', '<p>第一份正文</p>']],
    start: (page, files) => page.evaluate((list) => {
      HTMLEditor.importFiles(list.map(([name, text]) => new File([text], name, { type: 'text/html' })));
    }, files),
    buttons: { delete: '#btn-html-del', save: '#btn-save-html', saveAs: '#btn-saveas-html', export: '#btn-html-export-md', pdf: '#btn-html-print' },
    exportName: '我的报告.md',
  },
};

// Each action is taken while the second file of a two-file import is still being read, and must meet the shown
// document; `bound` says whether it binds that document to the dialog's path.
const ACTIONS = {
  async delete(page, view) {
    await page.click(view.buttons.delete);
    assert.equal(await page.textContent('.ui-overlay .ui-msg'), '确定删除「我的报告」？此操作不可恢复。');
    await page.click('.ui-overlay .ui-btn.danger');
    await page.waitForFunction(() => !document.querySelector('.ui-overlay'));
  },
  async save(page, view) {
    await page.click(view.buttons.save);
    const saved = await page.waitForFunction(() => window.__calls.find((c) => c[0] === 'save_text_file'));
    assert.match((await saved.jsonValue())[1].contents, /报告正文/);
    assert.doesNotMatch((await saved.jsonValue())[1].contents, /第一份/);
  },
  async saveAs(page, view) {
    await ACTIONS.save(page, { buttons: { save: view.buttons.saveAs } });
  },
  async export(page, view) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(view.buttons.export)]);
    assert.equal(download.suggestedFilename(), view.exportName);
    const chunks = [];
    for await (const chunk of await download.createReadStream()) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString('utf8');
    assert.match(text, /报告正文/);
    assert.doesNotMatch(text, /第一份/);
  },
  async pdf(page, view) {
    await page.click(view.buttons.pdf);
    const exported = await (await page.waitForFunction(() => window.__exported)).jsonValue();
    assert.equal(exported.title, '我的报告');
    assert.match(exported.bodyHtml, /报告正文/);
    assert.doesNotMatch(exported.bodyHtml, /第一份/);
  },
};

test('delete, save, save as and both exports during an import act on the shown document, in both views', { timeout: 900000 }, async () => {
  for (const viewName of ['md', 'html']) {
    const view = IMPORT_VIEWS[viewName];
    for (const action of Object.keys(ACTIONS)) {
      const row = `${viewName}: ${action}`;
      const path = '/d/我的报告.' + viewName;
      const { page, context } = await browser.openPage('index.html', { init: seedOnce, initArg: { [view.key]: [view.shownDoc] } });
      await page.waitForSelector('#doc-items li');
      await showView(page, view);
      await page.evaluate(holdImport, path);
      await view.start(page, view.files);
      await page.waitForFunction((k) => localStorage.getItem(k).includes('first'), view.key);
      await ACTIONS[action](page, view);
      await page.evaluate(() => window.__release());
      const count = action === 'delete' ? 2 : 3;
      await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel).length === n, [view.items, count]);
      await page.reload();
      await page.waitForSelector('#doc-items li');
      const { records } = await storedLibrary(page, view.key);
      const want = view.made.map(([name, content]) => [name, content, '']);
      if (action !== 'delete') want.push([view.name(view.shownDoc), view.shownDoc.content, /^save/.test(action) ? path : '']);
      assert.deepEqual(records.map((r) => [view.name(r), r.content, r.filePath]), want, row);
      await context.close();
    }
  }
});

test('stored libraries with bad records of each kind: both views keep every readable document and say what was set aside', async () => {
  const bad = [null, 7, '字', false, [{ id: 'x' }]];
  const md = [VIEWS.md.record('d1', '甲', '甲文'), ...bad, VIEWS.md.record('d2', '乙', '乙文')];
  const html = [VIEWS.html.record('h1', '页一', '<p>一</p>'), ...bad, VIEWS.html.record('h2', '页二', '<p>二</p>')];
  const { page, context } = await browser.openPage('index.html', { init: seedOnce, initArg: { [MD_KEY]: md, [HTML_KEY]: html } });
  await page.waitForFunction(() => document.querySelectorAll('.ui-overlay').length === 2);
  const backups = () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('_backup_')).sort()
    .map((k) => [k, localStorage.getItem(k)]));
  const set = await backups();
  assert.deepEqual(set.map(([k, v]) => [k.replace(/\d+$/, 'N'), v]),
    [[HTML_KEY + '_backup_N', JSON.stringify(bad)], [MD_KEY + '_backup_N', JSON.stringify(bad)]]);
  assert.deepEqual(await alerts(page), [MD_KEY, HTML_KEY].map((key) =>
    `文档库里有 5 条记录无法读取，已原样备份为 ${set.find(([k]) => k.startsWith(key))[0]}；其余 2 份文档照常打开。`));
  await dismissAlerts(page);
  assert.deepEqual(await page.locator(VIEWS.md.items).allTextContents(), ['甲', '乙']);
  assert.deepEqual(await page.locator(VIEWS.html.items).allTextContents(), ['页一', '页二']);
  await VIEWS.md.typeAtEnd(page, '丙');
  await page.reload();
  await page.waitForSelector(VIEWS.html.items, { state: 'attached' });
  const mdLib = await storedWhen(page, MD_KEY, (l) => l.records[0].content === '甲文丙', 'typed after the set-aside');
  assert.deepEqual(mdLib.records.map((r) => [r.name, r.content]), [['甲', '甲文丙'], ['乙', '乙文']]);
  assert.deepEqual((await storedLibrary(page, HTML_KEY)).records.map((r) => [r.title, r.content]), [['页一', '<p>一</p>'], ['页二', '<p>二</p>']]);
  assert.deepEqual(await backups(), set, 'the backups stay');
  assert.deepEqual(await alerts(page), []);
  await context.close();
});

test('a close right after the library moves to IndexedDB loses nothing', async () => {
  const { page, context } = await openSeeded({ md: seedMd, html: seedHtml });
  await setFaults(page, { full: [MD_KEY] });
  await page.evaluate(() => MD.loadExternal('大文档', '长'.repeat(100000) + '尾'));
  await page.waitForSelector('.ui-overlay');
  assert.match((await alerts(page))[0], /^本地存储空间已满，文档库已改存到浏览器数据库/);
  await page.reload();
  await page.waitForSelector('#doc-items li');
  const lib = await storedLibrary(page, MD_KEY);
  assert.equal(lib.where, 'indexeddb');
  assert.deepEqual(lib.records.map((r) => [r.name, r.content.length]), [['大文档', 100001], ['长文', seedMd[0].content.length]]);
  assert.deepEqual(await page.locator(VIEWS.md.items).allTextContents(), ['大文档', '长文']);
  await context.close();
});
