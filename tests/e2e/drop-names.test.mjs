// Drops through the real host of files the page can only name approximately: names that are not UTF-8.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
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
