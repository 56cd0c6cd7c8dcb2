// The image PDF inside the host: WebKit's own pictures of the pages, written into the download folder. Every page
// of the PDF, drawn back by poppler, shows what the stage shows, JPEG pages too; progress is told page by page; a cancel
// leaves no file, whenever it comes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, freshHome, userFolders, until, execFile, START_URL } from './harness.mjs';
import { rgb, difference } from './pictures.mjs';

// What html2canvas drew wrong: a bold Latin heading, the space in "2.1 数据表", a done task's strike-through.
const SAMPLE = '# PaginationAudit Bold Heading\n\n## 2.1 数据表\n\n| 编号 | Item |\n|---|---|\n| 1 | alpha |\n\n' +
  '- [x] 已完成的任务 finished task\n- [ ] 未完成的任务\n\n';
const FILLER = (n) => Array.from({ length: n }, (_, i) => `第 ${i + 1} 段 keeper notes the swell, 潮水与风。`).join('\n\n');
// The comparison: both pictures at the PDF picture's own pixels, softened by a Gaussian blur of 1 pixel, which evens out
// how a glyph's edge is smoothed; a pixel has changed when a colour channel then differs by more than LEVELS. Less than
// INKED_SHARE of the inked pixels (darker than 200 in some channel in either picture) may change. Measured on this
// document: the first page changes 0.52 % of them (its lower part stands one picture pixel apart, half a CSS pixel),
// the second 0.01 %; the first page's stage picture with the strike-through wiped out changes 1.27 %, moved down by
// one pixel 1.49 %, moved right by one pixel 3.88 %.
const BLUR = '0x1';
const LEVELS = 64;
const INKED_SHARE = 0.009;

// Pictures are taken at twice the CSS pixels: an A4 page is 1588 x 2246 pixels.
const SCALE = 2;
const PICTURE = ['1588', '2246'];

const entries = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);

// Width, height and encoding of each picture in the PDF `file`.
async function pictures(file) {
  const { stdout } = await execFile('pdfimages', ['-list', file]);
  return stdout.trim().split('\n').slice(2).map((row) => row.trim().split(/\s+/)).map((r) => [r[3], r[4], r[8]]);
}

