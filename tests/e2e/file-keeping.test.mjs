// Files saved through the real host keep their form (encoding, mark, line ends) and what belongs to them (links,
// owner, mode, ACL, extended attributes); a file gone or changed since it was read is never written unasked.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chownSync, chmodSync, existsSync, linkSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, freshHome, until, START_URL, MD_VIEW } from './harness.mjs';

const utf8 = (text) => Buffer.from(text, 'utf8');
const utf16 = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
// GBK bytes of the few characters these files use.
const GBK = { 中: [0xd6, 0xd0], 文: [0xce, 0xc4], 正: [0xd5, 0xfd], 新: [0xd0, 0xc2], 的: [0xb5, 0xc4], 一: [0xd2, 0xbb], 行: [0xd0, 0xd0] };
const gbk = (text) => Buffer.from([...text].flatMap((c) => GBK[c] || [c.charCodeAt(0)]));
const ADDED = '新的一行';

// Each file as it is on disk before, and after a line is added at its end through the editor.
const FORMS = [
  { name: 'crlf', before: utf8('# 标题\r\n第一行\r\n'), after: utf8(`# 标题\r\n第一行\r\n${ADDED}\r\n`) },
  { name: 'cr', before: utf8('甲\r乙\r'), after: utf8(`甲\r乙\r${ADDED}\r`) },
  { name: 'mixed', before: utf8('one\r\ntwo\nthree\r\n'), after: utf8(`one\r\ntwo\nthree\r\n${ADDED}\r\n`) },
  { name: 'bom', before: utf8('\uFEFF# 带标记\n正文\n'), after: utf8(`\uFEFF# 带标记\n正文\n${ADDED}\n`) },
  { name: 'gbk', before: gbk('# 中文\r\n正文\r\n'), after: gbk(`# 中文\r\n正文\r\n${ADDED}\r\n`) },
  { name: 'utf16', before: utf16('# 双字节\r\n'), after: utf16(`# 双字节\r\n${ADDED}\r\n`) },
];

const click = (host, id) => host.execute('document.getElementById(arguments[0]).click(); return 1', [id]);
const toastShows = (host, text) => until(() => host.execute(
  "const t = document.getElementById('toast'); return !t.classList.contains('hidden') && t.textContent === arguments[0]",
  [text]), `the message ${text}`);
const clearToast = (host) => host.execute("document.getElementById('toast').textContent = ''; return 1");
const mdLibrary = (host) => host.execute("return JSON.parse(localStorage.getItem('qorn_md_docs_v1') || '[]')");

// Waits for the in-page dialog, answers it with `button` and gives its message and buttons.
async function answerDialog(host, button) {
  const shown = await until(() => host.execute(`const m = document.querySelector('.ui-overlay .ui-msg');
    return m && [m.textContent, [...document.querySelectorAll('.ui-overlay .ui-btn')].map((b) => b.textContent)]`),
  'the dialog');
  await host.execute(`[...document.querySelectorAll('.ui-overlay .ui-btn')].find((b) => b.textContent === arguments[0]).click();
    return 1`, [button]);
  await until(() => host.execute("return !document.querySelector('.ui-overlay')"), 'the dialog gone');
  return shown;
}

// Shows the Markdown document `name` and waits until it is bound to its file.
async function show(host, name) {
  await host.execute(`[...document.querySelectorAll('#doc-items li')].find((li) => li.title === arguments[0]).click();
    return 1`, [name]);
  await until(() => host.execute("return document.getElementById('md-saved-to').textContent.startsWith('已关联 ' + arguments[0])",
    [`${name}.md`]), `the bound document ${name}`);
}

async function save(host, name, toast = `已覆盖：${name}.md`) {
  await clearToast(host);
  await click(host, 'btn-save-md');
  await toastShows(host, toast);
}

const append = (host, text) => host.execute(`const view = ${MD_VIEW};
  view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } }); return 1`, [text]);

const attributes = (file) => ({
  acl: execFileSync('getfacl', ['-cp', file], { encoding: 'utf8' }),
  xattrs: execFileSync('getfattr', ['-d', '-m', '^user\\.', '--absolute-names', file], { encoding: 'utf8' }),
});

