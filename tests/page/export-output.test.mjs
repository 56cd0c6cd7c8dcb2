// Export outputs: the image PDF download checked with poppler, and the vector print document printed by Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser } from './harness.mjs';
import { workbench, renderMd, openDialog, pdfInfo, pdfImageKinds, TABLE_HEAD, tableBody, importedBody, IMPORTED_CSS } from './export-helpers.mjs';

let b;
let page;
let body;
const dir = mkdtempSync(join(tmpdir(), 'export-out-'));
const A4 = { width: 595.276, height: 841.89 };

const LISTS = '- 圆点\n  - 空心\n    - 方块\n\n1. 第一\n   1. 子项\n   2. 子项\n2. 第二\n\n- [ ] 任务\n\n3. 从三开始\n4. 接着四\n\n';
const FILLER = Array.from({ length: 290 }, (_, i) => `第 ${i} 段：矢量版的文字可以搜索，图片版的文字是图像层；Searchable${i}。`).join('\n\n');

before(async () => {
  b = await startBrowser();
  ({ page } = await workbench(b));
  body = await renderMd(page, LISTS + FILLER);
});
after(() => b.close());

async function openReport(range) {
  await openDialog(page, { title: '报告', bodyHtml: body });
  const n = await page.locator('.pdf-slot').count();
  assert.ok(n >= 12, `the test document needs 12 pages, has ${n}`);
  await page.fill('#ex-range', range);
  return n;
}

async function exportRaster(name) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#ex-go')]);
  const file = join(dir, name);
  await download.saveAs(file);
  await page.waitForFunction(() => !document.getElementById('ex-go').disabled);
  return { file, suggested: download.suggestedFilename() };
}

async function stageRestored() {
  return page.evaluate(() => ({
    markers: document.querySelectorAll('.pdf-mk').length,
    rasterizing: document.getElementById('ex-stage').classList.contains('rasterizing'),
    listStyles: [...document.querySelectorAll('#ex-stage ul, #ex-stage ol')].filter((l) => l.style.listStyle).length,
    scaled: [...document.querySelectorAll('.pdf-page')].every((p) => p.style.transform.startsWith('scale(')),
  }));
}
const RESTORED = { markers: 0, rasterizing: false, listStyles: 0, scaled: true };

test('pages 1-3 and 5 of 报告 download as 报告-第1-3、5页.pdf: four A4 pages of PNG images, list markers drawn', async () => {
  const n = await openReport('1-3、5');
  await page.evaluate(() => {
    const draw = window.html2canvas;
    window.__draw = draw;
    window.__markers = [];
    window.html2canvas = (el, opts) => {
      window.__markers.push([...el.querySelectorAll('.pdf-mk')].map((m) => m.textContent));
      return draw(el, opts);
    };
  });
  const { file, suggested } = await exportRaster('a.pdf');
  assert.equal(suggested, '报告-第1-3、5页.pdf');
  assert.equal(await page.textContent('#ex-hint'), `已导出第 1-3、5 页，共 4 页（原文档共 ${n} 页） · 无损 PNG · 文字为图像层`);
  const info = pdfInfo(file);
  assert.deepEqual([info.pages, Math.round(info.width), Math.round(info.height)], [4, Math.round(A4.width), Math.round(A4.height)]);
  assert.deepEqual([...new Set(pdfImageKinds(file))], ['image']);
  assert.deepEqual((await page.evaluate(() => window.__markers))[0], ['•', '◦', '▪', '1.', 'a.', 'b.', '2.', '3.', '4.']);
  assert.deepEqual(await stageRestored(), RESTORED);
  await page.evaluate(() => { window.html2canvas = window.__draw; });
});

test('ten pages stay PNG, eleven become JPEG; the zoom does not reach the PDF', async () => {
  const rows = [
    { range: '1-10', kind: 'image', hint: /^已导出第 1-10 页，共 10 页（原文档共 \d+ 页） · 无损 PNG · 文字为图像层$/ },
    { range: '2-12', kind: 'jpeg', hint: /^已导出第 2-12 页，共 11 页（原文档共 \d+ 页） · JPEG 压缩 · 文字为图像层$/ },
  ];
  for (const row of rows) {
    await openReport(row.range);
    await page.click('#ex-zoom button[data-v="0.75"]');
    const { file } = await exportRaster(row.range + '.pdf');
    assert.match(await page.textContent('#ex-hint'), row.hint);
    assert.deepEqual([...new Set(pdfImageKinds(file))], [row.kind], row.range);
    const sizes = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2)
      .filter((r) => r.trim().split(/\s+/)[2] === 'image').map((r) => r.trim().split(/\s+/).slice(3, 5).join('x'));
    const twice = (mm) => Math.ceil(2 * mm * 96 / 25.4);
    assert.deepEqual([...new Set(sizes)], [`${twice(210)}x${twice(297)}`], 'every page drawn at twice the paper size, whatever the zoom');
  }
});

