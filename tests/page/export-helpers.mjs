// Shared pieces of the export tests: test documents, opening the dialog, reading the cut pages, PDF facts.
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { REPO_ROOT } from './harness.mjs';

export const COMMONMARK = readFileSync(join(REPO_ROOT, 'node_modules', 'commonmark-spec', 'spec.txt'), 'utf8');

const PARA = '分页引擎把文档在纸张的真实文字宽度上排一次，再在行框与表格行之间找切点；' +
  '宁可把整块推到下一页、在页脚留白，也不把一行字从中间切开。这是一段用来凑长度的中文正文，' +
  '其中夹着 `inline code` 与 **加粗** 文字，好让行高与真实文档相近。';

function code(lines, tag) {
  const body = Array.from({ length: lines }, (_, i) => `const ${tag}${i} = compute(${i}, "第 ${i} 行");`);
  return '```js\n' + body.join('\n') + '\n```\n';
}

// A long Chinese Markdown document: tables whose first row is all th cells, code blocks taller and shorter than a
// page, framed cards side by side, nested sections inside one container.
export function chineseMarkdown(sections = 12) {
  let md = '# 长文档测试\n\n';
  for (let s = 1; s <= sections; s++) {
    md += `## 第 ${s} 章\n\n${PARA.repeat(2)}\n\n### 第 ${s}.1 节\n\n${PARA}\n\n`;
    md += '<table><tbody><tr><th>项目</th><th>说明</th><th>数量</th></tr>' +
      Array.from({ length: 6 + (s % 4) * 5 }, (_, r) => `<tr><td>条目 ${r + 1}</td><td>${PARA.slice(0, 30 + (r % 3) * 20)}</td><td>${r}</td></tr>`).join('') +
      '</tbody></table>\n\n';
    md += `- 列表项一 ${PARA.slice(0, 40)}\n  - 嵌套项 ${PARA.slice(0, 50)}\n- 列表项二\n\n`;
    md += code(s % 3 === 0 ? 70 : 8, 'v' + s) + '\n';
    md += '<div style="display:flex;gap:12px">' +
      `<div style="flex:1;border:1px solid #cbd5e1;border-radius:8px;padding:10px">卡片甲 ${PARA.slice(0, 60)}</div>` +
      `<div style="flex:1;border:1px solid #cbd5e1;border-radius:8px;padding:10px;margin-top:14px">卡片乙 ${PARA.slice(0, 90)}</div>` +
      '</div>\n\n';
    md += `<div class="sec"><section><h3>嵌套小节 ${s}</h3><p>${PARA}</p><section><h4>更深一层</h4><p>${PARA}${PARA}</p></section></section></div>\n\n`;
    md += `> 引用：${PARA}\n\n`;
  }
  return md;
}

// An imported web page with its own style sheet, a media rule decided by the paper width, and no paper wrap.
export const IMPORTED_CSS = 'body{font-family:serif;background:#fffdf7}.box{border:2px solid #b45309;padding:8px 12px;' +
  'margin:10px 0}h2{color:#7c2d12;border-bottom:3px double #b45309}li{margin:4px 0}' +
  '@media (max-width: 700px){.box{background:#fef3c7}}td,th{border:1px solid #999;padding:4px}';

export function importedBody(count = 40) {
  let html = '<h1 id="top">导入的网页</h1>';
  for (let i = 1; i <= count; i++) {
    html += `<h2>第 ${i} 部分</h2><div class="box"><p>${PARA}</p><ol start="${i * 3}"><li>甲 ${PARA.slice(0, 50)}</li>` +
      `<li value="${i * 10}">乙</li><li>丙 ${PARA.slice(0, 70)}</li></ol></div>` +
      `<table><tr><th>名</th><th>值</th></tr>${Array.from({ length: 5 }, (_, r) => `<tr><td>${r}</td><td>${PARA.slice(0, 40)}</td></tr>`).join('')}</table>` +
      `<ul><li>${PARA.slice(0, 60)}<ul><li>${PARA.slice(0, 30)}</li></ul></li></ul>`;
  }
  return html;
}