describe('files keep their form and what belongs to them', () => {
  let host;
  let folder;
  const path = (name) => join(folder, name);
  before(async () => {
    const dirs = freshHome('keeping');
    folder = join(dirs.home, 'docs');
    mkdirSync(folder);
    for (const f of FORMS) writeFileSync(path(`${f.name}.md`), f.before);
    // A Chinese UTF-8 file with one stray byte.
    writeFileSync(path('stray.md'), Buffer.concat([utf8('# 中文笔记\n第二行'), Buffer.from([0xff]), utf8('还是中文\n')]));
    writeFileSync(path('linked.md'), '# 两个名字\n');
    linkSync(path('linked.md'), path('other-name.md'));
    writeFileSync(path('owned.md'), '# 有主的文件\n');
    chownSync(path('owned.md'), 65534, 100);
    chmodSync(path('owned.md'), 0o640);
    execFileSync('setfacl', ['-m', 'u:nobody:r,g:users:rw', path('owned.md')]);
    execFileSync('setfattr', ['-n', 'user.dovetome.tag', '-v', 'kept', path('owned.md')]);
    // A page in GBK that says so, with CRLF line ends.
    writeFileSync(path('page.html'), Buffer.concat([utf8('<html><head><meta charset="gbk"><title>t</title></head>\r\n<body><p>'),
      gbk('中文'), utf8('</p></body></html>\r\n')]));
    const names = [...FORMS.map((f) => f.name), 'stray', 'linked', 'owned'];
    host = await startHost({ dirs, args: [...names.map((n) => path(`${n}.md`)), path('page.html')] });
    await host.navigate(START_URL);
  });
  after(() => host?.close());

  test('a UTF-8 file with a stray byte opens unbound with the byte named, never as GB18030', async () => {
    const [message] = await answerDialog(host, '知道了');
    assert.equal(message, '「stray.md」不是完全有效的 UTF-8 文本，无法识别的字节已显示为 \uFFFD（U+FFFD）：\n' +
      '· 第 2 行，文件第 25 个字节起：FF\n为了不改坏原文件，它作为副本打开，没有关联源文件：原文件不会被覆盖，保存时会让你另选位置。');
    const stray = (await mdLibrary(host)).find((d) => d.name === 'stray');
    assert.deepEqual([stray.filePath, stray.content], ['', '# 中文笔记\n第二行\uFFFD还是中文\n']);
  });

  test('an unedited 保存 leaves CRLF, CR, mixed, marked, GBK and UTF-16 files byte for byte as they were', async () => {
    for (const f of FORMS) {
      await show(host, f.name);
      await save(host, f.name);
      assert.deepEqual(readFileSync(path(`${f.name}.md`)), f.before, f.name);
    }
  });

  test('a line added is written in the file\'s encoding, mark and line ends', async () => {
    for (const f of FORMS) {
      await show(host, f.name);
      await append(host, `${ADDED}\n`);
      await save(host, f.name);
      assert.deepEqual(readFileSync(path(`${f.name}.md`)), f.after, f.name);
    }
  });

  test('text GBK cannot hold is written as UTF-8 only when the user says so', async () => {
    await show(host, 'gbk');
    await append(host, '😀');
    await click(host, 'btn-save-md');
    const [message, buttons] = await answerDialog(host, '取消');
    assert.equal(message, '「gbk.md」原来是 GBK 编码，现在的内容里有 GBK 写不下的字符：第 4 行第 1 个字符「😀」。\n' +
      `${path('gbk.md')}\n\n要改用 UTF-8 保存吗？改用后这个文件以后都按 UTF-8 保存；取消则什么都不写入。`);
    assert.deepEqual(buttons, ['取消', '改用 UTF-8 保存']);
    assert.deepEqual(readFileSync(path('gbk.md')), FORMS.find((f) => f.name === 'gbk').after);

    await clearToast(host);
    await click(host, 'btn-save-md');
    await answerDialog(host, '改用 UTF-8 保存');
    await toastShows(host, '已覆盖：gbk.md');
    assert.deepEqual(readFileSync(path('gbk.md')), utf8(`# 中文\r\n正文\r\n${ADDED}\r\n😀`));
    const stored = (await mdLibrary(host)).find((d) => d.name === 'gbk');
    assert.deepEqual(stored.fileForm, { encoding: 'utf-8', bom: false, eol: 'crlf', mixed: false });
  });

  test('a file with a second hard link is written in place: both names show the new text', async () => {
    const inode = statSync(path('linked.md')).ino;
    await show(host, 'linked');
    await append(host, '第二行\n');
    await save(host, 'linked');
    for (const name of ['linked.md', 'other-name.md']) {
      assert.equal(readFileSync(path(name), 'utf8'), '# 两个名字\n第二行\n', name);
      assert.equal(statSync(path(name)).ino, inode);
      assert.equal(statSync(path(name)).nlink, 2);
    }
    // The copy of the old text kept during the write is gone once the new text is on disk.
    assert.deepEqual(readdirSync(join(host.dirs.data, 'app.dovetome.Workbench', 'before-save')), []);
  });

  test('owner, group, mode, ACL and extended attributes stay after a save', async () => {
    const before = attributes(path('owned.md'));
    const owner = (info) => [info.uid, info.gid, info.mode & 0o7777];
    const owned = owner(statSync(path('owned.md')));
    assert.deepEqual(owned, [65534, 100, 0o660]);
    assert.match(before.acl, /^user:nobody:r--$/m);
    assert.match(before.xattrs, /^user\.dovetome\.tag="kept"$/m);
    await show(host, 'owned');
    await append(host, '改过\n');
    await save(host, 'owned');
    assert.equal(readFileSync(path('owned.md'), 'utf8'), '# 有主的文件\n改过\n');
    assert.deepEqual(attributes(path('owned.md')), before);
    assert.deepEqual(owner(statSync(path('owned.md'))), owned);
  });

  test('a page read in GBK is saved in GBK, declares it, and keeps its CRLF line ends', async () => {
    await click(host, 'tab-html');
    await until(() => host.execute("return document.getElementById('html-saved-to').textContent === '已关联 page.html'"),
      'the bound page');
    await clearToast(host);
    await click(host, 'btn-save-html');
    await toastShows(host, '已覆盖：page.html');
    const bytes = readFileSync(path('page.html'));
    const text = new TextDecoder('gbk', { fatal: true }).decode(bytes);
    assert.match(text, /<meta charset="gbk">/);
    assert.match(text, /<p>中文<\/p>/);
    assert.equal(text.replace(/\r\n/g, '').includes('\n'), false, 'every line ends in CRLF');
    assert.equal(bytes.includes(Buffer.from('中文')), false, 'no UTF-8 inside');
    await click(host, 'tab-md');
  });

  test('a bound file deleted since it was read is said to be gone and written again only when asked', async () => {
    rmSync(path('crlf.md'));
    await show(host, 'crlf');
    await click(host, 'btn-save-md');
    const [message, buttons] = await answerDialog(host, '取消');
    assert.equal(message, `文件已不在原处：「crlf.md」在打开或上次保存之后被移走或删除了：\n${path('crlf.md')}\n\n` +
      '要在原处重新写入它，还是另存到别处？');
    assert.deepEqual(buttons, ['取消', '另存为…', '重新写入']);
    assert.equal(existsSync(path('crlf.md')), false);

    await clearToast(host);
    await click(host, 'btn-save-md');
    await answerDialog(host, '重新写入');
    await toastShows(host, '已重新写入：crlf.md');
    assert.deepEqual(readFileSync(path('crlf.md')), FORMS[0].after);
  });
});

