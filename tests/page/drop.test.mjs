// Drop import: file-drag detection, the overlay, folder walking with its limits, classification and routing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
let page;

// Helpers installed in the page: synthetic file-system entries, a data transfer built from them, and
// stand-ins for the editors that record what the router hands them.
function installHelpers() {
  window.mkFile = (name, opts = {}) => {
    const f = new File([opts.text ?? 'x'], name, { type: opts.type ?? '', lastModified: opts.lastModified ?? 1 });
    if (opts.unreadable) f.arrayBuffer = () => Promise.reject(new Error('NotReadableError'));
    return f;
  };
  window.fileEntry = (file, { broken } = {}) => ({
    isFile: true, isDirectory: false, name: file.name,
    file(ok, fail) { setTimeout(() => (broken ? fail(new Error('gone')) : ok(file))); },
  });
  window.dirEntry = (name, children, { batch = 100, broken } = {}) => ({
    isFile: false, isDirectory: true, name,
    createReader() {
      let at = 0;
      return {
        readEntries(ok, fail) {
          setTimeout(() => {
            if (broken) return fail(new Error('denied'));
            ok(children.slice(at, at + batch));
            at += batch;
          });
        },
      };
    },
  });
  // A nested chain of folders d1/d2/…/dN each holding one file named after its level.
  window.chain = (levels) => {
    let node = null;
    for (let level = levels; level >= 1; level--) {
      const kids = [fileEntry(mkFile('at' + (level + 1) + '.md'))];
      if (node) kids.push(node);
      node = dirEntry('d' + level, kids);
    }
    return node;
  };
  window.fakeTransfer = (entries, plain = []) => ({
    items: entries.map((e) => ({ kind: 'file', webkitGetAsEntry: () => e })),
    files: plain,
    types: ['Files'],
  });
  window.routed = { docs: [], imports: [], toasts: [] };
  window.stubEditors = () => {
    window.routed = { docs: [], imports: [], toasts: [] };
    MD.loadExternal = (name, text) => { routed.docs.push([name, text]); };
    MD.toast = (msg) => { routed.toasts.push(msg); };
    HTMLEditor.importFiles = (files) => {
      routed.imports.push(files.map((f) => f.name));
      return window.importFails ? Promise.reject(new Error(window.importFails)) : Promise.resolve();
    };
  };
}

before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openPage('index.html', { init: installHelpers }));
  await page.evaluate(() => stubEditors());
});
after(() => browser.close());

const alerts = async () => {
  const texts = await page.locator('.ui-overlay .ui-msg').allTextContents();
  while (await page.locator('.ui-overlay').count()) await page.keyboard.press('Enter');
  return texts;
};
const activeView = () => page.evaluate(() => document.querySelector('.tab.active').dataset.view);

test('classify', async () => {
  const cases = [
    ['LICENSE', '', 'md'],
    ['Makefile', 'text/x-makefile', 'md'],
    ['theme.css', 'text/css', 'asset'],
    ['readme.MD', '', 'md'],
    ['notes.Markdown', 'application/octet-stream', 'md'],
    ['page.xhtml', '', 'html'],
    ['page.htm', 'text/plain', 'html'],
    ['export', 'text/html', 'html'],
    ['Report.PDF', '', 'pdf'],
    ['scan', 'application/pdf', 'pdf'],
    ['data.bin', 'TEXT/MARKDOWN', 'md'],
    ['logo.png', 'image/png', 'asset'],
    ['blob', 'application/octet-stream', 'asset'],
    ['notes.verylongx', '', 'md'],
    ['app.js', 'text/javascript', 'asset'],
  ];
  const got = await page.evaluate((rows) => rows.map(([name, type]) => App.classify(mkFile(name, { type }))), cases);
  assert.deepEqual(got.map((kind, i) => [cases[i][0], kind]), cases.map(([n, , k]) => [n, k]));
});

