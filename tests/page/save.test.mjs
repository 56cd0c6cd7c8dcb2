// File bridge against a stand-in host that keeps the bridge contract, and in a plain browser.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startBrowser, watchGainedElements } from './harness.mjs';

// Installed before the page's scripts: a frozen `__HOST__` whose answers the test sets in
// `window.__fake.answers` (per command `{value}`, `{error}` or `{values}` answered in turn) and `window.__fake.files`
// (per path `{text}`, `{b64}` or `{error}`, with `mtimeMs` for stamped reads; `stat_file` answers their stamps, and
// null for other paths, unless its answer is set). Every call is recorded; reads answer late to expose overlapping reads.
function installFakeHost() {
  const fake = { calls: [], answers: {}, files: {}, busy: 0, maxBusy: 0 };
  window.__fake = fake;
  const answer = (command, args) => {
    if (command === 'read_text_file' || command === 'read_file_base64') {
      const f = fake.files[args.path];
      if (!f || f.error) throw new Error(f ? f.error : 'No such file or directory (os error 2)');
      const bytes = f.b64 ? atob(f.b64) : String.fromCharCode(...new TextEncoder().encode(f.text));
      const content = command === 'read_text_file' ? f.text : btoa(bytes);
      // The stamp's size is the file's, in bytes, whichever way it is read.
      return args.stamped ? { content, mtimeMs: f.mtimeMs || 1, size: bytes.length } : content;
    }
    const a = fake.answers[command];
    if (!a && command === 'stat_file') {
      const f = fake.files[args.path];
      return f && !f.error ? { mtimeMs: f.mtimeMs || 1, size: new TextEncoder().encode(f.text || '').length } : null;
    }
    if (!a) throw new Error('unknown command: ' + command);
    if (a.error) throw new Error(a.error);
    return a.values ? a.values.shift() : a.value;
  };
  const invoke = (command, args) => {
    fake.calls.push([command, JSON.parse(JSON.stringify(args))]);
    fake.busy++;
    fake.maxBusy = Math.max(fake.maxBusy, fake.busy);
    return new Promise((resolve) => setTimeout(resolve, 5)).then(() => {
      fake.busy--;
      return answer(command, args);
    });
  };
  Object.defineProperty(window, '__HOST__', { value: Object.freeze({ invoke }), writable: false });
}

const DOWNLOADS = '/home/u/下载';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Runs `call` in the page and returns its result with the downloads it caused: the name the page
// asked for (the browser may add an extension of its own) and the content that arrived. A download
// adds nothing to the page, not even for a moment.
async function runWithDownload(page, call, arg) {
  const downloads = [];
  let wanted = Infinity;
  let allArrived;
  const arrived = new Promise((resolve) => { allArrived = resolve; });
  const onDownload = (d) => {
    downloads.push(d);
    if (downloads.length >= wanted) allArrived();
  };
  page.on('download', onDownload);
  await page.evaluate(() => {
    window.__asked = [];
    if (window.__hooked) return;
    window.__hooked = true;
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (this.hasAttribute('download')) window.__asked.push(this.download);
      return click.call(this);
    };
  });
  const gained = await watchGainedElements(page);
  const result = await page.evaluate(call, arg);
  const asked = await page.evaluate(() => window.__asked);
  wanted = asked.length;
  if (downloads.length >= wanted) allArrived();
  await arrived;
  page.off('download', onDownload);
  assert.deepEqual(await gained(), { passing: [], gained: 0 }, 'elements the page gained');
  const files = [];
  for (const [i, d] of downloads.entries()) files.push({ name: asked[i], text: await readFile(await d.path(), 'utf8') });
  assert.equal(asked.length, downloads.length);
  return { result, files };
}

