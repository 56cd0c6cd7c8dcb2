// Drops through the real host at the edges: names that are not UTF-8, and files too large to read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, dragFiles, until, START_URL } from './harness.mjs';

const mdLibrary = (host) => host.execute("return JSON.parse(localStorage.getItem('qorn_md_docs_v1') || '[]')");

test('a dropped file whose name is not UTF-8 is imported under its shown name and the user is told', async () => {
  const host = await startHost();
  let source;
  try {
    const folder = join(host.dirs.home, 'gbk');
    mkdirSync(folder);
    // "中文.md" in GBK: four bytes that are not UTF-8.
    const gbkName = Buffer.concat([Buffer.from(folder + '/'), Buffer.from([0xd6, 0xd0, 0xce, 0xc4]), Buffer.from('.md')]);
    writeFileSync(gbkName, '# 旧编码的文件名\n');
    writeFileSync(join(folder, 'plain.md'), '# plain\n');
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown list');

    source = await dragFiles([folder]);
    const message = await until(() => host.execute(
      "const m = document.querySelector('.ui-overlay .ui-msg'); return m && m.textContent"), 'the renamed-file message');
    assert.equal(message, '这些文件的名字不是有效的 UTF-8，无法识别的字节已显示为 \uFFFD：\n\uFFFD\uFFFD\uFFFD\uFFFD.md\n它们已按这个名字导入。');
    assert.equal(await host.execute("return document.getElementById('toast').textContent"), '已导入：2 份 Markdown');
    const docs = await mdLibrary(host);
    const byName = Object.fromEntries(docs.map((d) => [d.name, d]));
    assert.equal(byName['\uFFFD\uFFFD\uFFFD\uFFFD']?.content, '# 旧编码的文件名\n');
    assert.equal(byName.plain?.content, '# plain\n');
    assert.equal(readdirSync(folder, { encoding: 'buffer' }).length, 2, 'the files on disk are as they were');
  } finally {
    source?.kill('SIGKILL');
    await host.close();
  }
});

test('a large file in a dropped folder is not read: the rest is imported and the user is told', async () => {
  const host = await startHost();
  let source;
  try {
    const folder = join(host.dirs.home, 'big');
    mkdirSync(folder);
    writeFileSync(join(folder, 'a.md'), '# 小文件\n');
    // Sparse files: large to the host's walk, nothing on the test disk.
    writeFileSync(join(folder, 'big.md'), '');
    truncateSync(join(folder, 'big.md'), 20 * 1024 * 1024);
    writeFileSync(join(folder, 'huge.bin'), '');
    truncateSync(join(folder, 'huge.bin'), 64 * 1024 * 1024);
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown list');
    await host.execute(`window.__dropped = null;
      addEventListener('drop', (e) => { __dropped = [...e.dataTransfer.files].map((f) => [f.name, f.size]); }); return 1`);

    source = await dragFiles([folder]);
    const message = await until(() => host.execute(
      "const m = document.querySelector('.ui-overlay .ui-msg'); return m && m.textContent"), 'the skipped-file message');
    assert.equal(message, '这些文件没有导入：\n· big.md（20.0 MB，超过单个文件 16 MB 的上限）');
    assert.deepEqual(await host.execute('return __dropped'), [['a.md', Buffer.byteLength('# 小文件\n')], ['huge.bin', 0]], 'huge.bin is handed over unread');
    assert.equal(await host.execute("return document.getElementById('toast').textContent"), '已导入：1 份 Markdown');
    assert.equal(await host.execute("return document.getElementById('drop-overlay').classList.contains('hidden')"), true);
    const names = (await mdLibrary(host)).map((d) => d.name);
    assert.ok(names.includes('a') && !names.includes('big'), `library: ${names}`);
    assert.deepEqual(readdirSync(folder).sort(), ['a.md', 'big.md', 'huge.bin']);
  } finally {
    source?.kill('SIGKILL');
    await host.close();
  }
});
