// Pagination: the cut rules on real documents, the page count against Chromium's own printing, and the edge cases.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser } from './harness.mjs';
import { COMMONMARK, chineseMarkdown, workbench, engine, renderMd, openDialog, cutViolations, pdfInfo, TABLE_HEAD, tableBody } from './export-helpers.mjs';

let b;
let page;
let enginePage;
before(async () => {
  b = await startBrowser();
  ({ page } = await workbench(b));
  ({ page: enginePage } = await engine(b));
});
after(() => b.close());

// The same content printed by Chromium itself at A4 with the same margins and rules.
async function chromiumPageCount(bodyHtml) {
  const doc = await page.evaluate(async (body) => {
    const css = [PdfExport.fallbackCss, await PdfExport.loadPaperCss(), PdfExport.hljsCss,
      document.getElementById('ex-doc-style').textContent, '@page{size:210mm 297mm;margin:18mm}'];
    return '<!DOCTYPE html><html><head><meta charset="UTF-8">' + css.map((c) => `<style>${c}</style>`).join('') +
      `</head><body><div class="pdf-doc-scope"><div class="doc-paper">${body}</div></div></body></html>`;
  }, bodyHtml);
  const printPage = await page.context().newPage();
  await printPage.setContent(doc, { waitUntil: 'load' });
  const file = join(mkdtempSync(join(tmpdir(), 'pg-')), 'print.pdf');
  writeFileSync(file, await printPage.pdf({ preferCSSPageSize: true }));
  await printPage.close();
  return pdfInfo(file).pages;
}

const REAL = [
  { name: 'the CommonMark specification', md: COMMONMARK, minPages: 150 },
  { name: 'a long Chinese document with tables, code, cards and nested sections', md: chineseMarkdown(14), minPages: 15 },
];

for (const doc of REAL) {
  test(`cut rules hold on every page of ${doc.name}`, async () => {
    const html = await renderMd(page, doc.md);
    await openDialog(page, { title: 'doc', bodyHtml: html });
    const pages = await page.locator('.pdf-page').count();
    assert.ok(pages >= doc.minPages, `only ${pages} pages`);
    assert.deepEqual(await cutViolations(page), []);
    const chromium = await chromiumPageCount(html);
    // Chromium cuts through code blocks and quotes where the engine moves them whole and leaves white space.
    assert.ok(pages >= chromium - 3 && pages <= chromium * 1.08 + 3, `stage ${pages} pages, Chromium ${chromium}`);
  });
}

// Lays a fixture out at 600 px in a paper and paginates it at a small page height; returns the bounds and the
// offsets of the elements marked with data-t.
async function cuts(html, contentH, opts = {}) {
  return enginePage.evaluate(({ html, contentH, wrapStyle }) => {
    const scope = document.createElement('div');
    scope.className = 'pdf-doc-scope';
    scope.style.cssText = 'position:fixed;left:-20000px;top:0;width:600px';
    const root = document.createElement('div');
    root.className = 'doc-paper';
    root.style.cssText = 'max-width:none;margin:0;padding:0;box-shadow:none;' + (wrapStyle || '');
    root.innerHTML = html;
    scope.appendChild(root);
    document.body.appendChild(scope);
    const base = root.getBoundingClientRect().top;
    const blocks = [...root.children].map((el) => {
      const r = el.getBoundingClientRect();
      return { el, tag: el.tagName, top: r.top - base, h: r.height, bottom: r.bottom - base, lh: parseFloat(getComputedStyle(el).lineHeight) || 20 };
    });
    const total = blocks.length ? blocks[blocks.length - 1].bottom : 0;
    const bounds = Pagination.paginate(blocks, total, contentH);
    const marks = {};
    root.querySelectorAll('[data-t]').forEach((el) => {
      const r = el.getBoundingClientRect();
      marks[el.dataset.t] = { top: r.top - base, bottom: r.bottom - base };
    });
    const range = document.createRange();
    const lineTops = [];
    const lines = [];
    root.querySelectorAll('[data-lines]').forEach((el) => {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        range.selectNodeContents(n);
        for (const r of range.getClientRects()) {
          lineTops.push(r.top - base);
          lines.push({ top: r.top - base, bottom: r.bottom - base });
        }
      }
    });
    scope.remove();
    return { bounds, total, marks, lineTops: lineTops.sort((a, b) => a - b), lines };
  }, { html, contentH, wrapStyle: opts.wrapStyle });
}

