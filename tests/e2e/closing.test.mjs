// Closing the real host's window with a bound document edited since its save: the page asks, and each answer
// leaves the file on disk and the window as the user chose.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFile, startHost, until, xdotool, findWindow, BUILD_DIR, START_URL, SET_MD_TEXT } from './harness.mjs';

const KEY = 'qorn_md_docs_v1';
const WINDOW = '^Dovetome$';
const BEFORE = '# 原文\n';
const AFTER = '# 新的内容\n';

// Opens the host with one Markdown document bound to `path`, edited since it was last saved.
async function editedBoundDocument(host, path) {
  writeFileSync(path, BEFORE);
  await host.navigate(START_URL);
  await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the list');
  await host.execute(`localStorage.setItem(arguments[0], JSON.stringify([{ id: 'e2e-close', name: '笔记',
    content: arguments[2], filePath: arguments[1], updated: Date.now() }])); return 1`, [KEY, path, BEFORE]);
  await host.navigate(START_URL);
  await until(() => host.execute("return document.getElementById('md-saved-to').textContent === '已关联 笔记.md'"),
    'the bound document');
  await host.execute(`${SET_MD_TEXT} return 1`, [AFTER]);
  assert.equal(await host.execute("return document.getElementById('md-saved-to').textContent"), '已关联 笔记.md · 未保存');
}

// Presses the window's close button as a window manager would, and waits for the page's question.
async function closeWindow(host) {
  await execFile(join(BUILD_DIR, 'closewin'), [await findWindow(WINDOW)], { env: process.env });
  return until(() => host.execute("const m = document.querySelector('.ui-overlay .ui-msg'); return m && m.textContent"),
    'the close question');
}

// Clicks a dialog button with the real pointer: a WebDriver call that closes the window would fail itself.
async function clickButton(host, text) {
  const rect = await host.execute(`const r = [...document.querySelectorAll('.ui-overlay .ui-btn')]
    .find((b) => b.textContent === arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]`,
  [text]);
  const geometry = await xdotool('getwindowgeometry', '--shell', await findWindow(WINDOW));
  const at = (name) => Number(new RegExp(`^${name}=(\\d+)`, 'm').exec(geometry)[1]);
  await xdotool('mousemove', '--sync', Math.round(at('X') + rect[0]), Math.round(at('Y') + rect[1]));
  await xdotool('click', 1);
}

async function windowGone() {
  try {
    await xdotool('search', '--onlyvisible', '--name', WINDOW);
    return false;
  } catch {
    return true;
  }
}

const CASES = [
  { choice: '全部保存', file: AFTER, closes: true },
  { choice: '不保存', file: BEFORE, closes: true },
  { choice: '取消', file: BEFORE, closes: false },
];

for (const c of CASES) {
  test(`closing with an unsaved bound document, answered ${c.choice}`, async () => {
    const host = await startHost();
    try {
      const path = join(host.dirs.home, '笔记.md');
      await editedBoundDocument(host, path);
      assert.equal(await closeWindow(host), '这些文档有未保存到文件的修改：\n· 笔记（笔记.md）\n\n关闭前要保存它们吗？');
      await clickButton(host, c.choice);
      if (c.closes) {
        await until(windowGone, 'the window to close');
      } else {
        await until(() => host.execute("return !document.querySelector('.ui-overlay')"), 'the question to go');
        // Still running: the page answers, and a second close asks again.
        assert.equal(await closeWindow(host), '这些文档有未保存到文件的修改：\n· 笔记（笔记.md）\n\n关闭前要保存它们吗？');
        assert.equal(await windowGone(), false);
      }
      assert.equal(readFileSync(path, 'utf8'), c.file);
    } finally {
      await host.close();
    }
  });
}