test('hasFiles', async () => {
  const got = await page.evaluate(() => {
    const withFile = new DataTransfer();
    withFile.items.add(mkFile('a.md'));
    const textOnly = new DataTransfer();
    textOnly.setData('text/plain', 'hi');
    return {
      files: App.hasFiles({ dataTransfer: withFile }),
      itemsOnly: App.hasFiles({ dataTransfer: { files: [], items: [{ kind: 'file' }], types: [] } }),
      typesOnly: App.hasFiles({ dataTransfer: { files: [], items: [], types: ['text/uri-list', 'Files'] } }),
      text: App.hasFiles({ dataTransfer: textOnly }),
      none: App.hasFiles({}),
    };
  });
  assert.deepEqual(got, { files: true, itemsOnly: true, typesOnly: true, text: false, none: false });
});

test('collectDrop', async () => {
  const cases = [
    {
      name: '1000 files in a folder give the first 400',
      build: () => fakeTransfer([dirEntry('big', Array.from({ length: 1000 }, (_, i) => fileEntry(mkFile('f' + i + '.md'))))]),
      check: (names) => names.length === 400 && names[0] === 'f0.md' && names[399] === 'f399.md',
    },
    {
      name: 'folders are read 5 levels deep',
      build: () => fakeTransfer([chain(6)]),
      want: ['at2.md', 'at3.md', 'at4.md', 'at5.md'],
    },
    {
      name: 'the same name, size and time is taken once',
      build: () => fakeTransfer([
        dirEntry('a', [fileEntry(mkFile('x.md', { text: 'same' })), fileEntry(mkFile('y.md'))]),
        dirEntry('b', [fileEntry(mkFile('x.md', { text: 'same' })), fileEntry(mkFile('x.md', { text: 'longer' })), fileEntry(mkFile('y.md', { lastModified: 2 }))]),
      ]),
      want: ['x.md', 'y.md', 'x.md', 'y.md'],
    },
    {
      name: 'unreadable files and folders narrow the result',
      build: () => fakeTransfer([
        dirEntry('a', [fileEntry(mkFile('gone.md'), { broken: true }), dirEntry('locked', [], { broken: true }), fileEntry(mkFile('ok.md'))]),
        fileEntry(mkFile('top.html')),
      ]),
      want: ['ok.md', 'top.html'],
    },
    {
      name: 'a folder yielding nothing is no file, even as its own plain entry',
      build: () => fakeTransfer([dirEntry('empty', [])], [mkFile('empty', { text: '' })]),
      want: [],
    },
    {
      name: 'plain files without folders come from the file list, nameless ones skipped',
      build: () => {
        const dt = new DataTransfer();
        dt.items.add(mkFile('a.md'));
        dt.items.add(mkFile('b.css', { type: 'text/css' }));
        return { items: dt.items, files: [...dt.files, mkFile('')], types: dt.types };
      },
      want: ['a.md', 'b.css'],
    },
  ];
  for (const c of cases) {
    const names = await page.evaluate(async (src) => {
      const files = await App.collectDrop((0, eval)(src)());
      return files.map((f) => f.name);
    }, '(' + c.build.toString() + ')');
    if (c.want) assert.deepEqual(names, c.want, c.name);
    else assert.ok(c.check(names), c.name + ': ' + names.length);
  }
});