test('a file changed by another program between two starts is not overwritten silently', async () => {
  const dirs = freshHome('restart');
  const file = join(dirs.home, 'c.md');
  writeFileSync(file, '# 第一版\n');
  let host = await startHost({ dirs, args: [file] });
  try {
    await host.navigate(START_URL);
    await until(async () => (await mdLibrary(host)).some((d) => d.filePath === file && d.fileStamp), 'the bound document');
  } finally {
    await host.close();
  }
  writeFileSync(file, '# 别的程序写的，长一点\n');
  host = await startHost({ dirs });
  try {
    await host.navigate(START_URL);
    await show(host, 'c');
    await append(host, '我加的\n');
    await click(host, 'btn-save-md');
    const [message] = await answerDialog(host, '取消');
    assert.equal(message, `「c.md」在磁盘上被别的程序改过了（在打开或上次保存之后）：\n${file}\n\n覆盖会丢掉那些改动。要怎么做？`);
    assert.equal(readFileSync(file, 'utf8'), '# 别的程序写的，长一点\n');

    await click(host, 'btn-save-md');
    await answerDialog(host, '覆盖');
    await toastShows(host, '已覆盖：c.md');
    assert.equal(readFileSync(file, 'utf8'), '# 第一版\n我加的\n');
  } finally {
    await host.close();
  }
});