test('a lossless page reaches the PDF as the very pixels html2canvas drew, Flate-compressed', async () => {
  await openReport('2');
  // The drawn page's red, green and blue bytes, as a digest: the page is opaque, so they are all it holds.
  await page.evaluate(() => {
    const draw = window.html2canvas;
    window.__draw = draw;
    window.html2canvas = (el, opts) => draw(el, opts).then((canvas) => {
      const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const rgb = new Uint8Array(rgba.length / 4 * 3);
      for (let i = 0, o = 0; i < rgba.length; i += 4) {
        rgb[o++] = rgba[i];
        rgb[o++] = rgba[i + 1];
        rgb[o++] = rgba[i + 2];
      }
      window.__drawn = crypto.subtle.digest('SHA-256', rgb).then((d) => [...new Uint8Array(d)]
        .map((b) => b.toString(16).padStart(2, '0')).join(''));
      return canvas;
    });
  });
  const { file } = await exportRaster('pixels.pdf');
  const drawn = await page.evaluate(() => window.__drawn);
  await page.evaluate(() => { window.html2canvas = window.__draw; });
  const pdf = readFileSync(file, 'latin1');
  const images = pdf.match(/<<(?:(?!>>\s*stream)[\s\S])*\/Subtype \/Image[\s\S]*?>>\s*stream/g);
  assert.equal(images.length, 1);
  assert.match(images[0], /\/Filter \/FlateDecode/);
  assert.doesNotMatch(images[0], /DCTDecode|\/SMask/);
  // pdfimages writes a Flate image as it decodes it: a PPM whose bytes after the header are the pixels.
  const out = mkdtempSync(join(dir, 'pixels-'));
  execFileSync('pdfimages', [file, join(out, 'p')]);
  const [ppm] = readdirSync(out);
  assert.match(ppm, /\.ppm$/);
  const bytes = readFileSync(join(out, ppm));
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 32).toString('latin1'));
  assert.deepEqual([Number(header[1]), Number(header[2])], [Math.ceil(2 * 210 * 96 / 25.4), Math.ceil(2 * 297 * 96 / 25.4)]);
  assert.equal(createHash('sha256').update(bytes.subarray(header[0].length)).digest('hex'), drawn);
});

test('a failing page is reported, the hint points to the vector version, and the stage is restored', async () => {
  await openReport('1-2');
  await page.evaluate(() => {
    const draw = window.html2canvas;
    window.__draw = draw;
    let calls = 0;
    window.html2canvas = (el, opts) => (++calls === 2 ? Promise.reject(new Error('画布太大')) : draw(el, opts));
  });
  await page.click('#ex-go');
  await page.waitForSelector('.ui-overlay');
  assert.match(await page.textContent('.ui-overlay'), /导出失败：画布太大/);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('ex-hint').textContent === '导出失败，可直接改用「矢量版」');
  assert.deepEqual(await stageRestored(), RESTORED);
  assert.equal(await page.isDisabled('#ex-go'), false);
  await page.evaluate(() => { window.html2canvas = window.__draw; });
});

test('a cancelled image export stops before the next page, saves nothing, and the stage is restored', async () => {
  await openReport('1-4');
  assert.equal(await page.isVisible('#ex-cancel'), false);
  // The second page is held until the test lets it go, so the cancel lands while the export works.
  await page.evaluate(() => {
    const draw = window.html2canvas;
    window.__draw = draw;
    window.__drawn = 0;
    let release;
    window.__release = new Promise((resolve) => { release = resolve; });
    window.__let = release;
    window.html2canvas = (el, opts) => (++window.__drawn === 2 ? window.__release.then(() => draw(el, opts)) : draw(el, opts));
  });
  let downloads = 0;
  page.on('download', () => downloads++);
  await page.click('#ex-go');
  await page.waitForFunction(() => window.__drawn === 2);
  assert.equal(await page.textContent('#ex-hint'), '正在生成第 2 / 4 页…');
  await page.click('#ex-cancel');
  await page.evaluate(() => window.__let());
  await page.waitForFunction(() => document.getElementById('ex-hint').textContent === '已取消导出，没有生成文件。');
  assert.equal(await page.evaluate(() => window.__drawn), 2, 'no page is drawn after the cancel');
  assert.equal(downloads, 0);
  assert.equal(await page.isVisible('#ex-cancel'), false);
  assert.deepEqual(await stageRestored(), RESTORED);
  assert.equal(await page.isDisabled('#ex-go'), false);
  await page.evaluate(() => { window.html2canvas = window.__draw; });
  const { suggested } = await exportRaster('after-cancel.pdf');
  assert.equal(suggested, '报告-第1-4页.pdf', 'the next export runs as usual');
});

