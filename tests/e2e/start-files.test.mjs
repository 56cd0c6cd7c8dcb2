// Files named on the host's command line open bound, as from the open dialog; 保存 then writes them in place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, freshHome, until, START_URL, SET_MD_TEXT } from './harness.mjs';

test('a start with a Markdown file and a page opens both bound, and the file is saved in place', async () => {
  const dirs = freshHome('start');
  const notes = join(dirs.home, 'notes.md');
  const page = join(dirs.home, 'page.html');
  writeFileSync(notes, '# 命令行里的笔记\n');
  writeFileSync(page, '<html><head><title>页</title></head><body><p>命令行里的网页</p></body></html>');
  const host = await startHost({ dirs, args: [notes, page, join(dirs.home, 'missing.md')] });
  try {
    await host.navigate(START_URL);
    const told = await until(() => host.execute(
      "const m = document.querySelector('.ui-overlay .ui-msg'); return m && m.textContent"), 'the unread message');
    assert.equal(told, '以下文件读取失败，没有导入：\nmissing.md');
    await host.execute("document.querySelector('.ui-overlay .ui-btn').click(); return 1");
    const libraries = await until(() => host.execute(`const md = JSON.parse(localStorage.getItem('qorn_md_docs_v1') || '[]');
      const html = JSON.parse(localStorage.getItem('qorn_html_docs_v1') || '[]');
      return md.some((d) => d.filePath) && html.some((d) => d.filePath) && [md, html]`), 'both documents stored');
    const [md, html] = libraries;
    assert.deepEqual(md.filter((d) => d.filePath).map((d) => [d.name, d.filePath, d.content]),
      [['notes', notes, '# 命令行里的笔记\n']]);
    assert.deepEqual(html.filter((d) => d.filePath).map((d) => d.filePath), [page]);
    assert.match(html.find((d) => d.filePath).content, /命令行里的网页/);

    await host.execute("document.getElementById('tab-md').click(); return 1");
    await until(() => host.execute("return document.getElementById('md-saved-to').textContent === '已关联 notes.md'"),
      'the bound Markdown document');
    await host.execute(`${SET_MD_TEXT} document.getElementById('btn-save-md').click(); return 1`, ['# 改过了\n']);
    await until(() => readFileSync(notes, 'utf8') === '# 改过了\n', 'the file saved in place');
    // Taken once: a reload opens nothing again.
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the list');
    const count = await host.execute("return JSON.parse(localStorage.getItem('qorn_md_docs_v1')).filter((d) => d.filePath).length");
    assert.equal(count, 1);
  } finally {
    await host.close();
  }
});

test('a started file that is not UTF-8 is decoded as GB18030 and opens bound', async () => {
  const dirs = freshHome('start-gbk');
  const notes = join(dirs.home, 'gbk.md');
  // "# 中文笔记" in GBK.
  writeFileSync(notes, Buffer.from([0x23, 0x20, 0xD6, 0xD0, 0xCE, 0xC4, 0xB1, 0xCA, 0xBC, 0xC7, 0x0A]));
  const host = await startHost({ dirs, args: [notes] });
  try {
    await host.navigate(START_URL);
    const stored = await until(() => host.execute(`const md = JSON.parse(localStorage.getItem('qorn_md_docs_v1') || '[]');
      const doc = md.find((d) => d.filePath); return doc && [doc.name, doc.filePath, doc.content]`), 'the stored document');
    assert.deepEqual(stored, ['gbk', notes, '# 中文笔记\n']);
  } finally {
    await host.close();
  }
});
