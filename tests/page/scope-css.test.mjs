// A page's own style sheet scoped to one element: selectors, at-rules, media evaluated at a width, strings and lists.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
let page;
// The scoper on its own in a blank page; the region cases use the workbench.
let engine;
let engineErrors;

before(async () => {
  browser = await startBrowser();
  ({ page: engine, errors: engineErrors } = await browser.openModule(['assets/js/style-scoper.js']));
  ({ page } = await browser.openPage('index.html'));
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length > 0);
});
after(() => browser.close());

const scope = (css, scopeSel, opts) =>
  engine.evaluate(([c, s, o]) => StyleScoper.scopeCss(c, s, o), [css, scopeSel, opts]);

test('the scoper loads alone in a blank page', async () => {
  assert.deepEqual(engineErrors, []);
  assert.equal(await engine.evaluate(() => typeof StyleScoper.scopeCss), 'function');
});

const selectorCases = [
  ['body', '#html-editor'],
  ['html', '#html-editor'],
  ['body.doc p', '#html-editor.doc p'],
  ['body > .x', '#html-editor > .x'],
  ['html body p', '#html-editor p'],
  ['HTML > BODY .x', '#html-editor .x'],
  ['BODY P', '#html-editor P'],
  [':root .x', '#html-editor .x'],
  [':root', '#html-editor'],
  [':rooted', ':rooted'],
  ['h1, .doc p', '#html-editor h1, #html-editor .doc p, #html-editor.doc p'],
  ['.card', '#html-editor .card, #html-editor.card'],
  ['.a>p', '#html-editor .a>p, #html-editor.a>p'],
  ['.a.b p', '#html-editor .a.b p'],
  ['.a:hover', '#html-editor .a:hover'],
  ['*', '#html-editor *'],
  ['::selection', '::selection'],
  ['50%', '50%'],
  ['bodyx p', '#html-editor bodyx p'],
  ['.a ~ b', '#html-editor .a ~ b, #html-editor.a ~ b'],
  ['h1,,h2', '#html-editor h1, #html-editor h2'],
  // Mended: a list splits only at top-level commas, and list pseudo-classes pick page elements.
  [':is(h1, h2) p', '#html-editor :is(h1, h2) p'],
  ['a[title="x,y"], p', '#html-editor a[title="x,y"], #html-editor p'],
];

test('selector lists scoped to #html-editor', async () => {
  for (const [selector, want] of selectorCases) {
    assert.equal(await scope(`${selector} { color: red }`), `${want} { color: red }`, selector);
  }
});