const P = '这是一段足够长的正文，用来让段落跨过页面的切点，检查切点是否落在行与行之间而不是穿过文字。';
const FRAME = 'border:1px solid #999;border-radius:6px;';

test('a document ending within 1 px of the page body is one page', async () => {
  const r = await cuts('<div style="height:300px;margin:0"></div>', 300.8);
  assert.deepEqual(r.bounds, [0]);
});

test('the bounds never close with an entry equal to the total height', async () => {
  const r = await cuts(`<p data-lines>${P.repeat(12)}</p>`, 200);
  assert.ok(r.bounds.length > 1);
  assert.ok(r.bounds.every((x) => x < r.total - 1));
});

test('a paragraph is cut 4 px above the line that reaches the plain cut', async () => {
  const r = await cuts(`<p data-lines>${P.repeat(12)}</p>`, 200);
  const line = r.lineTops.filter((t) => t < 200).pop();
  assert.ok(Math.abs(r.bounds[1] - (line - 4)) < 0.02, `cut ${r.bounds[1]}, line ${line}`);
});

// Paginates a fixture with the plain cut a given distance below one of its marked elements.
async function cutsBelow(html, mark, offset) {
  const probe = await cuts(html, 1e6);
  return cuts(html, probe.marks[mark].top + offset);
}

test('a framed code block that fits moves whole; the heading above it goes along, h2 and h3 together', async () => {
  const pre = `<pre data-t="pre" style="${FRAME}">${'code line\n'.repeat(6)}</pre>`;
  const plain = await cutsBelow(`<p>${P.repeat(4)}</p>${pre}`, 'pre', 30);
  assert.equal(plain.bounds[1], plain.marks.pre.top);
  const headed = await cutsBelow(`<p>${P.repeat(4)}</p><h2 data-t="h2">二级</h2><h3 data-t="h3">三级</h3>${pre}`, 'pre', 30);
  assert.equal(headed.bounds[1], headed.marks.h2.top);
});

test('a code block taller than a page that starts the page is cut between its lines', async () => {
  const r = await cuts(`<pre data-t="pre" data-lines style="${FRAME}">${'x = compute(1)\n'.repeat(60)}</pre>`, 300);
  assert.ok(r.bounds.length > 2);
  for (const cut of r.bounds.slice(1)) {
    const next = r.lineTops.find((t) => t > cut);
    assert.ok(Math.abs(next - cut - 4) < 0.6, `cut ${cut}, next line ${next}`);
  }
});

const TH_TABLE = (rows) => `<table data-t="tbl"><tbody><tr><th>甲</th><th>乙</th></tr>${Array.from({ length: rows }, (_, i) => `<tr data-t="r${i}"><td>${i}</td><td>值</td></tr>`).join('')}</tbody></table>`;

test('a table whose th row is a body row moves whole when the cut is right under its first data row', async () => {
  const probe = await cuts(`<p>${P.repeat(3)}</p>${TH_TABLE(12)}`, 5000);
  const cutAt = probe.marks.r0.top + 4;
  const r = await cuts(`<p>${P.repeat(3)}</p>${TH_TABLE(12)}`, cutAt);
  assert.equal(r.bounds[1], r.marks.tbl.top);
});

// A first data row of six lines, cut deep inside: a cut on its top would leave the header alone at the page's foot,
// where it stands again above the rows on the next page.
const TALL_FIRST = [
  { name: 'a th row', head: '<tr><th>甲</th><th>乙</th></tr>' },
  { name: 'a thead', head: '<thead><tr><th>甲</th><th>乙</th></tr></thead>' },
].map(({ name, head }) => ({ name, html: `<p>${P.repeat(3)}</p><table data-t="tbl">${head}<tbody><tr data-t="r0"><td>0</td>` +
  `<td>${'值<br>'.repeat(6)}</td></tr>${Array.from({ length: 12 }, (_, i) => `<tr><td>${i + 1}</td><td>值</td></tr>`).join('')}</tbody></table>` }));
for (const shape of TALL_FIRST) {
  test(`a table with ${shape.name} cut inside its first data row moves whole, never leaving its header alone`, async () => {
    const probe = await cuts(shape.html, 5000);
    const r = await cuts(shape.html, (probe.marks.r0.top + probe.marks.r0.bottom) / 2);
    assert.equal(r.bounds[1], r.marks.tbl.top);
  });
}

