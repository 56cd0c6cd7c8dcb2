// Saving through the real host when the disk says no: the user is told the file and the reason, the fallback
// download says where it went, nothing is cut or faked, and paths the file commands must not take are refused.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, until, REPO_ROOT, START_URL, MD_VIEW, SET_MD_TEXT } from './harness.mjs';

const KEY = 'qorn_md_docs_v1';

describe('saving through the real host', () => {
  let host;
  let home;
  let downloads;
  before(async () => {
    host = await startHost({
      prepare(dirs) {
        downloads = join(dirs.home, '下载');
        mkdirSync(downloads);
        writeFileSync(join(dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
      },
    });
    home = host.dirs.home;
    await host.navigate(START_URL);
  });
  after(() => host?.close());

  const listShown = () => until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"),
    'the Markdown list');

  // Starts the page again with one Markdown document bound to `path`, then types `text` into it. The page is
  // loaded fresh first, so that no store of an earlier edit lands after the library is seeded.
  async function boundDocument(path, text) {
    await host.navigate(START_URL);
    await listShown();
    await host.execute(`localStorage.setItem(arguments[0], JSON.stringify([{ id: 'e2e-bound', name: 'ro',
      content: '# 原文\\n', filePath: arguments[1], updated: Date.now() }])); return 1`, [KEY, path]);
    await host.navigate(START_URL);
    await until(() => host.execute("return document.getElementById('md-saved-to').textContent === '已关联 ro.md'"),
      'the bound document');
    await host.execute(`${SET_MD_TEXT} return 1`, [text]);
  }

  async function alertAfterSave() {
    await host.execute("document.getElementById('btn-save-md').click(); return 1");
    const message = await until(() => host.execute(
      "const m = document.querySelector('.ui-overlay .ui-msg'); return m && m.textContent"), 'the alert');
    await host.execute("document.querySelector('.ui-overlay .ui-btn').click(); return 1");
    return message;
  }

  const label = () => host.execute("return document.getElementById('md-saved-to').textContent");
  const visible = (folder) => readdirSync(folder).sort();

  test('a read-only bound file stays as it was; the alert names it, the reason and the fallback file', async () => {
    const path = join(home, 'ro.md');
    writeFileSync(path, '# 原文\n');
    chmodSync(path, 0o444);
    writeFileSync(join(downloads, 'ro.md'), 'an older download');
    await boundDocument(path, '# 新的内容\n');
    assert.equal(await alertAfterSave(), `保存失败：${path}\n原因：Permission denied (os error 13)\n\n` +
      `内容没有丢：已改为备用下载，存成了\n${join(downloads, 'ro (1).md')}`);
    assert.equal(await label(), '保存失败 · ro.md');
    assert.equal(readFileSync(path, 'utf8'), '# 原文\n');
    assert.equal(statSync(path).mode & 0o777, 0o444);
    assert.equal(readFileSync(join(downloads, 'ro (1).md'), 'utf8'), '# 新的内容\n');
    assert.equal(readFileSync(join(downloads, 'ro.md'), 'utf8'), 'an older download');
    assert.deepEqual(visible(downloads), ['ro (1).md', 'ro.md']);
    assert.ok(!visible(home).some((n) => n.endsWith('.part')), 'no part file is left beside the document');
  });

  test('with the download folder gone the fallback is reported as not written, and nothing else is claimed', async () => {
    rmSync(downloads, { recursive: true });
    const path = join(home, 'ro.md');
    await boundDocument(path, '# 又改了\n');
    assert.equal(await alertAfterSave(), `保存失败：${path}\n原因：Permission denied (os error 13)\n\n` +
      '备用下载也没能写入：No such file or directory (os error 2)\n内容还在编辑器里，请用「另存为」换个位置再试。');
    assert.equal(await label(), '保存失败 · ro.md');
    assert.equal(readFileSync(path, 'utf8'), '# 原文\n');
    assert.equal(existsSync(downloads), false, 'no download folder is made');
    mkdirSync(downloads);
  });

  test('a lone surrogate is saved as U+FFFD and the user is told; the editor keeps its text', async () => {
    const path = join(home, 'ro.md');
    chmodSync(path, 0o644);
    await boundDocument(path, '');
    // Built in the page: a lone surrogate does not survive the WebDriver's JSON on its way in.
    await host.execute(`const view = ${MD_VIEW};
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: 'a' + String.fromCharCode(0xD800) + 'b\\n' } });
      return 1`);
    assert.equal(await alertAfterSave(), '文档里有 1 个残缺的字符（孤立的 UTF-16 代理项），UTF-8 文件存不下它们，' +
      '写出的文件里已换成 \uFFFD（U+FFFD）。编辑器里的原文没有改动。');
    assert.deepEqual(readFileSync(path), Buffer.from('a\uFFFDb\n', 'utf8'));
    assert.equal(await label(), '已关联 ro.md');
    assert.equal(await host.execute(`return ${MD_VIEW}.state.doc.toString() === 'a' + String.fromCharCode(0xD800) + 'b\\n'`), true);
    assert.ok(!visible(home).some((n) => n.endsWith('.part')));
  });

  test('a bound file changed on disk before 保存 makes the user choose; 取消 keeps it, 覆盖 replaces it', async () => {
    const path = join(home, 'ro.md');
    chmodSync(path, 0o644);
    await boundDocument(path, '# 第一版\n');
    await host.execute("document.getElementById('btn-save-md').click(); return 1");
    await until(() => host.execute("return document.getElementById('toast').textContent === '已覆盖：ro.md'"), 'the first save');
    writeFileSync(path, '# 别的程序写的\n');
    await host.execute(`${SET_MD_TEXT} return 1`, ['# 第二版\n']);
    const ask = async (button) => {
      await host.execute("document.getElementById('btn-save-md').click(); return 1");
      const told = await until(() => host.execute(`const m = document.querySelector('.ui-overlay .ui-msg');
        return m && [m.textContent, [...document.querySelectorAll('.ui-overlay .ui-btn')].map((b) => b.textContent)]`), 'the question');
      await host.execute(`[...document.querySelectorAll('.ui-overlay .ui-btn')].find((b) => b.textContent === arguments[0]).click();
        return 1`, [button]);
      return told;
    };
    assert.deepEqual(await ask('取消'), [`「ro.md」在磁盘上被别的程序改过了（在打开或上次保存之后）：\n${path}\n\n覆盖会丢掉那些改动。要怎么做？`,
      ['取消', '另存为…', '覆盖']]);
    assert.equal(readFileSync(path, 'utf8'), '# 别的程序写的\n');
    await host.execute("document.getElementById('toast').textContent = ''; return 1");
    await ask('覆盖');
    await until(() => readFileSync(path, 'utf8') === '# 第二版\n', 'the overwritten file');
    await until(() => host.execute("return document.getElementById('toast').textContent === '已覆盖：ro.md'"), 'the toast');
    assert.equal(await label(), '已关联 ro.md');
    assert.ok(!visible(home).some((n) => n.endsWith('.part')));
  });

  test('a path with NUL and a relative path are refused and write nothing', async () => {
    const cases = [
      [{ path: join(home, 'a.md') + '\u0000.bak', contents: 'x' }, '路径里有 NUL 字符（U+0000），文件命令不接受这样的路径'],
      [{ path: 'rel.md', contents: 'x' }, '文件命令只接受绝对路径，收到的是：rel.md'],
    ];
    for (const [args, error] of cases) {
      assert.deepEqual(await host.invoke('save_text_file', args), { ok: false, error, isError: true }, args.path);
      assert.deepEqual(await host.invoke('read_text_file', { path: args.path }), { ok: false, error, isError: true });
    }
    assert.equal(existsSync(join(home, 'a.md')), false);
    assert.equal(existsSync(join(REPO_ROOT, 'rel.md')), false);
    assert.equal(existsSync(join(home, 'rel.md')), false);
  });
});