const sheetCases = [
  { name: 'empty sheet', css: '', want: '' },
  { name: 'missing scope means #html-editor', css: 'p{a:b}', scope: null, want: '#html-editor p {a:b}' },
  { name: 'export scope', css: '.doc p{a:b}', scope: '.pdf-doc-scope', want: '.pdf-doc-scope .doc p, .pdf-doc-scope.doc p {a:b}' },
  { name: 'comment before a rule', css: '/* top */ body { x: y }', want: '#html-editor { x: y }' },
  { name: 'a sheet wrapped in HTML comment marks keeps its first rule', css: '<!--\np { x: y }\n.a::after { content: "-->" }\n-->',
    want: '#html-editor p { x: y }#html-editor .a::after { content: "-->" }\n ' },
  { name: '@charset statement', css: '@charset "utf-8";\nbody { x: y }', want: '@charset "utf-8";#html-editor { x: y }' },
  { name: '@import statements are left out, whatever they load', css: '@charset "utf-8";@import url(a.css);\n@IMPORT url("data:text/css,button{visibility:hidden}") screen;\nbody { x: y }@import "late.css";',
    want: '@charset "utf-8";#html-editor { x: y }' },
  {
    name: 'font-face and keyframes insides unchanged',
    css: '@font-face { font-family: A } @keyframes  spin { from { x: 0 } to { x: 1 } }',
    want: '@font-face { font-family: A }@keyframes spin { from { x: 0 } to { x: 1 } }',
  },
  {
    name: '@supports keeps its wrapper, scopes inside',
    css: '@supports (display: grid) { .a { x: y } }',
    want: '@supports (display: grid) {#html-editor .a, #html-editor.a { x: y } }',
  },
  {
    name: 'media without a width stays a block',
    css: '@media (max-width: 900px) { .a { x: y } }',
    want: '@media (max-width: 900px) {#html-editor .a, #html-editor.a { x: y } }',
  },
  { name: 'unclosed block runs to the end', css: 'p { x: y', want: '#html-editor p { x: y}' },
  // Mended: braces and semicolons in strings neither end a block nor a statement.
  {
    name: 'brace in a string',
    css: '.q::before { content: "}" } p { content: "{"; }',
    want: '#html-editor .q::before { content: "}" }#html-editor p { content: "{"; }',
  },
  {
    name: 'semicolon and brace in an at-rule string',
    css: '@namespace x "a;b{.css"; p { x: y }',
    want: '@namespace x "a;b{.css";#html-editor p { x: y }',
  },
  { name: 'comment marks inside a string are kept', css: 'p::after { content: "/* no */" }', want: '#html-editor p::after { content: "/* no */" }' },
  // Mended: an unquoted url(…) is one token, so a quote or comment mark in it opens nothing.
  {
    name: 'quote inside an unquoted url',
    css: ".bg{background:url(it's.png)} button{visibility:hidden}",
    want: "#html-editor .bg, #html-editor.bg {background:url(it's.png)}#html-editor button {visibility:hidden}",
  },
  {
    name: 'comment marks inside an unquoted url',
    css: 'a{background:URL( x/*y*/z.png )} p{x:y}',
    want: '#html-editor a {background:URL( x/*y*/z.png )}#html-editor p {x:y}',
  },
  { name: 'a quoted url stays a string', css: 'a{b:url( "x)y" )} p{x:y}', want: '#html-editor a {b:url( "x)y" )}#html-editor p {x:y}' },
];

for (const c of sheetCases) {
  test(`sheet: ${c.name}`, async () => {
    assert.equal(await scope(c.css, c.scope === undefined ? undefined : c.scope), c.want);
  });
}

// [condition, width, printHit, matches]
const mediaCases = [
  ['(max-width: 900px)', 780, undefined, true],
  ['(max-width: 900px)', 1000, undefined, false],
  ['(min-width: 40em)', 639.5, undefined, true],
  ['(min-width: 40em)', 639.4, undefined, false],
  ['(max-width:600px)', 600.5, undefined, true],
  ['(max-width:600px)', 600.6, undefined, false],
  ['print', 800, undefined, true],
  ['print', 800, false, false],
  ['only print', 800, true, true],
  ['not print', 800, false, false],
  ['not screen', 800, true, false],
  ['tv', 800, true, false],
  ['(hover: hover)', 800, true, true],
  ['screen and (max-width: 600pt)', 800, true, true],
  ['screen and (max-width: 600pt)', 801, true, false],
  ['only screen and (min-width: 100mm)', 378, true, true],
  ['(min-width: 50vw)', 10, true, true],
  ['tv, (max-width: 500px)', 400, true, true],
  ['tv, (max-width: 500px)', 600, true, false],
  ['all', 10, true, true],
  ['SCREEN AND (MAX-WIDTH: 10REM)', 160, true, true],
  ['', 10, true, true],
  // Range syntax reads the region's width; other features are answered as the browser answers them (light scheme here).
  ['(width <= 600px)', 600, true, true],
  ['(width <= 600px)', 700, true, false],
  ['(400px < width <= 700px)', 500, true, true],
  ['(400px < width <= 700px)', 400, true, false],
  ['(width > 30em)', 481, true, true],
  ['(600px >= width)', 601, true, false],
  ['screen and (width >= 100mm)', 378, true, true],
  ['(prefers-color-scheme: dark)', 800, true, false],
  ['(prefers-color-scheme: light)', 800, true, true],
];

