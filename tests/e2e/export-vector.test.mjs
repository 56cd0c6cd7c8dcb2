// The vector PDF inside the host: only the save dialog, then a PDF of the chosen pages on the chosen paper,
// with searchable text, the document title and bookmarks that point at the pages of their headings; the dialog
// counts the pages the host has printed, and a cancel leaves no file.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, freshHome, userFolders, findWindow, until, xdotool, execFile, sleep, START_URL } from './harness.mjs';
import { rgb, difference } from './pictures.mjs';
import { chineseMarkdown } from '../page/export-helpers.mjs';

const TITLE = '报告';
const TOKENS = Array.from({ length: 90 }, (_, i) => `Tok${String(i + 1).padStart(3, '0')}x`);
// A section heading before every fifteenth paragraph, so several pages start new bookmarks.
const CONTENT = `# 潮汐报告\n\n${TOKENS.map((t, i) => `${i % 15 === 0 ? `## 第${i / 15 + 1}节\n\n` : ''}${t} lighthouse keeper notes the swell and the wind over the harbour wall.`).join('\n\n')}\n`;

const files = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);

// The save dialog proposes its name; typing the folder in front of it keeps that name.
async function answerSave(folder) {
  const dialog = await findWindow('^导出 PDF$', 20000);
  await xdotool('windowfocus', '--sync', dialog);
  await sleep(300);
  await xdotool('key', 'Home');
  await xdotool('type', '--delay', 15, `${folder}/`);
  await sleep(800);
  await xdotool('key', 'Return');
}