test('routeDrop: documents, toasts, alerts and the view shown', async () => {
  const cases = [
    {
      name: 'Markdown and a page with its assets',
      files: [['a.md'], ['b.TXT'], ['page.html'], ['style.css', 'text/css'], ['logo.png', 'image/png'], ['README']],
      docs: [['a', 'x'], ['b', 'x'], ['README', 'x']],
      imports: [['page.html', 'style.css', 'logo.png']],
      toasts: ['已导入：3 份 Markdown、1 个网页'],
      view: 'md',
    },
    {
      name: 'more pages than Markdown shows the HTML view',
      files: [['one.md'], ['p1.htm'], ['p2.xhtml']],
      docs: [['one', 'x']],
      imports: [['p1.htm', 'p2.xhtml']],
      toasts: ['已导入：1 份 Markdown、2 个网页'],
      view: 'html',
    },
    {
      name: 'a tie goes to Markdown',
      files: [['p.html'], ['n.markdown']],
      docs: [['n', 'x']],
      imports: [['p.html']],
      toasts: ['已导入：1 份 Markdown、1 个网页'],
      view: 'md',
      from: 'html',
    },
    {
      name: 'PDF files beside Markdown are skipped in the toast',
      files: [['a.md'], ['x.pdf'], ['y.PDF']],
      docs: [['a', 'x']],
      toasts: ['已导入：1 份 Markdown（2 个 PDF 已跳过：工作台不再支持 PDF 导入）'],
      view: 'md',
    },
    {
      name: 'assets beside Markdown without a page are ignored',
      files: [['a.md'], ['s.css', 'text/css']],
      docs: [['a', 'x']],
      toasts: ['已导入：1 份 Markdown'],
      view: 'md',
    },
    {
      name: 'only style sheets and images',
      files: [['s.css', 'text/css'], ['i.png', 'image/png']],
      alerts: ['投进来的都是样式或图片文件，没有 .html 网页。\n把网页和它同目录的 .css / 图片一起选中再拖，外部样式就会自动内联。'],
    },
    {
      name: 'only PDF',
      files: [['x.pdf']],
      alerts: ['PDF 已经不在工作台的支持范围了。\n本工作台只做两件事：Markdown 编辑、HTML 编辑（都能导出 PDF）。\n需要改 PDF 里的文字，请先在别处转成 .md 或 .html 再拖进来。'],
    },
    {
      name: 'nothing recognised',
      files: [],
      alerts: ['没认出可导入的文件。\n支持：.md / .markdown / .txt、.html（连同同批 .css 与图片），也可以直接拖文件夹。'],
    },
    {
      name: 'an unreadable Markdown file is named, the rest imported',
      files: [['good.md'], ['bad.md', '', true]],
      docs: [['good', 'x']],
      toasts: ['已导入：1 份 Markdown；未能读取：bad.md'],
      view: 'md',
    },
    {
      name: 'a failing page import is told and the Markdown still counts',
      files: [['a.md'], ['p.html']],
      importFails: '读不到 p.html',
      docs: [['a', 'x']],
      imports: [['p.html']],
      alerts: ['网页导入失败：读不到 p.html'],
      toasts: ['已导入：1 份 Markdown'],
      view: 'md',
    },
    {
      name: 'files the host left out are named with the reason after the import',
      files: [['a.md']],
      skipped: [
        { name: 'big.md', reason: 'size', size: 20 * 1024 * 1024, limit: 16 * 1024 * 1024 },
        { name: 'x.md', reason: 'error', error: 'Permission denied (os error 13)' },
      ],
      docs: [['a', 'x']],
      toasts: ['已导入：1 份 Markdown'],
      alerts: ['这些文件没有导入：\n· big.md（20.0 MB，超过单个文件 16 MB 的上限）\n· x.md：读取失败（Permission denied (os error 13)）'],
      view: 'md',
    },
  ];
  for (const c of cases) {
    const routed = await page.evaluate(async ({ files, importFails, from, skipped }) => {
      stubEditors();
      window.importFails = importFails;
      document.getElementById('tab-' + from).click();
      await App.routeDrop(files.map(([name, type, unreadable]) => mkFile(name, { type, unreadable })), skipped);
      return routed;
    }, { files: c.files, importFails: c.importFails, from: c.from || (c.view === 'md' ? 'html' : 'md'), skipped: c.skipped });
    assert.deepEqual(routed.docs, c.docs || [], c.name + ': documents');
    assert.deepEqual(routed.imports, c.imports || [], c.name + ': page imports');
    assert.deepEqual(routed.toasts, c.toasts || [], c.name + ': toast');
    assert.deepEqual(await alerts(), c.alerts || [], c.name + ': alerts');
    if (c.view) assert.equal(await activeView(), c.view, c.name + ': view');
  }
  await page.evaluate(() => { window.importFails = undefined; });
});

