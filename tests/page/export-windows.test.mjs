// Page windows: each page holds only what its window shows, and looks pixel for pixel like a whole-document clone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { chineseMarkdown, importedBody, IMPORTED_CSS, workbench, renderMd, openDialog } from './export-helpers.mjs';

let b;
let page;
before(async () => {
  b = await startBrowser();
  ({ page } = await workbench(b, { viewport: { width: 1300, height: 1150 } }));
});
after(() => b.close());

const LONG_LIST = '\n\n1. 第一项\n' + Array.from({ length: 45 }, (_, i) => `1. 列表第 ${i + 2} 项，足够长的文字让它换行，再换一行看看效果如何。\n   - 嵌套 ${i}\n`).join('') + '\n';

const DOCS = [
  { name: 'Markdown with lists and tables crossing pages, headings and code', md: chineseMarkdown(2) + LONG_LIST },
  { name: 'an imported page with its own style sheet', opts: { bodyHtml: importedBody(14), css: IMPORTED_CSS, bodyClass: 'imported', wrap: false } },
  { name: 'a page whose whole body is one container', opts: { bodyHtml: `<div class="wrapper"><main>${importedBody(10)}</main></div>`, css: '.wrapper{padding:6px}', wrap: false } },
];

// A page is shot until two shots in a row agree: on a loaded machine a page just scrolled into view may still be
// drawn from tiles rastered at a lower scale.
async function shootPage(sheet) {
  let shot = await sheet.screenshot({ animations: 'disabled' });
  for (let again = await sheet.screenshot({ animations: 'disabled' }); !again.equals(shot);
    again = await sheet.screenshot({ animations: 'disabled' })) shot = again;
  return shot;
}

async function shootPages() {
  const shots = [];
  const sheets = page.locator('.pdf-page');
  const n = await sheets.count();
  for (let i = 0; i < n; i++) shots.push(await shootPage(sheets.nth(i)));
  return shots;
}

for (const doc of DOCS) {
  test(`pages of ${doc.name} match whole-document clones pixel for pixel`, async () => {
    const opts = doc.md ? { bodyHtml: await renderMd(page, doc.md) } : doc.opts;
    await openDialog(page, { title: '窗口', ...opts });
    await page.click('#ex-zoom button[data-v="0.75"]');
    const counts = await page.evaluate(() => ({
      pages: document.querySelectorAll('.pdf-page').length,
      stage: document.getElementById('ex-stage').getElementsByTagName('*').length,
      doc: document.querySelector('.pdf-measure').getElementsByTagName('*').length,
    }));
    assert.ok(counts.pages >= 4, `only ${counts.pages} pages`);
    assert.ok(counts.stage <= 3 * counts.doc, `stage ${counts.stage} nodes for a document of ${counts.doc}`);
    const windowed = await shootPages();
    // The reference: every page gets a deep clone of the whole measured document, as the plain slicing model has it.
    await page.evaluate(() => {
      const scope = document.querySelector('.pdf-measure .pdf-doc-scope');
      const wrapped = scope.firstElementChild && scope.firstElementChild.classList.contains('doc-paper') && scope.children.length === 1;
      document.querySelectorAll('.pdf-page-slice').forEach((slice) => {
        const whole = wrapped ? scope.firstElementChild.cloneNode(true) : scope.cloneNode(true);
        const holder = wrapped ? Object.assign(document.createElement('div'), { className: scope.className }) : whole;
        if (wrapped) holder.appendChild(whole);
        slice.replaceChildren(holder);
      });
    });
    const whole = await shootPages();
    const differing = windowed.map((shot, i) => (shot.equals(whole[i]) ? 0 : i + 1)).filter(Boolean);
    assert.deepEqual(differing, []);
  });
}