// Takes the print document instead of opening the system print dialog.
async function capturePrint() {
  await page.evaluate(() => {
    window.__prints = [];
    PdfExport.printHtml = (html, opts) => {
      window.__prints.push({ html, opts });
      return Promise.resolve(true);
    };
  });
  await page.check('input[name="ex-mode"][value="print"]');
  await page.click('#ex-go');
  await page.waitForFunction(() => window.__prints.length === 1);
  return page.evaluate(() => window.__prints[0]);
}

async function printWithChromium(html, name) {
  const printer = await page.context().newPage();
  await printer.setContent(html, { waitUntil: 'load' });
  const file = join(dir, name);
  writeFileSync(file, await printer.pdf({ preferCSSPageSize: true, printBackground: true }));
  await printer.close();
  return file;
}

test('the vector print document holds the chosen pages only, one sheet each, with searchable text', async () => {
  const n = await openReport('1-3、5');
  const { html, opts } = await capturePrint();
  assert.deepEqual(opts, { width: 794 });
  assert.equal(await page.textContent('#ex-hint'), '已调起打印面板（只含第 1-3、5 页），选「存储为 PDF」即可（文字可搜索）');
  assert.equal((html.match(/<style>/g) || []).length, 7);
  assert.match(html, /<title>报告-第1-3、5页<\/title>/);
  assert.doesNotMatch(html.split('<body>')[1], /pdf-pick/);
  const file = await printWithChromium(html, 'print.pdf');
  const info = pdfInfo(file);
  assert.deepEqual([info.pages, Math.round(info.width), Math.round(info.height)], [4, Math.round(A4.width), Math.round(A4.height)]);
  const words = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  const footers = words.match(/\d+ \/ \d+/g);
  assert.deepEqual(footers, ['1', '2', '3', '5'].map((p) => `${p} / ${n}`));
  assert.match(words, /报告/);
  assert.match(words, /Searchable0/);
});

test('all pages on Letter print one Letter sheet per page and no blank sheet after the last', async () => {
  await openDialog(page, { title: '信纸', bodyHtml: body });
  await page.click('#ex-size button[data-v="letter"]');
  const n = await page.locator('.pdf-slot').count();
  const { html, opts } = await capturePrint();
  assert.deepEqual(opts, { width: 816 });
  assert.equal(await page.textContent('#ex-hint'), `已调起打印面板（全部 ${n} 页），选「存储为 PDF」即可（文字可搜索）`);
  const info = pdfInfo(await printWithChromium(html, 'letter.pdf'));
  assert.deepEqual([info.pages, Math.round(info.width), Math.round(info.height)], [n, 612, 792]);
});

test('a print document that cannot be built is reported with the hint to use the image version', async () => {
  await openDialog(page, { title: '失败', bodyHtml: body });
  await page.evaluate(() => {
    window.__paperCss = PdfExport.loadPaperCss;
    PdfExport.loadPaperCss = () => Promise.reject(new Error('读不到纸张样式'));
  });
  await page.check('input[name="ex-mode"][value="print"]');
  await page.click('#ex-go');
  await page.waitForSelector('.ui-overlay');
  assert.match(await page.textContent('.ui-overlay'), /调起打印失败：读不到纸张样式/);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('ex-hint').textContent === '调起打印失败，可改用「图片版」');
  // The tests after this one print with the real sheet again.
  await page.evaluate(() => { PdfExport.loadPaperCss = window.__paperCss; });
});

test('the vector print document repeats a cut table\'s header at the top of every page the table continues on', async () => {
  await openDialog(page, { title: '表格', bodyHtml: `<table><thead>${TABLE_HEAD}</thead><tbody>${tableBody(120)}</tbody></table>` });
  const n = await page.locator('.pdf-slot').count();
  assert.ok(n >= 4, `only ${n} pages`);
  const { html } = await capturePrint();
  const file = await printWithChromium(html, 'table.pdf');
  assert.equal(pdfInfo(file).pages, n);
  const sheets = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\f').slice(0, n);
  sheets.forEach((text, i) => {
    const lines = text.split('\n').map((l) => l.trim());
    assert.equal(text.match(/编号/g).length, 1, `sheet ${i + 1}: the header once`);
    const head = lines.findIndex((l) => /^编号\s+说明/.test(l));
    const row = lines.findIndex((l) => /^第(\s|\d)/.test(l));
    assert.ok(head >= 0 && head < row, `sheet ${i + 1}: the header at line ${head}, the first row at line ${row}`);
  });
});