describe('vector PDF written by the host', () => {
  const dirs = freshHome('export-vector');
  const out = join(dirs.home, 'out');
  let host;
  let layout;

  before(async () => {
    host = await startHost({ dirs, prepare: () => mkdirSync(out) });
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown view');
    await host.execute('MD.loadExternal(arguments[0], arguments[1]); return 1', [TITLE, CONTENT]);
    await until(() => host.execute("return document.getElementById('doc-title').value === arguments[0]", [TITLE]), 'the seeded report');
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(() => host.execute("return document.querySelectorAll('#ex-stage .pdf-page').length >= 3"), 'the export stage');
    await host.execute(`document.querySelector('#ex-size button[data-v="letter"]').click(); return 1`);
    await until(() => host.execute("return document.querySelector('.pdf-page').style.width === arguments[0]", ['816px']), 'Letter pages');
    // What each page shows: its tokens and the headings whose tops it holds.
    layout = await host.execute(`return [...document.querySelectorAll('#ex-stage .pdf-page-body')].map((body) => {
      const box = body.getBoundingClientRect();
      const heads = [...body.querySelectorAll('h1,h2,h3')].filter((x) => {
        const r = x.getBoundingClientRect();
        return r.top >= box.top - 1 && r.top < box.bottom;
      }).map((x) => x.textContent.trim());
      return { text: body.textContent, heads };
    })`);
    await host.execute(`const r = document.getElementById('ex-range'); r.value = '1,3';
      r.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('input[name="ex-mode"][value="print"]').click(); return 1`);
  });
  after(() => host?.close());

  const hint = () => host.execute("return document.getElementById('ex-hint').textContent");
  const exportOnce = () => host.execute("document.getElementById('ex-go').click(); return 1");

  test('a cancelled save dialog writes nothing and says so calmly', async () => {
    await exportOnce();
    const dialog = await findWindow('^导出 PDF$', 20000);
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', 'Escape');
    await until(async () => (await hint()) === '已取消导出，没有生成文件。', 'the cancel note');
    assert.deepEqual(files(out), []);
  });

  test('取消 while the PDF is made leaves no file, not even a part file', async () => {
    await exportOnce();
    const dialog = await findWindow('^导出 PDF$', 20000);
    await xdotool('windowfocus', '--sync', dialog);
    await sleep(300);
    await xdotool('key', 'ctrl+a');
    await xdotool('type', '--delay', 15, join(out, 'cancelled.pdf'));
    await sleep(800);
    await xdotool('key', 'Return');
    await until(async () => (await hint()).startsWith('正在生成 PDF…'), 'the PDF under way');
    await host.execute("document.getElementById('ex-cancel').click(); return 1");
    await until(async () => (await hint()) === '已取消导出，没有生成文件。', 'the cancel note', 60000);
    assert.deepEqual(files(out), []);
    assert.equal(await host.execute("return document.getElementById('ex-cancel').classList.contains('hidden')"), true);
  });

  test('the chosen pages, paper, title and bookmarks, with no dialog but the save dialog, counting its pages', async () => {
    await host.execute(`window.__hints = [];
      new MutationObserver(() => window.__hints.push(document.getElementById('ex-hint').textContent))
        .observe(document.getElementById('ex-hint'), { childList: true, characterData: true, subtree: true }); return 1`);
    await exportOnce();
    await answerSave(out);
    const file = join(out, '报告-第1、3页.pdf');
    await until(async () => (await hint()).includes('已保存：'), 'the saved note', 60000);
    assert.equal(await hint(), `已导出第 1、3 页，共 2 页（原文档共 ${layout.length} 页） · 已保存：${file} · 文字可选可搜索`);
    const hints = await host.execute('return window.__hints');
    assert.deepEqual(hints.slice(hints.indexOf('正在生成 PDF…')), ['正在生成 PDF…', '正在生成 PDF…（第 0 / 2 页）',
      '正在生成 PDF…（第 2 / 2 页）', await hint()]);
    assert.deepEqual(files(out), ['报告-第1、3页.pdf'], 'no part file is left');

    const { stdout: info } = await execFile('pdfinfo', [file]);
    assert.match(info, /^Pages:\s+2$/m);
    assert.match(info, /^Page size:\s+612 x 792 pts/m);
    assert.match(info, /^Title:\s+报告$/m);
    assert.match(info, /^Creator:\s+Dovetome 1\.8\.5$/m);

    const { stdout: text } = await execFile('pdftotext', [file, '-']);
    // A paragraph at a cut is in the text of both pages; only the tokens of one page tell them apart.
    const onlyOn = (k) => TOKENS.filter((t) => layout.every((page, i) => page.text.includes(t) === (i === k)));
    for (const k of [0, 1, 2]) {
      assert.ok(onlyOn(k).length > 0, `page ${k + 1} has tokens of its own`);
      for (const t of onlyOn(k)) assert.equal(text.includes(t), k !== 1, `${t} of page ${k + 1}`);
    }

    const { stdout: json } = await execFile('qpdf', ['--json', '--json-key=outlines', file]);
    const flat = (items) => items.flatMap((o) => [{ title: o.title, page: o.destpageposfrom1 }, ...flat(o.kids)]);
    const expected = [0, 2].flatMap((i, k) => layout[i].heads.map((title) => ({ title, page: k + 1 })));
    assert.ok(expected.length >= 2, JSON.stringify(layout.map((p) => p.heads)));
    assert.deepEqual(flat(JSON.parse(json).outlines), expected);
    const top = JSON.parse(json).outlines;
    assert.equal(top.length, 1, 'the h1 holds the sections');
    assert.equal(top[0].title, '潮汐报告');
  });

  test('a cancel while a long document prints answers null and leaves no file', async () => {
    const sheets = Array.from({ length: 200 }, (_, i) => `<section style="height:290mm;break-after:page"><h2>第 ${i + 1} 页</h2>` +
      '<p>Lighthouse keeper notes 潮汐报告 over the harbour wall.</p>'.repeat(30) + '</section>').join('');
    // The cancel goes out from the page the moment the host says it prints, so it always meets the print under way.
    await host.execute(`window.__steps = []; window.__answer = undefined;
      window.addEventListener('dovetome-pdf-progress', (e) => {
        window.__steps.push(e.detail.step);
        if (e.detail.step === 'printing') window.__HOST__.invoke('cancel_pdf_export', {});
      });
      window.__HOST__.invoke('export_pdf', { path: arguments[0], html: arguments[1], widthMm: 210, heightMm: 297,
        title: '长', outline: [] }).then((v) => { window.__answer = { value: v }; }, (e) => { window.__answer = { error: e.message }; });
      return 1`, [join(out, 'long.pdf'), `<!DOCTYPE html><html><body style="margin:0">${sheets}</body></html>`]);
    const answer = await until(() => host.execute('return window.__answer'), 'the answer to the cancelled export', 120000);
    assert.deepEqual(answer, { value: null });
    assert.deepEqual(await host.execute('return window.__steps'), ['printing']);
    assert.deepEqual(files(out), ['报告-第1、3页.pdf']);
  });

  test('a folder that cannot be written is a failure with no file left', async () => {
    const answer = await host.invoke('export_pdf', { path: join(out, 'missing', 'x.pdf'), html: '<p>x</p>',
      widthMm: 210, heightMm: 297, title: 'x', outline: [] });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /No such file or directory/);
    assert.deepEqual(files(out), ['报告-第1、3页.pdf']);
  });
});