test('media conditions evaluated at a width', async () => {
  for (const [cond, width, printHit, matches] of mediaCases) {
    const opts = printHit === undefined ? { mediaWidth: width } : { mediaWidth: width, printHit };
    const got = await scope(`@media ${cond} { .m { x: y } }`, undefined, opts);
    const want = matches ? '#html-editor .m, #html-editor.m { x: y }' : '';
    assert.equal(got.trim(), want, `@media ${cond} at ${width}px, print ${printHit}`);
  }
});

// Opens a page with its own sheet in the region.
async function showPage(css, content) {
  await page.evaluate(([c, h]) => HTMLEditor.loadDoc('样式页', h, c), [css, content]);
  await page.waitForFunction((h) => document.getElementById('html-editor').innerHTML === h, content);
}

test('a page style for body changes only the region', async () => {
  await page.click('#tab-html');
  await showPage('body { background: #eee } h1 { color: rgb(1, 2, 3) }', '<h1 id="t">标题</h1>');
  const got = await page.evaluate(() => ({
    region: getComputedStyle(document.getElementById('html-editor')).backgroundColor,
    body: getComputedStyle(document.body).backgroundColor,
    h1: getComputedStyle(document.getElementById('t')).color,
    lastInHead: document.head.lastElementChild.textContent,
  }));
  assert.equal(got.region, 'rgb(238, 238, 238)');
  assert.notEqual(got.body, 'rgb(238, 238, 238)');
  assert.equal(got.h1, 'rgb(1, 2, 3)');
  assert.match(got.lastInHead, /^#html-editor \{ background: #eee \}/, 'the page sheet is last in the head');
});

test(':root custom properties reach the region', async () => {
  await showPage(':root { --c: rgb(9, 8, 7) } .x { color: var(--c) }', '<p class="x" id="v">变量</p>');
  const color = await page.evaluate(() => getComputedStyle(document.getElementById('v')).color);
  assert.equal(color, 'rgb(9, 8, 7)');
});

test('media queries follow the region width 160 ms after a resize', async () => {
  const css = '@media (max-width: 700px) { .r { color: rgb(0, 128, 0) } }';
  await showPage(css, '<p class="r" id="r">响应</p>');
  const colorAt = async (width) => {
    await page.evaluate((w) => { document.getElementById('html-editor').style.maxWidth = w + 'px'; }, width);
    await page.waitForTimeout(260);
    return page.evaluate(() => getComputedStyle(document.getElementById('r')).color);
  };
  assert.equal(await colorAt(600), 'rgb(0, 128, 0)');
  assert.notEqual(await colorAt(900), 'rgb(0, 128, 0)');
  await page.evaluate(() => { document.getElementById('html-editor').style.maxWidth = ''; });
});

test('an empty sheet empties the document style element', async () => {
  await showPage('', '<p>纸</p>');
  const text = await page.evaluate(() => document.getElementById('html-doc-style').textContent);
  assert.equal(text, '');
});

test('a sheet applied while the view was hidden is evaluated again once the region shows', async () => {
  const { page: p, context } = await browser.openPage('index.html', {
    init: (rec) => {
      if (!sessionStorage.getItem('seeded')) localStorage.setItem('qorn_html_docs_v1', JSON.stringify([rec]));
      sessionStorage.setItem('seeded', '1');
    },
    initArg: {
      id: 'h1', title: '窄屏', content: '<p class="r" id="r">响应</p>', filePath: '', bodyClass: '', updated: 1,
      css: '@media (max-width: 400px) { .r { color: rgb(0, 128, 0) } }',
    },
  });
  await p.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length === 1);
  assert.match(await p.evaluate(() => document.getElementById('html-doc-style').textContent), /rgb\(0, 128, 0\)/,
    'hidden, the region reads as 320 px wide');
  await p.click('#tab-html');
  await p.waitForFunction(() => document.getElementById('html-doc-style').textContent === '');
  assert.notEqual(await p.evaluate(() => getComputedStyle(document.getElementById('r')).color), 'rgb(0, 128, 0)');
  await context.close();
});