// Every element of the first page's header and body (the footer stands on the print sheet's shortened foot), as
// "tag x y w h" relative to the page at scale 1, and the ink of the first numbered item's marker: the dark pixels in the
// 40 px left of its box, on its first line.
async function firstPageLayout(p) {
  const { boxes, marker } = await p.evaluate(() => {
    const sheet = document.querySelector('.pdf-page');
    const li = sheet.querySelector('ol > li');
    li.scrollIntoView({ block: 'center' });
    const q = sheet.getBoundingClientRect();
    const z = q.width / sheet.offsetWidth;
    const at = (r) => [(r.left - q.left) / z, (r.top - q.top) / z, r.width / z, r.height / z].map((v) => v.toFixed(1)).join(' ');
    const r = li.getBoundingClientRect();
    return {
      boxes: [...sheet.querySelectorAll('.pdf-head, .pdf-page-body, .pdf-page-body *')].map((el) => `${el.tagName} ${at(el.getBoundingClientRect())}`),
      marker: { x: r.left - 40 * z, y: r.top, width: 40 * z, height: parseFloat(getComputedStyle(li).lineHeight) * z, z, left: r.left - q.left, top: r.top - q.top },
    };
  });
  const shot = await p.screenshot({ clip: { x: marker.x, y: marker.y, width: marker.width, height: marker.height } });
  // The screenshot is read back through a canvas that never joins the document.
  const ink = await p.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const data = g.getImageData(0, 0, img.width, img.height).data;
    const dark = [];
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] + data[i + 1] + data[i + 2] < 450) dark.push([(i / 4) % img.width, Math.floor(i / 4 / img.width)]);
    }
    return dark;
  }, shot.toString('base64'));
  assert.ok(ink.length > 0, 'the marker is drawn');
  // Relative to the page, at scale 1.
  const edge = (k, pick) => (marker[k === 0 ? 'left' : 'top'] + (pick(...ink.map((pt) => pt[k])) - (k === 0 ? 40 * marker.z : 0))) / marker.z;
  return { boxes, marker: [edge(0, Math.min), edge(1, Math.min), edge(0, Math.max), edge(1, Math.max)] };
}

const LAYOUTS = [
  { name: 'a Markdown document with nested, task and restarted lists', opts: () => ({ title: '列表', bodyHtml: body }) },
  { name: 'an imported page with its own sheet and no paper', opts: () => ({ title: '网页', wrap: false,
    bodyHtml: '<h2>导入的网页</h2><p>正文一段。</p><ol start="3"><li>甲项</li><li value="10">乙项</li><li>丙项</li></ol>' + importedBody(2),
    css: `${IMPORTED_CSS}ol{padding-left:2em}` }) },
];
for (const layout of LAYOUTS) {
  test(`the print document lays out ${layout.name} as the stage does, numbered markers included`, async () => {
    await openDialog(page, layout.opts());
    await page.click('#ex-zoom button[data-v="1"]');
    const stage = await firstPageLayout(page);
    const { html } = await capturePrint();
    const printed = await page.context().newPage();
    await printed.setViewportSize({ width: 1220, height: 800 });
    await printed.setContent(html, { waitUntil: 'load' });
    const doc = await firstPageLayout(printed);
    await printed.close();
    assert.deepEqual(doc.boxes, stage.boxes);
    // Glyph edges may shade a pixel differently.
    doc.marker.forEach((v, i) => assert.ok(Math.abs(v - stage.marker[i]) < 1.5, `marker ink ${doc.marker} against ${stage.marker} on the stage`));
  });
}

test('a formula and a diagram reach the vector PDF as text', async () => {
  const src = '# 公式与图\n\n质能方程 $E=mc^2$ 在此。\n\n```mermaid\nflowchart LR\n  A[开始节点] --> B[结束节点]\n```\n';
  const bodyHtml = await page.evaluate((s) => Diagrams.inline(MdEngine.render(s)), src);
  await openDialog(page, { title: '公式', bodyHtml, wrap: true });
  const { html } = await capturePrint();
  const words = execFileSync('pdftotext', [await printWithChromium(html, 'math.pdf'), '-'], { encoding: 'utf8' });
  assert.match(words, /质能方程/);
  assert.match(words, /E\s*=\s*m\s*c/, 'the formula is text in the PDF');
  assert.doesNotMatch(words, /\$E=mc/, 'and not its source');
  assert.match(words, /开始节点[\s\S]*结束节点/, 'the diagram labels are text in the PDF');
  assert.doesNotMatch(words, /-->|flowchart/, 'and not its source');
});