test('a table cut further down ends the page at the top of the last row that starts above the cut', async () => {
  const probe = await cuts(`<p>${P.repeat(3)}</p>${TH_TABLE(12)}`, 5000);
  const cutAt = (probe.marks.r5.top + probe.marks.r5.bottom) / 2;
  const r = await cuts(`<p>${P.repeat(3)}</p>${TH_TABLE(12)}`, cutAt);
  assert.equal(r.bounds[1], r.marks.r5.top);
});

test('a table inside a framed card taller than a page is cut between rows', async () => {
  const r = await cuts(`<div style="${FRAME}padding:8px">${TH_TABLE(40)}</div>`, 400);
  const rowTops = Object.entries(r.marks).filter(([k]) => /^r\d+$/.test(k)).map(([, v]) => v.top);
  for (const cut of r.bounds.slice(1)) assert.ok(rowTops.some((t) => Math.abs(t - cut) < 0.01), `cut ${cut} is not a row top`);
});

test('two framed cards side by side with different tops move together to the smaller top', async () => {
  const cards = `<div style="display:flex;gap:10px"><div data-t="a" style="${FRAME}flex:1;margin-top:10px">${P}</div>` +
    `<div data-t="b" style="${FRAME}flex:1;margin-top:30px">${P.repeat(2)}</div></div>`;
  const r = await cuts(`<p>${P.repeat(4)}</p>${cards}`, 240);
  assert.ok(r.marks.a.top < 240 && r.marks.b.bottom > 240, 'fixture: the cards must cross the cut');
  assert.equal(r.bounds[1], Math.min(r.marks.a.top, r.marks.b.top));
});

test('one large container of sections is entered level by level and cut between nested boxes', async () => {
  const sec = (i) => `<section data-t="s${i}" style="${FRAME}padding:6px;margin:8px 0"><h4>小节 ${i}</h4><p>${P}</p></section>`;
  const r = await cuts(`<div style="padding:4px">${Array.from({ length: 10 }, (_, i) => sec(i)).join('')}</div>`, 500);
  const tops = Object.values(r.marks).map((m) => m.top);
  for (const cut of r.bounds.slice(1)) assert.ok(tops.some((t) => Math.abs(t - cut) < 0.01), `cut ${cut} is not a section top`);
});

test('an inline code span that wraps over lines is cut between line boxes like text', async () => {
  const span = `<code>${'wrapped_inline_code '.repeat(30)}</code>`;
  const r = await cuts(`<p data-lines>${P.repeat(3)}${span}${P.repeat(3)}</p>`, 230);
  const cut = r.bounds[1];
  assert.deepEqual(r.lines.filter((l) => l.top < cut && l.bottom > cut), []);
  const next = r.lineTops.find((t) => t > cut);
  assert.ok(next - cut > 3.4 && next - cut < 5.5, `cut ${cut}, next line ${next}`);
});

function assertNoLineCrossed(r, cut) {
  assert.deepEqual(r.lines.filter((l) => l.top < cut - 0.5 && l.bottom > cut + 0.5), [], `cut ${cut} crosses a line`);
}

// Every cut lies 4 px above a line of the marked text, and no line of it is crossed.
function assertBetweenLines(r, cutsToCheck = r.bounds.slice(1)) {
  for (const cut of cutsToCheck) {
    assertNoLineCrossed(r, cut);
    const next = r.lineTops.find((t) => t > cut);
    assert.ok(next !== undefined && Math.abs(next - cut - 4) < 0.6, `cut ${cut}, next line ${next}`);
  }
}

test('a box that fits but would advance the page less than a fifth is cut between its lines, not at the plain offset', async () => {
  const html = `<p>短</p><pre data-t="pre" data-lines style="${FRAME}">${'line\n'.repeat(10)}</pre>`;
  const probe = await cuts(html, 1e6);
  const contentH = probe.marks.pre.bottom - probe.marks.pre.top + 8;
  const r = await cuts(html, contentH);
  const pre = r.marks.pre;
  assert.ok(pre.top < 0.2 * contentH && pre.bottom > contentH, `fixture: pre at ${pre.top}-${pre.bottom}`);
  assertBetweenLines(r, [r.bounds[1]]);
});

