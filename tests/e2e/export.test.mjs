// PDF export through the real host: the image PDF lands in the download folder, 系统打印… prints through
// the system print dialog with the chosen pages on the chosen paper.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  startHost, startPlainHost, freshHome, userFolders, findWindow, screenPixel, until, xdotool, execFile, sleep, START_URL,
} from './harness.mjs';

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

  const centre = (selector) => host.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`, [selector]);
  // A point just inside a control's left edge, away from its label, and the colour it shows there.
  const edge = (selector) => host.execute(`const el = document.querySelector(arguments[0]);
    const r = el.getBoundingClientRect();
    return { at: [Math.round(r.left + 5), Math.round(r.top + r.height / 2)],
      colour: getComputedStyle(el).backgroundColor.replace(/[^\\d,]/g, '') }`, [selector]);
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

  test('系统打印…: the print dialog of the plain host writes the chosen pages on the chosen paper', async () => {
    // WebKit drops print() in a page under automation, so the WebDriver session only notes where the
    // controls are (and their colours, to see when they are drawn) and what each Letter page holds;
    // then a plain host on the same data is driven with xdotool alone.
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(async () => (await pageCount()) >= 3, 'the export stage');
    await host.execute(`document.querySelector('#ex-size button[data-v="letter"]').click(); return 1`);
    await sleep(1500);
    const texts = await host.execute("return [...document.querySelectorAll('#ex-stage .pdf-page')].map((p) => p.textContent)");
    assert.ok(texts.length >= 3, `only ${texts.length} Letter pages`);
    const only = (k) => TOKENS.find((t) => texts.every((text, i) => text.includes(t) === (i === k)));
    const rect = await host.windowRect();
    const onScreen = ([x, y]) => [rect.x + x, rect.y + y];
    const layout = {
      pages: texts.length,
      tokens: { first: only(0), second: only(1), third: only(2) },
      letter: onScreen(await centre('#ex-size button[data-v="letter"]')),
      range: onScreen(await centre('#ex-range')),
      systemPrint: onScreen(await centre('#ex-system-print')),
    };
    assert.ok(layout.tokens.first && layout.tokens.second && layout.tokens.third, JSON.stringify(layout.tokens));
    const letterOn = await edge('#ex-size button[data-v="letter"]');
    layout.letterEdge = onScreen(letterOn.at);
    layout.letterColour = letterOn.colour;
    const go = await edge('#ex-go');
    layout.goEdge = onScreen(go.at);
    layout.goColour = go.colour;
    await host.execute("document.getElementById('ex-close').click(); return 1");
    await until(() => host.execute("return !document.getElementById('ex-go') || document.getElementById('ex-go').offsetParent === null"),
      'the export dialog to close');
    layout.open = onScreen(await centre('#btn-print-pdf'));
    // The list's current item is drawn only once the view has started and bound its buttons.
    const ready = await edge('#doc-items li.active');
    layout.readyEdge = onScreen(ready.at);
    layout.readyColour = ready.colour;
    await host.close();
    host = null;
    const plain = startPlainHost({ dirs });
    try {
      await findWindow('^Dovetome$');
      await xdotool('mousemove', 5, 5);
      await until(async () => (await screenPixel(...layout.readyEdge)) === layout.readyColour, 'the workbench', 30000);
      await xdotool('mousemove', ...layout.open, 'click', 1);
      await xdotool('mousemove', 5, 5);
      await until(async () => (await screenPixel(...layout.goEdge)) === layout.goColour, 'the export dialog', 30000);
      await xdotool('mousemove', ...layout.letter, 'click', 1);
      // The paper buttons repaint only after the new paper is measured, which resets the page choice.
      await until(async () => (await screenPixel(...layout.letterEdge)) === layout.letterColour, 'Letter paper', 30000);
      await sleep(300);
      await xdotool('mousemove', ...layout.range, 'click', 1);
      await xdotool('type', '--delay', 200, '1,3');
      await xdotool('mousemove', ...layout.systemPrint, 'click', 1);
      // Return prints with the preset "Print to File"; a key press that lands before the dialog takes the
      // focus is lost, so it is repeated until the dialog goes away.
      const dialog = await findWindow('^Print$', 20000);
      await until(async () => {
        const open = await xdotool('search', '--onlyvisible', '--name', '^Print$').catch(() => '');
        if (!open) return true;
        await xdotool('windowfocus', '--sync', dialog).catch(() => {});
        await sleep(500);
        await xdotool('key', 'Return').catch(() => {});
        await sleep(2000);
        return false;
      }, 'the print dialog to print', 30000);
      const file = join(documents, '报告-第1、3页.pdf');
      await until(() => existsSync(file), file, 60000)
        .catch((e) => { throw new Error(`${e.message}; the folder holds: ${pdfNames(documents).join(', ') || 'nothing'}`); });
      assert.deepEqual(await pdfInfo(file), { pages: 2, size: [612, 792] });
      const { stdout: text } = await execFile('pdftotext', [file, '-']);
      assert.ok(text.includes(layout.tokens.first) && text.includes(layout.tokens.third), 'the chosen pages are printed');
      assert.ok(!text.includes(layout.tokens.second), 'page 2 is left out');
      assert.ok(text.includes('lighthouse keeper'), 'the text is searchable');
      for (const workbench of ['dovetome.example', 'Markdown', 'Letter']) {
        assert.ok(!text.includes(workbench), `the workbench's ${workbench} is not printed`);
      }
    } finally {
      await plain.close();
    }
  });
});