// The image PDF is the stage's own pictures of its pages (see export-image.test.mjs), so the vector PDF shows what
// the stage shows when poppler draws both alike. Compared as there: softened by a 1-pixel blur, a pixel has changed
// when a channel differs by more than 64 levels. Measured on these pages: 1.3 to 1.6 % of the inked pixels change, as
// glyph edges are smoothed differently in a raster and in a vector; content moved down by 8 px changes 55 to 73 %.
describe('vector PDF against the stage', () => {
  const dirs = freshHome('export-vector-stage');
  const out = join(dirs.home, 'out');
  let host;

  before(async () => {
    host = await startHost({ dirs, prepare: () => { mkdirSync(out); userFolders(dirs, { DOWNLOAD: 'Downloads-e2e' }); } });
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown view');
  });
  after(() => host?.close());

  const hint = () => host.execute("return document.getElementById('ex-hint').textContent");
  const saved = async () => (await hint()).includes('已保存：');

  test('pages after the first stand where the stage has them, tables with repeated headers too', async () => {
    await host.execute('MD.loadExternal(arguments[0], arguments[1]); return 1', ['对照', chineseMarkdown(4)]);
    await until(() => host.execute("return document.getElementById('doc-title').value === '对照'"), 'the document');
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(() => host.execute("return document.querySelectorAll('#ex-stage .pdf-page').length >= 5"), 'the export stage');
    // Pages 2 to 5: the fault shows from the second page on, and page 5 continues a table under its repeated header.
    assert.equal(await host.execute("return document.querySelectorAll('#ex-stage .pdf-page')[4].querySelector('.pdf-page-repeat') !== null"),
      true, 'page 5 repeats a table header');
    await host.execute(`const r = document.getElementById('ex-range'); r.value = '2-5';
      r.dispatchEvent(new Event('input', { bubbles: true })); return 1`);
    await host.execute("document.getElementById('ex-go').click(); return 1");
    await until(saved, 'the image PDF', 120000);
    await host.execute("document.querySelector('input[name=\"ex-mode\"][value=\"print\"]').click(); return 1");
    await host.execute("document.getElementById('ex-go').click(); return 1");
    await answerSave(out);
    await until(async () => (await hint()).includes(out), 'the vector PDF', 120000);

    const pictures = (file) => join(out, file);
    const files = [join(dirs.home, 'Downloads-e2e', '对照-第2-5页.pdf'), join(out, '对照-第2-5页.pdf')];
    for (const [i, file] of files.entries()) await execFile('pdftoppm', ['-r', '96', '-png', file, pictures(`drawn-${i}`)]);
    for (let page = 1; page <= 4; page++) {
      const [image, vector] = await Promise.all([0, 1].map((i) => rgb(pictures(`drawn-${i}-${page}.png`), '-blur', '0x1')));
      assert.equal(image.length, vector.length, `page ${page + 1}: the same paper`);
      const d = difference(image, vector, 64);
      assert.ok(d.inked > 2000, `page ${page + 1} holds ink: ${d.inked} pixels`);
      assert.ok(d.share < 0.04, `page ${page + 1}: ${d.changed} of ${d.inked} inked pixels changed (${(100 * d.share).toFixed(2)} %)`);
    }
  });
});