test('a heading and the code box under it that fit no page together: the pair moves on, then the box is cut between lines', async () => {
  const pre = `<pre data-t="pre" data-lines style="${FRAME}padding:14px">${'const x = compute(1);\n'.repeat(24)}</pre>`;
  const html = `<p>${P.repeat(6)}</p><h3 data-t="h3">第 2.1 节</h3>${pre}<p>${P}</p>`;
  const probe = await cuts(html, 1e6);
  const contentH = probe.marks.pre.bottom - probe.marks.pre.top + 6;
  const r = await cuts(html, contentH);
  assert.ok(r.marks.pre.bottom - r.marks.h3.top > contentH, 'fixture: heading and box exceed a page');
  assert.equal(r.bounds[1], r.marks.h3.top, 'the heading goes along with its box');
  assertBetweenLines(r, [r.bounds[2]]);
});

test('a code box taller than a page whose plain cut falls in its bottom padding is cut above its last line', async () => {
  const html = `<pre data-t="pre" data-lines style="${FRAME}padding:12px 12px 40px"><code>${'y = step(2)\n'.repeat(30)}</code></pre>`;
  const probe = await cuts(html, 1e6);
  const r = await cuts(html, probe.marks.pre.bottom - 20);
  assert.equal(r.bounds.length, 2);
  assert.ok(r.bounds[1] < r.lineTops[r.lineTops.length - 1], 'the next page opens with the last line, not with padding');
  assertBetweenLines(r);
});

const IMG = (mark = '') => `<img${mark} src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==" width="12" height="12" alt="">`;
const BADGE = (mark = '') => `<span${mark} style="display:inline-block;padding:2px 6px;border:1px solid #999;border-radius:4px">v1</span>`;
// Lines that hold an inline box (marked data-t="box" on the twentieth line), and where in the box the plain cut falls.
const INLINE_SHAPES = [
  { name: 'a task checkbox', md: Array.from({ length: 40 }, (_, i) => `- [${i % 3 ? ' ' : 'x'}] 待办：检查第 ${i + 1} 章的分页`).join('\n') },
  { name: 'a small inline image', html: (box) => `<p>第 ${box ? 20 : 1} 行 ${IMG(box)} 图标之后的文字</p>` },
  { name: 'a badge', html: (box) => `<p>徽章 ${BADGE(box)} ${P.slice(0, 14)}</p>` },
];

for (const shape of INLINE_SHAPES) {
  for (const at of [0.2, 0.5, 0.9]) {
    test(`a line holding ${shape.name} is cut above the line when the plain cut falls ${at * 100}% into the box`, async () => {
      let html;
      if (shape.md) {
        let n = 0;
        html = (await renderMd(page, shape.md)).replace(/<input /g, (m) => (++n === 20 ? '<input data-t="box" ' : m));
      } else {
        html = Array.from({ length: 40 }, (_, i) => shape.html(i === 19 ? ' data-t="box"' : '')).join('');
      }
      html = `<div data-lines>${html}</div>`;
      const box = (await cuts(html, 1e6)).marks.box;
      const r = await cuts(html, box.top + at * (box.bottom - box.top));
      assert.ok(r.bounds[1] <= box.top + 0.01, `cut ${r.bounds[1]} is not above the box at ${box.top}`);
      assertNoLineCrossed(r, r.bounds[1]);
    });
  }
}

test('cut rules hold on a task list of 120 items in the dialog', async () => {
  const md = Array.from({ length: 120 }, (_, i) => `- [${i % 3 ? ' ' : 'x'}] 待办：检查第 ${i + 1} 章的分页`).join('\n');
  await openDialog(page, { title: 'doc', bodyHtml: await renderMd(page, md) });
  assert.ok(await page.locator('.pdf-page').count() > 1, 'fixture: more than one page');
  assert.deepEqual(await cutViolations(page), []);
});

