// The paper sheet in Chromium: computed styles of a rendered document on screen and in print.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, MD_VENDOR } from './harness.mjs';

let browser;
let page;

const LIBS = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js'];
const HEAD = '<style>@import url("/vendor/md/hljs-github.min.css") layer(dt-base);</style><link rel="stylesheet" href="/assets/css/style.css">' +
  '<link rel="stylesheet" href="/assets/css/paper.css">';
const BODY = '<div id="paper" class="doc-paper"></div><div id="html-editor" class="doc-paper html-edit" contenteditable="true" ' +
  'data-placeholder="在这里直接编辑"></div>';

const DOC = [
  '# 开头标题',
  '',
  '正文，含[链接](https://a.example)。',
  '',
  '## 第二节',
  '',
  '- 一层',
  '  - 二层',
  '    - 三层',
  '',
  '1. 一',
  '   1. 甲',
  '',
  '- [x] 已办',
  '- [ ] 待办',
  '',
  '* ## 列表里的标题',
  '',
  '> ### 引用里的标题',
  '',
  '```CSS',
  `a { content: "${'长'.repeat(200)}" }`,
  '```',
  '',
  '末段',
].join('\n');

before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openModule(LIBS, { head: HEAD, body: BODY }));
  await page.evaluate((src) => { document.getElementById('paper').innerHTML = MdEngine.render(src); }, DOC);
});
after(async () => {
  await browser.close();
});

// Reads [selector, property, pseudo element] triples from the paper.
function styles(probes) {
  return page.evaluate((list) => list.map(([sel, prop, pseudo]) => {
    const el = document.querySelector(sel);
    return el ? getComputedStyle(el, pseudo || null).getPropertyValue(prop) : `no ${sel}`;
  }), probes);
}

const SCREEN = [
  { name: 'paper width, padding and text', sel: '#paper', prop: 'max-width', want: '820px' },
  { sel: '#paper', prop: 'padding', want: '46px 54px 58px' },
  { sel: '#paper', prop: 'font-size', want: '16px' },
  { sel: '#paper', prop: 'line-height', want: '29.6px' },
  { name: 'the opening heading has no top margin', sel: '#paper > h1:first-child', prop: 'margin-top', want: '0px' },
  { name: 'the last child has no bottom margin', sel: '#paper > p:last-child', prop: 'margin-bottom', want: '0px' },
  { name: 'h2 top margin is 1.8em of its own size', sel: '#paper > h2', prop: 'margin-top', want: '39.744px' },
  { name: 'a heading opening a list item', sel: 'li > h2', prop: 'margin-top', want: '0px' },
  { name: 'a heading opening a block quote', sel: 'blockquote > h3', prop: 'margin-top', want: '13.92px' },
  { name: 'second-level bullets', sel: '#paper > ul > li > ul', prop: 'list-style-type', want: 'circle' },
  { name: 'third-level bullets', sel: '#paper > ul > li > ul > li > ul', prop: 'list-style-type', want: 'square' },
  { name: 'nested numbers', sel: 'ol ol', prop: 'list-style-type', want: 'lower-alpha' },
  { name: 'task items have no bullet', sel: 'li.task-list-item', prop: 'list-style-type', want: 'none' },
  { name: 'task items sit 1.45em further left', sel: 'li.task-list-item', prop: 'margin-left', want: '-23.2px' },
  { name: 'a ticked item is struck through', sel: 'li.task-list-item:first-child', prop: 'text-decoration-line', want: 'line-through' },
  { sel: 'li.task-list-item:first-child', prop: 'color', want: 'rgb(156, 163, 175)' },
  { name: 'an open item is not', sel: 'li.task-list-item:last-child', prop: 'text-decoration-line', want: 'none' },
  { name: 'language label on screen', sel: 'pre[data-lang]', prop: 'content', pseudo: '::before', want: '"CSS"' },
  { sel: 'pre[data-lang]', prop: 'display', pseudo: '::before', want: 'block' },
  { name: 'long code lines scroll sideways', sel: 'pre code', prop: 'white-space', want: 'pre' },
  { name: 'an empty HTML editor shows its placeholder', sel: '#html-editor', prop: 'content', pseudo: '::before', want: '"在这里直接编辑"' },
];

const PRINT = [
  { name: 'no width limit, margin, padding or shadow', sel: '#paper', prop: 'max-width', want: 'none' },
  { sel: '#paper', prop: 'margin', want: '0px' },
  { sel: '#paper', prop: 'padding', want: '0px' },
  { sel: '#paper', prop: 'box-shadow', want: 'none' },
  { name: '10.5pt black text at 1.7', sel: '#paper', prop: 'font-size', want: '14px' },
  { sel: '#paper', prop: 'line-height', want: '23.8px' },
  { sel: '#paper', prop: 'color', want: 'rgb(0, 0, 0)' },
  { name: 'links dark grey without underline', sel: '#paper a', prop: 'color', want: 'rgb(31, 41, 55)' },
  { sel: '#paper a', prop: 'border-bottom-style', want: 'none' },
  { name: 'no language label', sel: 'pre[data-lang]', prop: 'display', pseudo: '::before', want: 'none' },
  { name: 'long code lines wrap anywhere', sel: 'pre code', prop: 'white-space', want: 'pre-wrap' },
  { sel: 'pre code', prop: 'word-break', want: 'break-all' },
];

function label(cases) {
  let last = '';
  return cases.map((c) => {
    last = c.name || last;
    return { ...c, label: `${last}: ${c.sel}${c.pseudo || ''} ${c.prop}` };
  });
}

test('paper on screen', async () => {
  await page.emulateMedia({ media: 'screen' });
  const cases = label(SCREEN);
  const got = await styles(cases.map((c) => [c.sel, c.prop, c.pseudo]));
  cases.forEach((c, i) => assert.equal(got[i], c.want, c.label));
});

test('paper in print', async () => {
  await page.emulateMedia({ media: 'print' });
  try {
    const cases = label(PRINT);
    const got = await styles(cases.map((c) => [c.sel, c.prop, c.pseudo]));
    cases.forEach((c, i) => assert.equal(got[i], c.want, c.label));
    const wraps = await page.evaluate(() => {
      const pre = document.querySelector('pre[data-lang]');
      return pre.scrollWidth <= pre.clientWidth;
    });
    assert.ok(wraps, 'a long code line still overflows its block in print');
  } finally {
    await page.emulateMedia({ media: 'screen' });
  }
});

test('the HTML editor hides its placeholder as soon as it holds a node', async () => {
  const content = await page.evaluate(() => {
    const ed = document.getElementById('html-editor');
    ed.innerHTML = '<p></p>';
    const shown = getComputedStyle(ed, '::before').content;
    ed.innerHTML = '';
    return shown;
  });
  assert.equal(content, 'none');
});
