// The PDF's bookmark list: each h1-h3 with the page of the written PDF it landed on, only for the chosen pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { workbench, renderMd, openDialog } from './export-helpers.mjs';

let b;
let page;
before(async () => {
  b = await startBrowser();
  ({ page } = await workbench(b));
});
after(() => b.close());

const h = (level, title, top) => ({ level, title, top });
const CASES = [
  { name: 'every page chosen', headings: [h(1, 'A', 0), h(2, 'B', 400), h(3, 'C', 1000), h(2, 'D', 2100)],
    bounds: [0, 1000, 2000], sel: null,
    expected: [{ level: 1, title: 'A', page: 1 }, { level: 2, title: 'B', page: 1 }, { level: 3, title: 'C', page: 2 },
      { level: 2, title: 'D', page: 3 }] },
  { name: 'a heading at a cut belongs to the page the cut starts', headings: [h(1, '起', 999.7)], bounds: [0, 1000],
    sel: null, expected: [{ level: 1, title: '起', page: 2 }] },
  { name: 'pages left out drop their headings and renumber the rest', headings: [h(1, '一', 10), h(2, '二', 1200), h(2, '三', 2500)],
    bounds: [0, 1000, 2000], sel: [0, 2],
    expected: [{ level: 1, title: '一', page: 1 }, { level: 2, title: '三', page: 2 }] },
  { name: 'no headings', headings: [], bounds: [0, 1000], sel: null, expected: [] },
  { name: 'a skipped level stays as it is', headings: [h(1, 'A', 0), h(3, 'C', 50)], bounds: [0], sel: [0],
    expected: [{ level: 1, title: 'A', page: 1 }, { level: 3, title: 'C', page: 1 }] },
];

test('the outline list per page, as a table', async () => {
  for (const c of CASES) {
    const got = await page.evaluate(({ headings, bounds, sel }) =>
      ExportDialog.outlineOf(headings, bounds, sel && new Set(sel)), c);
    assert.deepEqual(got, c.expected, c.name);
  }
});

test('on a real pagination each bookmark points at the page that shows its heading', async () => {
  const sections = Array.from({ length: 6 }, (_, i) =>
    `# 第${i + 1}章\n\n${'段落文字 '.repeat(120)}\n\n## 小节 ${i + 1}.1\n\n${'更多内容 '.repeat(200)}\n\n### 细目 ${i + 1}.1.1\n\n短句。`);
  await openDialog(page, { title: '书签', bodyHtml: await renderMd(page, sections.join('\n\n')) });
  const found = await page.evaluate(() => {
    const root = document.querySelector('.pdf-measure .doc-paper');
    const base = root.getBoundingClientRect().top;
    const headings = [...root.querySelectorAll('h1,h2,h3')].map((el) =>
      ({ level: +el.tagName[1], title: el.textContent.trim(), top: el.getBoundingClientRect().top - base }));
    const slices = [...document.querySelectorAll('#ex-stage .pdf-page-slice')];
    const bounds = slices.map((s) => -parseFloat(s.style.top));
    const texts = [...document.querySelectorAll('#ex-stage .pdf-page-body')].map((el) => {
      const box = el.getBoundingClientRect();
      return [...el.querySelectorAll('h1,h2,h3')].filter((x) => {
        const r = x.getBoundingClientRect();
        return r.top >= box.top - 1 && r.top < box.bottom;
      }).map((x) => x.textContent.trim());
    });
    return { outline: ExportDialog.outlineOf(headings, bounds, null), texts };
  });
  assert.ok(found.texts.length >= 4, `only ${found.texts.length} pages`);
  assert.equal(found.outline.length, 18);
  for (const entry of found.outline) {
    assert.ok(found.texts[entry.page - 1].includes(entry.title), `${entry.title} is shown on page ${entry.page}`);
  }
});
