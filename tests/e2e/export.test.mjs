// PDF export through the real host: the image PDF lands in the download folder, 系统打印… prints through
// the host's print dialog with the chosen pages on the chosen paper.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, freshHome, userFolders, findWindow, until, xdotool, execFile, sleep, START_URL } from './harness.mjs';

const TITLE = '报告';
// Ninety short paragraphs, each with its own token, so the text of every page can be told apart.
const TOKENS = Array.from({ length: 90 }, (_, i) => `Tok${String(i + 1).padStart(3, '0')}x`);
const CONTENT = `# Tide report\n\n${TOKENS.map((t) => `${t} lighthouse keeper notes the swell and the wind over the harbour wall.`).join('\n\n')}\n`;

// A finished PDF: pdfinfo reads it whole only once the writer is done.
async function pdfInfo(file) {
  const info = await until(async () => {
    if (!existsSync(file)) return null;
    try {
      return (await execFile('pdfinfo', [file])).stdout;
    } catch {
      return null;
    }
  }, `the PDF ${file}`);
  const pages = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
  const [, w, h] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info);
  return { pages, size: [Math.round(Number(w)), Math.round(Number(h))] };
}

const pdfNames = (folder) => (existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith('.pdf')).sort() : []);

describe('PDF export', () => {
  const dirs = freshHome('export');
  const downloads = join(dirs.home, 'Downloads-e2e');
  const documents = join(dirs.home, 'Documents-e2e');
  let host;

  before(async () => {
    host = await startHost({
      dirs,
      prepare: () => userFolders(dirs, { DOWNLOAD: 'Downloads-e2e', DOCUMENTS: 'Documents-e2e' }),
    });
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown view');
    await host.execute('MD.loadExternal(arguments[0], arguments[1]); return 1', [TITLE, CONTENT]);
    await until(() => host.execute("return document.getElementById('doc-title').value === arguments[0]", [TITLE]), 'the seeded report');
  });
  after(() => host?.close());

  const hint = () => host.execute("return document.getElementById('ex-hint').textContent");
  const pageCount = () => host.execute("return document.querySelectorAll('#ex-stage .pdf-page').length");

  test('the image PDF lands in the download folder under its name, and a second one beside it', async () => {
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(async () => (await pageCount()) >= 3, 'the export stage');
    await host.execute(`const r = document.getElementById('ex-range'); r.value = '1-2';
      r.dispatchEvent(new Event('input', { bubbles: true })); return 1`);
    for (const expected of [['报告-第1-2页.pdf'], ['报告-第1-2页 (1).pdf', '报告-第1-2页.pdf']]) {
      await until(() => host.execute("return !document.getElementById('ex-go').disabled"), 'the export button');
      await host.execute("document.getElementById('ex-go').click(); return 1");
      await until(() => pdfNames(downloads).length === expected.length, `${expected.length} downloads`, 60000);
      assert.deepEqual(pdfNames(downloads), expected);
    }
    for (const name of pdfNames(downloads)) {
      assert.deepEqual(await pdfInfo(join(downloads, name)), { pages: 2, size: [595, 842] }, name);
    }
    await host.execute("document.getElementById('ex-close').click(); return 1");
  });

  // Return prints with the preset "Print to File", Escape cancels; a key press that lands before the dialog takes the
  // focus is lost, so it is repeated until the dialog goes away.
  async function answerPrint(key) {
    const dialog = await findWindow('^Print$', 20000);
    await until(async () => {
      const open = await xdotool('search', '--onlyvisible', '--name', '^Print$').catch(() => '');
      if (!open) return true;
      await xdotool('windowfocus', '--sync', dialog).catch(() => {});
      await sleep(500);
      await xdotool('key', key).catch(() => {});
      await sleep(1500);
      return false;
    }, 'the print dialog to close', 30000);
  }

  test('系统打印…: the host\'s print dialog prints the chosen pages on the chosen paper, counting them', async () => {
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(async () => (await pageCount()) >= 3, 'the export stage');
    await host.execute(`document.querySelector('#ex-size button[data-v="letter"]').click(); return 1`);
    await until(() => host.execute("return document.querySelector('.pdf-page').style.width === '816px'"), 'Letter pages');
    await until(() => host.execute("return !document.getElementById('ex-go').disabled"), 'the export button');
    const texts = await host.execute("return [...document.querySelectorAll('#ex-stage .pdf-page')].map((p) => p.textContent)");
    const only = (k) => TOKENS.find((t) => texts.every((text, i) => text.includes(t) === (i === k)));
    const tokens = { first: only(0), second: only(1), third: only(2) };
    assert.ok(tokens.first && tokens.second && tokens.third, JSON.stringify(tokens));
    await host.execute(`const r = document.getElementById('ex-range'); r.value = '1,3';
      r.dispatchEvent(new Event('input', { bubbles: true }));
      window.__hints = [];
      new MutationObserver(() => window.__hints.push(document.getElementById('ex-hint').textContent))
        .observe(document.getElementById('ex-hint'), { childList: true, characterData: true, subtree: true });
      document.getElementById('ex-system-print').click(); return 1`);
    await answerPrint('Return');
    const file = join(documents, '报告-第1、3页.pdf');
    await until(async () => (await hint()).startsWith('已打印'), 'the printed note', 60000);
    assert.match(await hint(), new RegExp(`^已打印第 1、3 页.* · 已保存：${file.replace(/[.()]/g, '\\$&')}$`));
    const hints = await host.execute('return window.__hints');
    assert.ok(hints.includes('正在打印…（第 0 / 2 页）') && hints.includes('正在打印…（第 2 / 2 页）'), hints.join(' | '));
    assert.deepEqual(await pdfInfo(file), { pages: 2, size: [612, 792] });
    const { stdout: text } = await execFile('pdftotext', [file, '-']);
    assert.ok(text.includes(tokens.first) && text.includes(tokens.third), 'the chosen pages are printed');
    assert.ok(!text.includes(tokens.second), 'page 2 is left out');
    assert.ok(text.includes('lighthouse keeper'), 'the text is searchable');
    for (const workbench of ['dovetome.example', 'Markdown', 'Letter']) {
      assert.ok(!text.includes(workbench), `the workbench's ${workbench} is not printed`);
    }

    // The dialog's own cancel prints nothing and says so.
    await host.execute("document.getElementById('ex-system-print').click(); return 1");
    await answerPrint('Escape');
    await until(async () => (await hint()) === '已取消打印，没有生成文件。', 'the cancel note');
    assert.deepEqual(pdfNames(documents), ['报告-第1、3页.pdf']);
    await host.execute("document.getElementById('ex-close').click(); return 1");
  });
});