describe('with the host', () => {
  let page;
  before(async () => {
    ({ page } = await browser.openPage('index.html', { init: installFakeHost, hostDownloads: DOWNLOADS }));
    // The page asks for command-line files once it has started; the tests count calls made after that.
    await page.waitForFunction(() => window.__fake.calls.some(([c]) => c === 'take_start_files'));
  });
  const reset = (answers = {}, files = {}, downloadError = undefined) =>
    page.evaluate(([a, f, d]) => {
      window.__downloadError = d;
      Object.assign(window.__fake, { calls: [], answers: a, files: f, maxBusy: 0 });
    }, [answers, files, downloadError]);
  const calls = () => page.evaluate(() => window.__fake.calls);

  test('isDesktop sees the bridge', async () => {
    assert.equal(await page.evaluate(() => FileSaver.isDesktop()), true);
  });

  const saveCases = [
    {
      name: 'saveAs 笔记.md offers MD 文件 and writes the chosen path',
      answers: { dialog_save: { value: '/home/u/笔记.md' }, save_text_file: { value: null } },
      call: ['saveAs', { defaultName: '笔记.md', content: '# 标题\r\n正文\n' }],
      want: { ok: true, path: '/home/u/笔记.md' },
      calls: [
        ['dialog_save', { options: { title: '保存文件', defaultPath: '笔记.md', filters: [{ name: 'MD 文件', extensions: ['md'] }] } }],
        ['save_text_file', { path: '/home/u/笔记.md', contents: '# 标题\r\n正文\n' }],
      ],
      downloads: [],
    },
    {
      name: 'saveAs a name ending in a dot offers TXT 文件',
      answers: { dialog_save: { value: null } },
      call: ['saveAs', { defaultName: 'notes.', content: 'x' }],
      want: { ok: false, cancelled: true },
      calls: [['dialog_save', { options: { title: '保存文件', defaultPath: 'notes.', filters: [{ name: 'TXT 文件', extensions: ['txt'] }] } }]],
      downloads: [],
    },
    {
      name: 'saveAs of an upper-case name lower-cases the filter extension',
      answers: { dialog_save: { value: '' } },
      call: ['saveAs', { defaultName: 'Page.HTML', content: '' }],
      want: { ok: false, cancelled: true },
      calls: [['dialog_save', { options: { title: '保存文件', defaultPath: 'Page.HTML', filters: [{ name: 'HTML 文件', extensions: ['html'] }] } }]],
      downloads: [],
    },
    {
      name: 'saveAs whose write fails falls back to a download and says where it went',
      answers: { dialog_save: { value: '/ro/a.md' }, save_text_file: { error: 'Permission denied (os error 13)' } },
      call: ['saveAs', { defaultName: 'a.md', content: '保住我' }],
      want: {
        ok: true, path: null, web: true, fellBack: true, error: 'Permission denied (os error 13)', target: '/ro/a.md',
        name: 'a.md', downloadPath: DOWNLOADS + '/a.md',
      },
      calls: [
        ['dialog_save', { options: { title: '保存文件', defaultPath: 'a.md', filters: [{ name: 'MD 文件', extensions: ['md'] }] } }],
        ['save_text_file', { path: '/ro/a.md', contents: '保住我' }],
      ],
      downloads: [{ name: 'a.md', text: '保住我' }],
    },
    {
      name: 'saveAs whose dialog fails falls back to a download',
      answers: { dialog_save: { error: 'no display' } },
      call: ['saveAs', { content: 'z' }],
      want: {
        ok: true, path: null, web: true, fellBack: true, error: 'no display', target: null,
        name: 'document.txt', downloadPath: DOWNLOADS + '/document.txt',
      },
      calls: [['dialog_save', { options: { title: '保存文件', defaultPath: 'document.txt', filters: [{ name: 'TXT 文件', extensions: ['txt'] }] } }]],
      downloads: [{ name: 'document.txt', text: 'z' }],
    },
    {
      name: 'save looks at the bound path and writes it without a dialog',
      answers: { stat_file: { value: { mtimeMs: 1, size: 6 } }, save_text_file: { value: { mtimeMs: 2, size: 6 } } },
      call: ['save', { path: 'D:\\docs\\a.md', content: '改过' }],
      want: { ok: true, path: 'D:\\docs\\a.md', stamp: { mtimeMs: 2, size: 6 } },
      calls: [['stat_file', { path: 'D:\\docs\\a.md' }], ['save_text_file', { path: 'D:\\docs\\a.md', contents: '改过' }]],
      downloads: [],
    },
    {
      name: 'save whose write fails downloads under the base name, and a second time under its next free name',
      answers: { stat_file: { error: 'Permission denied (os error 13)' }, save_text_file: { error: 'No such file or directory (os error 2)' } },
      call: ['save', { path: '/gone/dir/b.md', content: '别丢' }],
      repeat: true,
      want: {
        ok: true, path: null, web: true, fellBack: true, error: 'No such file or directory (os error 2)',
        target: '/gone/dir/b.md', name: 'b (1).md', downloadPath: DOWNLOADS + '/b (1).md',
      },
      calls: [['stat_file', { path: '/gone/dir/b.md' }], ['save_text_file', { path: '/gone/dir/b.md', contents: '别丢' }]],
      downloads: [{ name: 'b.md', text: '别丢' }],
    },
    {
      name: 'save whose write and fallback download both fail claims nothing was written',
      answers: { stat_file: { value: { mtimeMs: 1, size: 1 } }, save_text_file: { error: 'Permission denied (os error 13)' } },
      downloadError: 'No such file or directory (os error 2)',
      call: ['save', { path: '/ro/c.md', content: '还在编辑器里' }],
      want: {
        ok: false, path: null, web: false, fellBack: true, error: 'Permission denied (os error 13)',
        target: '/ro/c.md', downloadError: 'No such file or directory (os error 2)',
      },
      calls: [['stat_file', { path: '/ro/c.md' }], ['save_text_file', { path: '/ro/c.md', contents: '还在编辑器里' }]],
      downloads: [{ name: 'c.md', text: '还在编辑器里' }],
    },
  ];

  for (const c of saveCases) {
    test(c.name, async () => {
      if (c.repeat) {
        await reset(c.answers, {}, c.downloadError);
        await runWithDownload(page, ([op, opts]) => FileSaver[op](opts), c.call);
      }
      await reset(c.answers, {}, c.downloadError);
      const { result, files } = await runWithDownload(page, ([op, opts]) => FileSaver[op](opts), c.call);
      assert.deepEqual(result, c.want);
      assert.deepEqual(await calls(), c.calls);
      assert.deepEqual(files, c.downloads);
    });
  }

  const surrogateCases = [
    { name: 'a lone high surrogate', text: 'a\uD800b', written: 'a\uFFFDb', replaced: 1 },
    { name: 'a lone low surrogate and a reversed pair', text: '\uDC00x\uDE00\uD83D', written: '\uFFFDx\uFFFD\uFFFD', replaced: 3 },
    { name: 'a whole pair stays', text: 'a\uD83D\uDE00b', written: 'a\uD83D\uDE00b', replaced: 0 },
  ];
  for (const c of surrogateCases) {
    test('save of ' + c.name + ' writes what UTF-8 can hold and counts the replacements', async () => {
      await reset({ save_text_file: { value: null } }, { '/d/s.md': { text: 'old' } });
      const result = await page.evaluate((text) => FileSaver.save({ path: '/d/s.md', content: text }), c.text);
      assert.deepEqual(result, c.replaced ? { ok: true, path: '/d/s.md', replaced: c.replaced } : { ok: true, path: '/d/s.md' });
      assert.deepEqual(await calls(), [['stat_file', { path: '/d/s.md' }], ['save_text_file', { path: '/d/s.md', contents: c.written }]]);
    });
  }

  // 保存 of a file the document read compares the stamp it was read with first; a changed or missing file makes the
  // user choose.
  const CHANGED = /^「a\.md」在磁盘上被别的程序改过了（在打开或上次保存之后）：\n\/d\/a\.md\n\n覆盖会丢掉那些改动。要怎么做？$/;
  const GONE = /^文件已不在原处：「a\.md」在打开或上次保存之后被移走或删除了：\n\/d\/a\.md\n\n要在原处重新写入它，还是另存到别处？$/;
  const written = { ok: true, path: '/d/a.md', stamp: { mtimeMs: 3000, size: 3 } };
  const changedCases = [
    { name: 'an unchanged file is written without a question', now: { mtimeMs: 1000, size: 3 }, button: null,
      want: written, writes: ['/d/a.md'] },
    { name: 'a changed file is overwritten when the user says 覆盖', now: { mtimeMs: 2000, size: 3 }, button: '覆盖',
      question: CHANGED, buttons: ['取消', '另存为…', '覆盖'], want: written, writes: ['/d/a.md'] },
    { name: 'a changed file is left alone on 取消', now: { mtimeMs: 1000, size: 9 }, button: '取消',
      question: CHANGED, buttons: ['取消', '另存为…', '覆盖'], want: { ok: false, cancelled: true }, writes: [] },
    { name: 'a changed file is saved elsewhere on 另存为…', now: { mtimeMs: 2000, size: 9 }, button: '另存为…',
      question: CHANGED, buttons: ['取消', '另存为…', '覆盖'], want: { ...written, path: '/d/b.md' }, writes: ['/d/b.md'] },
    { name: 'a file gone from the disk is written again on 重新写入', now: null, button: '重新写入',
      question: GONE, buttons: ['取消', '另存为…', '重新写入'], want: { ...written, recreated: true }, writes: ['/d/a.md'] },
    { name: 'a file gone from the disk is saved elsewhere on 另存为…', now: null, button: '另存为…',
      question: GONE, buttons: ['取消', '另存为…', '重新写入'], want: { ...written, path: '/d/b.md' }, writes: ['/d/b.md'] },
    { name: 'a file gone from the disk stays gone on 取消', now: null, button: '取消',
      question: GONE, buttons: ['取消', '另存为…', '重新写入'], want: { ok: false, cancelled: true }, writes: [] },
  ];
  for (const c of changedCases) {
    test('save after open: ' + c.name, async () => {
      await reset({
        dialog_open: { value: ['/d/a.md'] },
        stat_file: { value: c.now },
        dialog_save: { value: '/d/b.md' },
        save_text_file: { value: { mtimeMs: 3000, size: 3 } },
      }, { '/d/a.md': { text: 'abc', mtimeMs: 1000 } });
      const saving = page.evaluate(async () => {
        const opened = await FileSaver.openFiles({});
        return FileSaver.save({ path: '/d/a.md', content: 'new', stamp: opened.files[0].diskStamp });
      });
      if (c.button) {
        await page.waitForSelector('.ui-overlay');
        assert.deepEqual(await page.$$eval('.ui-overlay .ui-btn', (b) => b.map((x) => x.textContent)), c.buttons);
        assert.match(await page.textContent('.ui-overlay .ui-msg'), c.question);
        await page.click(`.ui-overlay .ui-btn:text-is("${c.button}")`);
      }
      assert.deepEqual(await saving, c.want);
      const writes = (await calls()).filter(([command]) => command === 'save_text_file').map(([, a]) => a.path);
      assert.deepEqual(writes, c.writes);
      assert.equal(await page.$('.ui-overlay'), null);
    });
  }

  test('a file saved by the page is compared with the stamp that save answered', async () => {
    await reset({ stat_file: { value: { mtimeMs: 3000, size: 3 } }, save_text_file: { value: { mtimeMs: 3000, size: 3 } } });
    const second = await page.evaluate(async () => {
      const first = await FileSaver.save({ path: '/d/c.md', content: 'one' });
      return FileSaver.save({ path: '/d/c.md', content: 'two', stamp: first.stamp });
    });
    assert.deepEqual(second, { ok: true, path: '/d/c.md', stamp: { mtimeMs: 3000, size: 3 } });
    assert.deepEqual((await calls()).map(([command]) => command), ['stat_file', 'save_text_file', 'stat_file', 'save_text_file']);
  });

  // A file read in GBK is written back with its form; text GBK cannot hold asks before anything is written.
  const GBK = { encoding: 'gbk', bom: false, eol: 'crlf', mixed: false };
  const UTF8 = { encoding: 'utf-8', bom: false, eol: 'crlf', mixed: false };
  const UNWRITABLE = { unwritable: { encoding: 'gbk', line: 2, column: 3, character: '😀' } };
  const formCases = [
    { name: 'text the form holds is written in it', answers: [{ mtimeMs: 5, size: 4 }], button: null,
      want: { ok: true, path: '/d/g.md', stamp: { mtimeMs: 5, size: 4 } }, forms: [GBK] },
    { name: 'text it cannot hold is written as UTF-8 when the user says so', answers: [UNWRITABLE, { mtimeMs: 6, size: 9 }],
      button: '改用 UTF-8 保存', want: { ok: true, path: '/d/g.md', stamp: { mtimeMs: 6, size: 9 }, form: UTF8 }, forms: [GBK, UTF8] },
    { name: 'text it cannot hold writes nothing on 取消', answers: [UNWRITABLE], button: '取消',
      want: { ok: false, cancelled: true }, forms: [GBK] },
  ];
  for (const c of formCases) {
    test('save in the form the file was read in: ' + c.name, async () => {
      await reset({ save_text_file: { values: c.answers.slice() } }, { '/d/g.md': { text: 'x', mtimeMs: 1 } });
      const saving = page.evaluate((form) => FileSaver.save({ path: '/d/g.md', content: '中文\n文😀', form }), GBK);
      if (c.button) {
        await page.waitForSelector('.ui-overlay');
        assert.deepEqual(await page.$$eval('.ui-overlay .ui-btn', (b) => b.map((x) => x.textContent)), ['取消', '改用 UTF-8 保存']);
        assert.equal(await page.textContent('.ui-overlay .ui-msg'), '「g.md」原来是 GBK 编码，现在的内容里有 GBK 写不下的字符：' +
          '第 2 行第 3 个字符「😀」。\n/d/g.md\n\n要改用 UTF-8 保存吗？改用后这个文件以后都按 UTF-8 保存；取消则什么都不写入。');
        await page.click(`.ui-overlay .ui-btn:text-is("${c.button}")`);
      }
      assert.deepEqual(await saving, c.want);
      const writes = (await calls()).filter(([command]) => command === 'save_text_file').map(([, a]) => a);
      assert.deepEqual(writes, c.forms.map((form) => ({ path: '/d/g.md', contents: '中文\n文😀', form })));
    });
  }

  test('a page written in another encoding declares it; in UTF-16 it keeps its mark and its UTF-8 declaration', async () => {
    await reset({ save_text_file: { value: { mtimeMs: 1, size: 1 } } }, { '/d/p.html': { text: 'x' } });
    const page8 = '<html><head><meta charset="UTF-8"><title>t</title></head><body>中</body></html>';
    for (const encoding of ['gbk', 'utf-16le']) {
      await page.evaluate(([content, form]) => FileSaver.save({ path: '/d/p.html', content, mime: 'text/html;charset=utf-8', form }),
        [page8, { ...GBK, encoding }]);
    }
    const contents = (await calls()).filter(([command]) => command === 'save_text_file').map(([, a]) => a.contents);
    assert.deepEqual(contents, [page8.replace('UTF-8', 'gbk'), page8]);
  });

  // What the user is told after a save: the message line, or an alert whose text is read off the dialog.
  const reportCases = [
    { name: 'a written file', res: { ok: true, path: '/d/周报.md' }, overwrite: false,
      toast: '已保存：周报.md（下次点【保存】直接覆盖）' },
    { name: 'an overwritten file', res: { ok: true, path: '/d/周报.md' }, overwrite: true, toast: '已覆盖：周报.md' },
    { name: 'a file written again where it had gone from', res: { ok: true, path: '/d/周报.md', recreated: true },
      overwrite: true, toast: '已重新写入：周报.md' },
    { name: 'a browser download', res: { ok: true, path: null, web: true, name: '周报.md' }, toast: '已下载 周报.md' },
    { name: 'a cancelled dialog', res: { ok: false, cancelled: true } },
    {
      name: 'a fallback names the failed file, the reason and where the download went',
      res: { ok: true, path: null, web: true, fellBack: true, error: 'Permission denied (os error 13)', target: '/d/周报.md',
        name: '周报 (1).md', downloadPath: '/home/u/下载/周报 (1).md' },
      alert: '保存失败：/d/周报.md\n原因：Permission denied (os error 13)\n\n内容没有丢：已改为备用下载，存成了\n/home/u/下载/周报 (1).md',
    },
    {
      name: 'replaced characters are told beside the written file',
      res: { ok: true, path: '/d/周报.md', replaced: 2 }, overwrite: true, toast: '已覆盖：周报.md',
      alert: '文档里有 2 个残缺的字符（孤立的 UTF-16 代理项），UTF-8 文件存不下它们，写出的文件里已换成 \uFFFD（U+FFFD）。编辑器里的原文没有改动。',
    },
    {
      name: 'a fallback that could not be written either claims nothing',
      res: { ok: false, path: null, web: false, fellBack: true, error: 'Permission denied (os error 13)', target: null,
        downloadError: 'No such file or directory (os error 2)' },
      alert: '保存失败：周报.md\n原因：Permission denied (os error 13)\n\n备用下载也没能写入：No such file or directory (os error 2)' +
        '\n内容还在编辑器里，请用「另存为」换个位置再试。',
    },
  ];
  for (const c of reportCases) {
    test('report: ' + c.name, async () => {
      const told = await page.evaluate(async ([res, overwrite]) => {
        const toasts = [];
        FileSaver.reportSave(res, '周报.md', overwrite, (text) => toasts.push(text));
        const msg = document.querySelector('.ui-overlay .ui-msg');
        const alert = msg ? msg.textContent : null;
        if (msg) document.querySelector('.ui-overlay .ui-btn').click();
        return { toasts, alert };
      }, [c.res, !!c.overwrite]);
      assert.deepEqual(told, { toasts: c.toast ? [c.toast] : [], alert: c.alert || null });
    });
  }

  test('a host download that could not be written is reported even when no save waits for it', async () => {
    await reset({}, {}, 'No such file or directory (os error 2)');
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['%PDF']));
      a.download = '报告.pdf';
      document.body.appendChild(a);
      a.click();
      a.remove();
    });
    await page.waitForSelector('.ui-overlay .ui-msg');
    assert.equal(await page.textContent('.ui-overlay .ui-msg'),
      '下载失败：报告.pdf 没能写入下载文件夹 /home/u/下载\n原因：No such file or directory (os error 2)');
    await page.click('.ui-overlay .ui-btn');
    await reset();
  });

  // Reads a result's files back as plain values in the page.
  const describeOpen = () =>
    page.evaluate(async (opts) => {
      const r = await FileSaver.openFiles(opts);
      if (r.files) {
        r.files = await Promise.all(r.files.map(async (f) => ({
          name: f.name, type: f.type, diskPath: f.diskPath, form: f.diskForm,
          bytes: Array.from(new Uint8Array(await f.arrayBuffer())).slice(0, 8), text: f.type.startsWith('text') ? await FileSaver.readText(f) : undefined,
        })));
      }
      return r;
    }, { filters: [{ name: '网页', extensions: ['html', 'htm'] }] });

  const LF = { encoding: 'utf-8', bom: false, eol: 'lf', mixed: false };
  test('open reads text as text and images as bytes, in the order picked, one at a time', async () => {
    const picked = ['/site/page.html', 'C:\\site\\style.css', '/site/img/LOGO.PNG'];
    await reset({ dialog_open: { value: picked } }, {
      '/site/page.html': { text: '<p>页面</p>\r\n' },
      'C:\\site\\style.css': { text: 'p{color:red}' },
      '/site/img/LOGO.PNG': { b64: 'iVBORw0KGgo=' },
    });
    const r = await describeOpen();
    assert.deepEqual(r, {
      ok: true,
      paths: picked,
      failed: [],
      renamed: [],
      damaged: [],
      files: [
        { name: 'page.html', type: 'text/plain;charset=utf-8', diskPath: picked[0], bytes: [60, 112, 62, 233, 161, 181, 233, 157], text: '<p>页面</p>\r\n',
          form: { encoding: 'utf-8', bom: false, eol: 'crlf', mixed: false } },
        { name: 'style.css', type: 'text/plain;charset=utf-8', diskPath: picked[1], bytes: [112, 123, 99, 111, 108, 111, 114, 58], text: 'p{color:red}',
          form: LF },
        { name: 'LOGO.PNG', type: 'image/png', diskPath: picked[2], bytes: [137, 80, 78, 71, 13, 10, 26, 10], text: undefined, form: undefined },
      ],
    });
    const c = await calls();
    assert.deepEqual(c[0], ['dialog_open', { options: { title: '打开文件', multiple: true, directory: false, filters: [{ name: '网页', extensions: ['html', 'htm'] }] } }]);
    assert.deepEqual(c.slice(1).map((x) => x[0]), ['read_file_base64', 'read_file_base64', 'read_file_base64']);
    assert.equal(await page.evaluate(() => window.__fake.maxBusy), 1, 'reads never overlap');
  });

  const openCases = [
    { name: 'cancelled with null', answer: { value: null }, want: { ok: false, cancelled: true } },
    { name: 'cancelled with an empty list', answer: { value: [] }, want: { ok: false, cancelled: true } },
    { name: 'a dialog failure', answer: { error: 'portal gone' }, want: { ok: false, error: 'portal gone' } },
    {
      name: 'an unreadable file is named and the rest of the batch is still read',
      answer: { value: ['/a.md', '/locked.txt', '/c.md'] },
      want: {
        ok: true,
        paths: ['/a.md', '/c.md'],
        files: [
          { name: 'a.md', type: 'text/plain;charset=utf-8', diskPath: '/a.md', bytes: [97], text: 'a', form: LF },
          { name: 'c.md', type: 'text/plain;charset=utf-8', diskPath: '/c.md', bytes: [99], text: 'c', form: LF },
        ],
        failed: [{ path: '/locked.txt', name: 'locked.txt', error: 'Permission denied (os error 13)' }],
        renamed: [],
        damaged: [],
      },
      reads: ['/a.md', '/locked.txt', '/c.md'],
    },
    {
      name: 'a batch with nothing readable fails with the first error',
      answer: { value: ['/locked.txt', '/gone.png'] },
      want: { ok: false, error: 'Permission denied (os error 13)' },
      reads: ['/locked.txt', '/gone.png'],
    },
    {
      name: 'a name that was not UTF-8 is read but not bound, and listed as renamed',
      answer: { value: ['/a.md', '/caf\uFFFD.md'] },
      want: {
        ok: true,
        paths: ['/a.md', '/caf\uFFFD.md'],
        files: [
          { name: 'a.md', type: 'text/plain;charset=utf-8', diskPath: '/a.md', bytes: [97], text: 'a', form: LF },
          { name: 'caf\uFFFD.md', type: 'text/plain;charset=utf-8', diskPath: undefined, bytes: [99], text: 'c', form: LF },
        ],
        failed: [],
        renamed: ['caf\uFFFD.md'],
        damaged: [],
      },
      reads: ['/a.md', '/caf\uFFFD.md'],
    },
    {
      name: 'a single path string counts as a list of one',
      answer: { value: '/only.md' },
      want: { ok: true, paths: ['/only.md'], files: [{ name: 'only.md', type: 'text/plain;charset=utf-8', diskPath: '/only.md', bytes: [35, 32, 49], text: '# 1', form: LF }], failed: [], renamed: [], damaged: [] },
      reads: ['/only.md'],
    },
  ];
  for (const c of openCases) {
    test('open: ' + c.name, async () => {
      await reset({ dialog_open: c.answer }, {
        '/a.md': { text: 'a' }, '/caf\uFFFD.md': { text: 'c' }, '/locked.txt': { error: 'Permission denied (os error 13)' }, '/c.md': { text: 'c' }, '/only.md': { text: '# 1' },
      });
      assert.deepEqual(await describeOpen(), c.want);
      assert.deepEqual((await calls()).slice(1).map((x) => x[1].path), c.reads || []);
    });
  }

  // Files whose bytes are not all valid text open unbound, and the user is told which bytes were replaced.
  test('open: a file that is not all valid text is not bound, and its bad bytes are named', async () => {
    const utf8 = [...new TextEncoder().encode('第一行\n第二行')];
    const files = {
      '/gbk.md': { b64: btoa(String.fromCharCode(0xd6, 0xd0, 0xce, 0xc4, 13, 10)) },
      '/stray.md': { b64: btoa(String.fromCharCode(...utf8.slice(0, 10), 0xff, ...utf8.slice(10), 0xe4, 0xb8)) },
      '/nothing.md': { b64: btoa(String.fromCharCode(0x41, 0xff, 0x42)) },
    };
    await reset({ dialog_open: { value: Object.keys(files) } }, files);
    const opened = await describeOpen();
    assert.deepEqual(opened.files.map((f) => [f.name, f.diskPath, f.text, f.form.encoding]), [
      ['gbk.md', '/gbk.md', '中文\r\n', 'gbk'],
      ['stray.md', undefined, '第一行\n\uFFFD第二行\uFFFD', 'utf-8'],
      ['nothing.md', undefined, 'A\uFFFDB', 'utf-8'],
    ]);
    const told = await page.evaluate(async () => {
      const read = await FileSaver.readDiskFiles(['/gbk.md', '/stray.md', '/nothing.md']);
      const seen = [];
      const telling = FileSaver.tellRead(read);
      for (;;) {
        const msg = document.querySelector('.ui-overlay .ui-msg');
        if (msg) {
          seen.push(msg.textContent);
          document.querySelector('.ui-overlay .ui-btn').click();
          if (seen.length === 2) break;
        }
        await new Promise((r) => setTimeout(r, 10));
      }
      await telling;
      return { damaged: read.damaged.map((f) => f.name), seen };
    });
    const tail = '\n为了不改坏原文件，它作为副本打开，没有关联源文件：原文件不会被覆盖，保存时会让你另选位置。';
    assert.deepEqual(told, {
      damaged: ['stray.md', 'nothing.md'],
      seen: [
        '「stray.md」不是完全有效的 UTF-8 文本，无法识别的字节已显示为 \uFFFD（U+FFFD）：\n' +
          '· 第 2 行，文件第 11 个字节起：FF\n· 第 2 行，文件第 21 个字节起：E4 B8' + tail,
        '「nothing.md」的字节不符合能识别的任何编码（UTF-8、GBK/GB18030、UTF-16），已按 UTF-8 显示，' +
          '无法识别的字节已显示为 \uFFFD（U+FFFD）：\n· 第 1 行，文件第 2 个字节起：FF' + tail,
      ],
    });
  });

  test('open with multiple false asks for one file', async () => {
    await reset({ dialog_open: { value: null } });
    await page.evaluate(() => FileSaver.openFiles({ multiple: false }));
    assert.deepEqual(await calls(), [['dialog_open', { options: { title: '打开文件', multiple: false, directory: false, filters: [] } }]]);
  });
});