// A table's header row and its numbered body rows of varied height (a row's first cell reads "第 N 行").
export const TABLE_HEAD = '<tr><th>编号</th><th>说明</th><th>数量</th></tr>';
export function tableBody(rows) {
  return Array.from({ length: rows }, (_, i) => `<tr><td>第 ${i + 1} 行</td><td>${'内容'.repeat(1 + (i % 5) * 8)}</td><td>${i}</td></tr>`).join('');
}

export async function workbench(browser, opts) {
  const opened = await browser.openPage('index.html', opts);
  await opened.page.waitForFunction(() => typeof ExportDialog === 'object' && typeof MdEngine === 'object');
  return opened;
}

// The pagination engine alone in a blank page, with the paper sheet its fixtures are laid out in.
export async function engine(browser) {
  const opened = await browser.openModule(['assets/js/pagination.js'], { head: '<link rel="stylesheet" href="/assets/css/paper.css">' });
  await opened.page.waitForFunction(() => typeof Pagination === 'object');
  return opened;
}

export async function renderMd(page, md) {
  return page.evaluate((src) => MdEngine.render(src), md);
}

export async function openDialog(page, opts) {
  await page.evaluate((o) => ExportDialog.open(o), opts);
}

// Every violation of the cut rules on the current pagination, read from the measured document.
export async function cutViolations(page) {
  return page.evaluate(() => {
    const root = document.querySelector('.pdf-measure .doc-paper') || document.querySelector('.pdf-measure .pdf-doc-scope');
    const base = root.getBoundingClientRect().top;
    const pages = [...document.querySelectorAll('.pdf-page-slice')];
    const cuts = pages.slice(1).map((s) => -parseFloat(s.style.top));
    const contentH = parseFloat(pages[0].parentElement.style.height);
    const rel = (r) => ({ top: r.top - base, bottom: r.bottom - base });
    const crosses = (b, cut) => b.top < cut - 0.5 && b.bottom > cut + 0.5;
    // A glyph box may reach a little above its line box; the engine keeps 4 px of leading above a moved line.
    const lineCrosses = (l, cut) => l.top < cut - 4 && l.bottom > cut + 0.5;
    const lines = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.nodeValue.trim()) continue;
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) if (r.height >= 1 && r.width >= 1) lines.push({ ...rel(r), node: n, text: n.nodeValue.slice(0, 20) });
    }
    // Checkboxes, inline images and badges stand on a line and are cut with it, never through.
    const inlineBoxes = [...root.querySelectorAll('*')].filter((el) => {
      const display = getComputedStyle(el).display;
      return /^inline-/.test(display) || (display === 'inline' && /^(IMG|SVG|INPUT)$/i.test(el.tagName));
    }).map((el) => ({ el, ...rel(el.getBoundingClientRect()) })).filter((b) => b.bottom - b.top >= 1);
    // Boxes with a border or a background: a cut in their padding leaves an empty strip of the box on one page.
    const painted = [...root.querySelectorAll('*')].filter((el) => {
      const cs = getComputedStyle(el);
      if (/^inline|^table-|^table$/.test(cs.display) || el.closest('table')) return false;
      return parseFloat(cs.borderTopWidth) > 0 || !/rgba\(0, 0, 0, 0\)|transparent/.test(cs.backgroundColor);
    }).map((el) => {
      const own = lines.filter((l) => el.contains(l.node));
      return { el, ...rel(el.getBoundingClientRect()), textTop: Math.min(...own.map((l) => l.top)),
        textBottom: Math.max(...own.map((l) => l.bottom)) };
    }).filter((b) => isFinite(b.textTop));
    const framed = [...root.querySelectorAll('*')].filter((el) => {
      const cs = getComputedStyle(el);
      if (cs.display === 'inline' || el.closest('table')) return false;
      return parseFloat(cs.borderTopWidth) > 0 || parseFloat(cs.borderTopLeftRadius) > 0 || cs.boxShadow !== 'none';
    }).map((el) => ({ el, ...rel(el.getBoundingClientRect()) })).filter((b) => b.bottom - b.top <= contentH);
    const headings = [...root.querySelectorAll('h1,h2,h3,h4,h5,h6')].map((h) => {
      const next = h.nextElementSibling;
      return { ...rel(h.getBoundingClientRect()), text: h.textContent, lh: parseFloat(getComputedStyle(h).lineHeight),
        nextTop: next ? rel(next.getBoundingClientRect()).top : Infinity };
    });
    const tables = [...root.querySelectorAll('table')].map((t) => ({
      ...rel(t.getBoundingClientRect()),
      rows: [...t.querySelectorAll(':scope > tbody > tr, :scope > thead > tr, :scope > tr')].map((r) => ({
        ...rel(r.getBoundingClientRect()),
        head: r.parentElement.tagName === 'THEAD' || [...r.cells].every((c) => c.tagName === 'TH'),
      })),
    }));
    const out = [];
    // A page shows its window below any repeated table header: what lies between the window's end and the next cut
    // would be on no page (a pixel is let pass: plain documents already lose up to 0.7 px at some cuts), and a body
    // taller than the paper's would run over its margin.
    pages.forEach((s, i) => {
      const body = s.closest('.pdf-page-body');
      const sheet = getComputedStyle(body.parentElement);
      const strip = body.querySelector('.pdf-page-repeat');
      const height = parseFloat(body.style.height);
      const shown = height - (strip ? parseFloat(strip.style.height) : 0);
      const from = -parseFloat(s.style.top);
      if (i < cuts.length && cuts[i] > from + shown + 1) out.push(`page ${i + 1}: ${(cuts[i] - from - shown).toFixed(1)} px on no page`);
      if (height > parseFloat(body.parentElement.style.height) - parseFloat(sheet.paddingTop) - parseFloat(sheet.paddingBottom) + 0.5) {
        out.push(`page ${i + 1}: body overflows the paper`);
      }
    });
    cuts.forEach((cut, i) => {
      const where = `cut ${i + 1} at ${cut.toFixed(1)}`;
      lines.filter((l) => lineCrosses(l, cut)).forEach((l) => out.push(`${where}: line "${l.text}" crosses`));
      framed.filter((b) => crosses(b, cut)).forEach((b) => out.push(`${where}: framed ${b.el.tagName}.${b.el.className} split`));
      inlineBoxes.filter((b) => crosses(b, cut)).forEach((b) => out.push(`${where}: inline ${b.el.tagName} cut through`));
      painted.filter((b) => (cut > b.top + 0.5 && cut < b.textTop - 4.5) || (cut > b.textBottom + 0.5 && cut < b.bottom - 0.5))
        .forEach((b) => out.push(`${where}: empty strip of ${b.el.tagName}.${b.el.className}`));
      headings.filter((h) => h.bottom <= cut + 0.5 && cut - h.bottom < 2.5 * h.lh && h.nextTop >= cut - 0.5)
        .forEach((h) => out.push(`${where}: heading "${h.text}" orphaned`));
      tables.filter((t) => crosses(t, cut)).forEach((t) => {
        if (t.rows.some((r) => crosses(r, cut))) out.push(`${where}: table row split`);
        if (!t.rows.some((r) => !r.head && r.bottom <= cut + 0.5)) out.push(`${where}: table header left without a data row`);
      });
    });
    return out;
  });
}

export function pdfInfo(file) {
  const text = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const pages = Number(/Pages:\s+(\d+)/.exec(text)[1]);
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(text);
  return { pages, width: Number(size[1]), height: Number(size[2]) };
}

export function pdfImageKinds(file) {
  const rows = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2);
  return rows.map((row) => row.trim().split(/\s+/)[8]);
}