test('window drag events: overlay by depth, text drags left alone, drops routed', async () => {
  const overlayShown = () => page.evaluate(() => !document.getElementById('drop-overlay').classList.contains('hidden'));
  const fire = (type, kind) => page.evaluate(([t, k]) => {
    const dt = new DataTransfer();
    if (k === 'files') dt.items.add(mkFile('drag.md', { text: '# 拖进来' }));
    else dt.setData('text/plain', 'just text');
    const ev = new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: dt });
    document.getElementById('md-editor').dispatchEvent(ev);
    return ev.defaultPrevented;
  }, [type, kind]);

  assert.equal(await fire('dragenter', 'text'), false);
  assert.equal(await fire('dragover', 'text'), false);
  assert.equal(await overlayShown(), false);

  assert.equal(await fire('dragenter', 'files'), true);
  assert.equal(await fire('dragenter', 'files'), true);
  assert.equal(await fire('dragover', 'files'), true);
  assert.equal(await overlayShown(), true);
  await fire('dragleave', 'files');
  assert.equal(await overlayShown(), true, 'still over a child element');
  await fire('dragleave', 'files');
  assert.equal(await overlayShown(), false);

  await fire('dragenter', 'files');
  await page.evaluate(() => window.dispatchEvent(new DragEvent('dragend', { bubbles: true })));
  assert.equal(await overlayShown(), false, 'a drag ending anywhere hides it');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('drop-overlay')).pointerEvents), 'none');

  await page.evaluate(() => stubEditors());
  await fire('dragenter', 'files');
  assert.equal(await fire('drop', 'files'), true);
  assert.equal(await overlayShown(), false);
  await page.waitForFunction(() => routed.toasts.length === 1);
  assert.deepEqual(await page.evaluate(() => routed), { docs: [['drag', '# 拖进来']], imports: [], toasts: ['已导入：1 份 Markdown'] });
});

test('a dropped folder with no readable file shows the no-file message', async () => {
  await page.evaluate(() => {
    stubEditors();
    const ev = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'dataTransfer', { value: fakeTransfer([dirEntry('docs', [])], [mkFile('docs', { text: '' })]) });
    window.dispatchEvent(ev);
  });
  await page.waitForSelector('.ui-overlay');
  assert.deepEqual(await alerts(), ['这次拖放没有读到文件。\n· 拖的是文件夹：请等窗口提示"松手即导入"再松手；\n· 拖的是纯文本或链接：请改用「打开 .md」按钮。']);
  assert.deepEqual(await page.evaluate(() => routed.docs), []);
});

test('a host drop that brought no file clears the veil and says why', async () => {
  const cases = [
    { skipped: [{ name: 'huge.md', reason: 'size', size: 64 * 1024 * 1024, limit: 16 * 1024 * 1024 }],
      alert: '这些文件没有导入：\n· huge.md（64.0 MB，超过单个文件 16 MB 的上限）' },
    { skipped: [], alert: '这次拖放没有读到文件。\n· 拖的是文件夹：请等窗口提示"松手即导入"再松手；\n· 拖的是纯文本或链接：请改用「打开 .md」按钮。' },
  ];
  for (const c of cases) {
    const veil = await page.evaluate((skipped) => {
      stubEditors();
      const enter = new DataTransfer();
      enter.items.add(mkFile('placeholder'));
      window.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: enter }));
      const shown = !document.getElementById('drop-overlay').classList.contains('hidden');
      const empty = new DataTransfer();
      empty.hostSkipped = skipped;
      window.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: empty }));
      return [shown, !document.getElementById('drop-overlay').classList.contains('hidden')];
    }, c.skipped);
    assert.deepEqual(veil, [true, false]);
    await page.waitForSelector('.ui-overlay');
    assert.deepEqual(await alerts(), [c.alert]);
    assert.deepEqual(await page.evaluate(() => routed.docs), []);
  }
});