// The table cells each stage page shows: a cell in the repeated header strip is seen through the strip, any other
// through the page body below the strip. Rows are named by their first cell; x is a cell's offset
// from its page's left edge.
async function shownCells() {
  return page.evaluate(() => [...document.querySelectorAll('.pdf-page-body')].map((body) => {
    const left = body.parentElement.getBoundingClientRect().left;
    const strip = body.querySelector('.pdf-page-repeat');
    const cells = [];
    body.querySelectorAll('td, th').forEach((cell) => {
      const inStrip = !!(strip && strip.contains(cell));
      const box = body.getBoundingClientRect();
      const clip = inStrip ? strip.getBoundingClientRect() : { top: strip ? strip.getBoundingClientRect().bottom : box.top, bottom: box.bottom };
      const r = cell.getBoundingClientRect();
      if (r.bottom <= clip.top + 0.5 || r.top >= clip.bottom - 0.5) return;
      const row = cell.parentElement;
      cells.push({ row: row.cells[0].textContent.trim(), x: r.left - left, top: r.top, bottom: r.bottom, inStrip,
        head: row.parentElement.tagName === 'THEAD' || [...row.cells].every((c) => c.tagName === 'TH'),
        whole: r.top >= clip.top - 0.5 && r.bottom <= clip.bottom + 0.5 });
    });
    return { strip: !!strip, cells };
  }));
}

const rowsOf = (cells) => [...new Set(cells.map((c) => c.row))];
const xsOf = (cells, row) => cells.filter((c) => c.row === row).map((c) => Math.round(c.x * 10) / 10);

// Tables cut over pages, with the header rows each continuation page repeats (named by their first cell).
const TALL_HEAD = '<tr><th><div style="height:400px">编号</div></th><th>说明</th><th>数量</th></tr>';
const CUT_TABLES = [
  { name: 'a 120-row table with a thead', html: `<p>前言</p><table><thead>${TABLE_HEAD}</thead><tbody>${tableBody(120)}</tbody></table>`, rows: 120, heads: ['编号'], minPages: 4 },
  { name: 'a table whose header is a first row of th cells', html: `<table><tbody>${TABLE_HEAD}${tableBody(60)}</tbody></table>`, rows: 60, heads: ['编号'] },
  { name: 'a table with a two-row thead', html: `<table><thead><tr><th colspan="2">分组</th><th>合计</th></tr>${TABLE_HEAD}</thead><tbody>${tableBody(60)}</tbody></table>`, rows: 60, heads: ['分组', '编号'] },
  { name: 'a table inside a list item', html: `<p>前言</p><ol><li>清单项<table><thead>${TABLE_HEAD}</thead><tbody>${tableBody(60)}</tbody></table></li><li>下一项</li></ol>`, rows: 60, heads: ['编号'] },
  { name: 'a table with no header', html: `<table><tbody>${tableBody(60)}</tbody></table>`, rows: 60, heads: [] },
  // Taller than a third of the page body: the header stays on the table's first page only.
  { name: 'a table whose header is taller than a third of the page body', html: `<table><thead>${TALL_HEAD}</thead><tbody>${tableBody(60)}</tbody></table>`, rows: 60, heads: [] },
];

for (const shape of CUT_TABLES) {
  test(`${shape.name}: every continuation page shows ${shape.heads.length ? 'the header once, in the first page\'s columns' : 'no header'}; no row is cut or lost`, async () => {
    await openDialog(page, { title: '表格', bodyHtml: shape.html });
    const pages = await shownCells();
    assert.ok(pages.length >= (shape.minPages || 2), `only ${pages.length} pages`);
    assert.deepEqual(await cutViolations(page), []);
    const data = pages.map((p) => rowsOf(p.cells.filter((c) => !c.head)));
    assert.deepEqual(data.flat(), Array.from({ length: shape.rows }, (_, i) => `第 ${i + 1} 行`), 'every row on one page, in order');
    const first = pages[0].cells;
    pages.slice(1).forEach((p, k) => {
      const where = `page ${k + 2}`;
      assert.deepEqual(p.cells.filter((c) => !c.whole), [], `${where}: a cell is cut`);
      assert.equal(p.strip, shape.heads.length > 0, `${where}: header strip`);
      const heads = p.cells.filter((c) => c.head);
      assert.deepEqual(rowsOf(heads), shape.heads, `${where}: header rows`);
      const rows = p.cells.filter((c) => !c.head);
      assert.ok(heads.every((h) => h.bottom <= Math.min(...rows.map((c) => c.top)) + 0.5), `${where}: header above the rows`);
      for (const head of shape.heads) assert.deepEqual(xsOf(heads, head), xsOf(first, head), `${where}: columns of ${head}`);
      assert.deepEqual(xsOf(rows, data[k + 1][0]), xsOf(first, data[0][0]), `${where}: columns of the rows`);
    });
  });
}