describe('in a plain browser', () => {
  // The workbench once both views have painted their libraries, so what the page adds after that is the call's.
  async function openStarted(init) {
    const opened = await browser.openPage('index.html', { init });
    await Promise.all(['#doc-items li', '#html-doc-items li', '#md-preview p']
      .map((s) => opened.page.waitForSelector(s, { state: 'attached' })));
    return opened;
  }

  const pages = [
    ['without a bridge object', undefined],
    ['with a bridge object whose invoke is not a function', () => { window.__HOST__ = { invoke: 'no' }; }],
  ];
  for (const [label, init] of pages) {
    test('saves by download and leaves opening to the caller, ' + label, async () => {
      const { page, errors } = await openStarted(init);
      assert.equal(await page.evaluate(() => FileSaver.isDesktop()), false);
      const cases = [
        [['saveAs', { defaultName: '笔记.md', content: '# 笔记' }], { name: '笔记.md', text: '# 笔记' }],
        [['save', { path: 'D:\\docs\\a.md', content: 'A' }], { name: 'a.md', text: 'A' }],
        [['save', { path: '', content: 'B' }], { name: 'document', text: 'B' }],
      ];
      for (const [call, file] of cases) {
        const { result, files } = await runWithDownload(page, ([op, opts]) => FileSaver[op](opts), call);
        assert.deepEqual(result, { ok: true, path: null, web: true, name: file.name }, call[0]);
        assert.deepEqual(files, [file]);
      }
      assert.deepEqual(await page.evaluate(() => FileSaver.openFiles({})), { ok: false, web: true });
      assert.deepEqual(errors.filter((e) => /save\.js|FileSaver|invoke/.test(e)), []);
    });
  }

  test('download takes a blob as it is', async () => {
    const { page } = await openStarted();
    const { files } = await runWithDownload(page, () =>
      FileSaver.download('p.html', new Blob(['<b>x</b>'], { type: 'text/html' })));
    assert.deepEqual(files, [{ name: 'p.html', text: '<b>x</b>' }]);
  });

  test('baseName and base64ToBytes', async () => {
    const { page } = await browser.openPage('index.html');
    const got = await page.evaluate(() => ({
      names: ['D:\\docs\\a.md', '/home/u/b.md', 'c.md', 'mixed/dir\\d.md', 'dir/', '', null].map(FileSaver.baseName),
      bytes: ['', 'QQ==', 'QUI=', 'QUJD', '/w=='].map((s) => Array.from(FileSaver.base64ToBytes(s))),
    }));
    assert.deepEqual(got.names, ['a.md', 'b.md', 'c.md', 'd.md', '', '', '']);
    assert.deepEqual(got.bytes, [[], [65], [65, 66], [65, 66, 67], [255]]);
  });
});