describe('image PDF taken by the host', () => {
  const dirs = freshHome('export-image');
  const downloads = join(dirs.home, 'Downloads-e2e');
  const work = mkdtempSync(join(tmpdir(), 'dovetome-image-pdf-'));
  let host;

  before(async () => {
    host = await startHost({ dirs, prepare: () => userFolders(dirs, { DOWNLOAD: 'Downloads-e2e' }) });
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown view');
  });
  after(async () => {
    await host?.close();
    // The pictures compared are ten megabytes a page.
    rmSync(work, { recursive: true, force: true });
  });

  const hint = () => host.execute("return document.getElementById('ex-hint').textContent");

  // Exports the chosen `range` of the open dialog's pages and answers the file it was saved to.
  async function exportRange(range) {
    await host.execute(`const r = document.getElementById('ex-range'); r.value = arguments[0];
      r.dispatchEvent(new Event('input', { bubbles: true })); return 1`, [range]);
    await until(() => host.execute("return !document.getElementById('ex-go').disabled"), 'the export button');
    await host.execute("window.__hints = []; document.getElementById('ex-go').click(); return 1");
    await until(async () => (await hint()).includes('已保存：'), 'the saved note', 120000);
    return (await hint()).match(/已保存：(.*?) · /)[1];
  }

  // Draws page `page` of the PDF `file` back at the picture's own size, so that each pixel of the PDF's picture is one
  // pixel here, into `prefix`.png.
  async function drawBack(file, page, prefix) {
    await execFile('pdftoppm', ['-scale-to-x', PICTURE[0], '-scale-to-y', PICTURE[1], '-f', String(page), '-l',
      String(page), '-singlefile', '-png', file, prefix]);
    return `${prefix}.png`;
  }

  // Opens the export dialog on a document titled `title`, every hint it shows noted in window.__hints.
  async function openExport(title, content) {
    await host.execute('MD.loadExternal(arguments[0], arguments[1]); return 1', [title, content]);
    await until(() => host.execute("return document.getElementById('doc-title').value === arguments[0]", [title]), title);
    await host.execute("document.getElementById('btn-print-pdf').click(); return 1");
    await until(() => host.execute("return document.querySelectorAll('#ex-stage .pdf-page').length > 0"), 'the export stage');
    await host.execute(`window.__hints = [];
      const hint = document.getElementById('ex-hint');
      new MutationObserver(() => window.__hints.push(hint.textContent)).observe(hint, { childList: true, characterData: true, subtree: true });
      return 1`);
    return host.execute("return document.querySelectorAll('#ex-stage .pdf-page').length");
  }

  // The stage's page `index` as the workbench draws it at the pictures' scale: the page is scaled in place as the
  // host's print document scales its pages and raised above the pages after it, the stage's canvas is laid over the
  // whole view, and the canvas is scrolled so that screenshots of the view together hold all of the page.
  async function stagePicture(index, name) {
    const size = await host.execute(`const p = document.querySelectorAll('#ex-stage .pdf-page')[arguments[0]];
      Object.assign(document.getElementById('ex-canvas').style, { position: 'fixed', inset: '0', zIndex: '2147483647',
        overflow: 'hidden', scrollBehavior: 'auto' });
      Object.assign(p.style, { transform: 'scale(' + arguments[1] + ')', transformOrigin: '0 0', zIndex: '10' });
      p.parentNode.querySelector('.pdf-pick').style.visibility = 'hidden';
      // Room below the pages, so that the canvas scrolls down to every row of the scaled page in steps of the view.
      document.getElementById('ex-stage').style.paddingBottom = 2 * p.offsetHeight * arguments[1] + 'px';
      // Moved onto whole pixels, as the print document's pages stand: what a page holds is snapped to the pixels
      // before it is scaled.
      const at = p.getBoundingClientRect();
      Object.assign(p.style, { left: Math.floor(at.left) - at.left + 'px', top: Math.floor(at.top) - at.top + 'px' });
      const r = p.getBoundingClientRect();
      return [r.width, r.height]`, [index, SCALE]);
    // Taken in steps of whole CSS pixels, as the host takes its pages; the view's size is such a step too. The page's
    // last part of a CSS pixel is left out.
    const [width, height] = size.map((n) => SCALE * Math.floor(n / SCALE));
    const picture = Buffer.alloc(3 * width * height);
    const place = `const p = document.querySelectorAll('#ex-stage .pdf-page')[arguments[0]];
      const canvas = document.getElementById('ex-canvas');
      canvas.scrollLeft += p.getBoundingClientRect().left + arguments[1];
      canvas.scrollTop += p.getBoundingClientRect().top + arguments[2];
      // The screenshot shows what was last drawn: the scroll is answered once it has been drawn.
      return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))).then(() => {
        const r = p.getBoundingClientRect();
        return [Math.round(r.left), Math.round(r.top)];
      })`;
    // The view is narrower and lower than the page: the last column of screenshots ends where the page ends.
    const [viewWidth, viewHeight] = await host.execute('return [innerWidth, innerHeight]');
    for (let top = 0; top < height; top += viewHeight) {
      for (let left = 0; left < width; left += viewWidth) {
        const [x0, y0] = [Math.min(left, width - viewWidth), top];
        // Where the page stands in the view: column c of the page is column x + c of the view, row r its row y + r.
        const [x, y] = await host.execute(place, [index, x0, y0]);
        const shot = await rgb(await host.screenshot(`${name}-${x0}-${y0}`));
        for (let row = top; row < Math.min(height, viewHeight - y); row++) {
          const from = 3 * ((y + row) * viewWidth + x + left);
          shot.copy(picture, 3 * (row * width + left), from, from + 3 * (Math.min(width, viewWidth - x) - left));
        }
      }
    }
    await host.execute(`const p = document.querySelectorAll('#ex-stage .pdf-page')[arguments[0]];
      for (const k of ['transform', 'transformOrigin', 'zIndex', 'left', 'top']) p.style[k] = '';
      p.parentNode.querySelector('.pdf-pick').style.visibility = '';
      document.getElementById('ex-stage').style.paddingBottom = '';
      for (const k of ['position', 'inset', 'zIndex', 'overflow', 'scrollBehavior']) document.getElementById('ex-canvas').style[k] = '';
      return 1`, [index]);
    return { width, height, picture };
  }

  test('every page is the stage\'s picture of it, on the paper, in the download folder, with progress told', async () => {
    const pages = await openExport('图片版', `${SAMPLE}${FILLER(34)}\n`);
    assert.equal(pages, 2, 'the sample fills two pages');
    await host.execute("document.getElementById('ex-go').click(); return 1");
    await until(async () => (await hint()).includes('已保存：'), 'the saved note', 120000);
    const file = join(downloads, '图片版.pdf');
    assert.equal(await hint(), `已导出 2 页 · 已保存：${file} · 无损 PNG · 文字为图像层`);
    const hints = await host.execute('return window.__hints');
    assert.ok(hints.includes('正在生成第 1 / 2 页…') && hints.includes('正在生成第 2 / 2 页…'), hints.join(' | '));
    assert.deepEqual(entries(downloads), ['图片版.pdf'], 'no part file is left');

    const { stdout: info } = await execFile('pdfinfo', [file]);
    assert.match(info, /^Pages:\s+2$/m);
    assert.match(info, /^Page size:\s+595\.2\d* x 841\.8\d* pts/m);
    assert.match(info, /^Title:\s+图片版$/m);
    assert.deepEqual(await pictures(file), [[...PICTURE, 'image'], [...PICTURE, 'image']],
      'two lossless pictures at twice the paper\'s pixels');

    for (let i = 0; i < 2; i++) {
      const stage = await stagePicture(i, `image-pdf-stage-${i + 1}`);
      const prefix = join(work, `page-${i + 1}`);
      const png = await drawBack(file, i + 1, prefix);
      const size = `${stage.width}x${stage.height}`;
      writeFileSync(`${prefix}-stage.rgb`, stage.picture);
      const shown = await rgb('-size', size, '-depth', '8', `rgb:${prefix}-stage.rgb`, '-blur', BLUR);
      const drawn = await rgb(png, '-crop', `${size}+0+0`, '+repage', '-blur', BLUR);
      const d = difference(drawn, shown, LEVELS);
      assert.ok(d.inked > 2000, `page ${i + 1} holds ink: ${d.inked} pixels`);
      assert.ok(d.share < INKED_SHARE, `page ${i + 1}: ${d.changed} of ${d.inked} inked pixels changed (${(100 * d.share).toFixed(2)} %)`);
    }
    await host.execute("document.getElementById('ex-close').click(); return 1");
  });

  test('more pages than go in losslessly are JPEG pictures showing what the lossless picture shows', async () => {
    await openExport('有损', `${SAMPLE}${FILLER(700)}\n`);
    const lossy = await exportRange('1-11');
    assert.ok((await hint()).endsWith(' · JPEG 压缩 · 文字为图像层'), await hint());
    assert.deepEqual(await pictures(lossy), Array(11).fill([...PICTURE, 'jpeg']));
    const lossless = await exportRange('1');
    assert.ok((await hint()).endsWith(' · 无损 PNG · 文字为图像层'), await hint());
    const [jpeg, png] = await Promise.all([drawBack(lossy, 1, join(work, 'lossy-1')),
      drawBack(lossless, 1, join(work, 'lossless-1'))]);
    const d = difference(await rgb(jpeg, '-blur', BLUR), await rgb(png, '-blur', BLUR), LEVELS);
    assert.ok(d.inked > 2000, `the page holds ink: ${d.inked} pixels`);
    assert.ok(d.share < INKED_SHARE, `${d.changed} of ${d.inked} inked pixels changed (${(100 * d.share).toFixed(2)} %)`);
    await host.execute("document.getElementById('ex-close').click(); return 1");
  });

  test('取消 while the pages are taken leaves no file, not even a part file', async () => {
    const pages = await openExport('取消', `${FILLER(700)}\n`);
    assert.ok(pages >= 14, `only ${pages} pages`);
    await host.execute("document.getElementById('ex-go').click(); return 1");
    await until(() => host.execute("return window.__hints.includes(arguments[0])", [`正在生成第 2 / ${pages} 页…`]), 'the second page');
    await host.execute("document.getElementById('ex-cancel').click(); return 1");
    await until(async () => (await hint()) === '已取消导出，没有生成文件。', 'the cancel note', 60000);
    assert.deepEqual(entries(downloads).filter((n) => n.includes('取消')), []);
    assert.equal(await host.execute("return document.getElementById('ex-cancel').classList.contains('hidden')"), true);
    assert.equal(await host.execute("return document.getElementById('ex-go').disabled"), false);
    await host.execute("document.getElementById('ex-close').click(); return 1");
  });

  // The page clicks 取消 as soon as the host tells of page `at`, which it does as it starts taking that page: before
  // any page is written, just after the first page went to the writer, just after the second did. A later export of
  // one of the pages still writes its file.
  const CANCEL_AT = [1, 2, 3];
  for (const at of CANCEL_AT) {
    test(`取消 at the host's word of page ${at} leaves no file, and the next export still writes one`, async () => {
      const title = `取消于第${at}页`;
      const pages = await openExport(title, `${FILLER(700)}\n`);
      assert.ok(pages >= 14, `only ${pages} pages`);
      await host.execute(`const at = arguments[0];
        window.addEventListener('dovetome-image-pdf-page', function cancelAt(e) {
          if (e.detail.page !== at) return;
          window.removeEventListener('dovetome-image-pdf-page', cancelAt);
          document.getElementById('ex-cancel').click();
        });
        document.getElementById('ex-go').click(); return 1`, [at]);
      await until(async () => (await hint()) === '已取消导出，没有生成文件。', 'the cancel note', 60000);
      assert.ok((await host.execute('return window.__hints')).includes(`正在生成第 ${at} / ${pages} 页…`));
      assert.deepEqual(entries(downloads).filter((n) => n.includes(title)), [], 'neither the file nor a part file');

      const file = await exportRange('2');
      assert.equal(file, join(downloads, `${title}-第2页.pdf`));
      assert.deepEqual(entries(downloads).filter((n) => n.includes(title)), [`${title}-第2页.pdf`]);
      const { stdout: info } = await execFile('pdfinfo', [file]);
      assert.match(info, /^Pages:\s+1$/m);
      await host.execute("document.getElementById('ex-close').click(); return 1");
    });
  }
});
