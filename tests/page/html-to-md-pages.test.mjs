// htmlToMd on the shapes of pages written elsewhere (documentation generators, blogs): definition lists, list items
// holding blocks, escapes, code with its language and links, and kept layout; each table is one group of shapes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { startBrowser, MD_VENDOR, FIXTURES } from './harness.mjs';
import { countLosses } from './conversion-losses.mjs';

const MODULES = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/md-math.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js',
  'assets/js/html-text.js', 'assets/js/keep-layout.js', 'assets/js/md-write.js', 'assets/js/html-to-md.js'];

let browser, page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openModule(MODULES));
});
after(() => browser.close());

// Runs in the page: the Markdown of a page, and what the engine shows of it again: its text, its link targets and
// the text of its code blocks.
function convertAndShow([html, opts]) {
  const md = HtmlToMd.htmlToMd(html, opts);
  const box = document.createElement('div');
  box.innerHTML = MdEngine.render(md);
  return {
    md,
    text: box.textContent.replace(/\s+/g, ' ').trim(),
    hrefs: [...box.querySelectorAll('a[href]')].map((a) => a.getAttribute('href')),
    code: [...box.querySelectorAll('pre')].map((p) => p.textContent.replace(/\n$/, '')),
  };
}
const convert = (html, opts) => page.evaluate(convertAndShow, [html, opts]);

function table(title, cases) {
  for (const [name, html, md, shown] of cases) {
    test(`${title}: ${name}`, async () => {
      const got = await convert(html);
      assert.equal(got.md, md);
      for (const key of Object.keys(shown || {})) assert.deepEqual(got[key], shown[key], key);
    });
  }
}

table('definition lists', [
  ['consecutive terms share their definition', '<dl><dt>alpha</dt><dt>beta</dt><dd>shared</dd></dl>', '- **alpha**, **beta**：shared\n'],
  ['a contents list keeps every entry with its link, sub-entries under the last term',
    '<dl class="toc"><dt><span><a href="#a">2.1 A</a></span></dt><dt><span><a href="#b">2.2 B</a></span></dt><dd><dl>' +
      '<dt><a href="#b1">2.2.1 B1</a></dt><dt><a href="#b2">2.2.2 B2</a></dt></dl></dd><dt><a href="#c">2.3 C</a></dt></dl>',
    '- [2.1 A](#a)\n- [2.2 B](#b)\n  - [2.2.1 B1](#b1)\n  - [2.2.2 B2](#b2)\n- [2.3 C](#c)\n',
    { hrefs: ['#a', '#b', '#b1', '#b2', '#c'] }],
  ['a definition holding paragraphs, code and a table keeps them as blocks',
    '<dl><dt>opt</dt><dd><p>First para.</p><pre><code class="language-sh">run --x</code></pre><table><tr><th>a</th><th>b</th></tr>' +
      '<tr><td>1</td><td>2</td></tr></table></dd></dl>',
    '- **opt**：First para.\n\n  ```sh\n  run --x\n  ```\n\n  | a | b |\n  | --- | --- |\n  | 1 | 2 |\n',
    { code: ['run --x'] }],
  ['a definition that begins with code or a list goes below its term',
    '<dl><dt>code</dt><dd><pre>x = 1</pre></dd><dt>list</dt><dd><ul><li>a</li><li>b</li></ul></dd></dl>',
    '- **code**\n  ```\n  x = 1\n  ```\n- **list**\n  - a\n  - b\n', { code: ['x = 1'] }],
  ['a term with emphasis of its own is written as it is',
    '<dl class="def"><dt><span>Function: </span><span><strong>ffi_status</strong> <em>ffi_prep_cif (ffi_cif *<var>cif</var>)</em>' +
      '</span></dt><dd><p>This initializes <var>cif</var>.</p><p>Second.</p></dd></dl>',
    '- Function: **ffi_status** *ffi_prep_cif (ffi_cif \\*cif)*：This initializes cif.\n\n  Second.\n'],
  ['groups wrapped in divs, and a term whose definition is empty',
    '<dl><div><dt>k</dt><dd>v</dd></div><div><dt>k2</dt><dd>v2</dd></div></dl><dl><dt>lonely</dt><dd></dd></dl>',
    '- **k**：v\n- **k2**：v2\n\n- **lonely**\n'],
]);

const MATH_ITEM = '<ul><li>项 <span class="katex"><annotation encoding="application/x-tex">x</annotation></span>' +
  '<div class="math-block"><span class="katex-display"><span class="katex"><annotation encoding="application/x-tex">a^2</annotation>' +
  '</span></span></div></li></ul>';

table('list items holding blocks', [
  ['paragraphs of one item stay apart', '<ul><li><p>one</p><p>two</p></li><li>three</li></ul>', '- one\n\n  two\n- three\n'],
  ['code wrapped in a div stays a code block of the item', '<ul><li>Intro<div class="highlight"><pre>code here</pre></div></li></ul>',
    '- Intro\n\n  ```\n  code here\n  ```\n', { code: ['code here'] }],
  ['a table wrapped in a div stays a table of the item', '<ul><li>T<div><table><tr><th>h</th></tr><tr><td>c</td></tr></table></div></li></ul>',
    '- T\n\n  | h |\n  | --- |\n  | c |\n'],
  ['display math stays display math', MATH_ITEM, '- 项 $x$\n  $$a^2$$\n'],
  ['a numbered list from 5 under a line of text stays a list', '<ol start="3"><li>x<ol start="5"><li>y</li></ol></li></ol>',
    '3. x\n\n   5. y\n'],
  ['inline elements flow into the item\'s line', '<ul><li>see <span>this</span> and <a href="/x">that</a></li></ul>',
    '- see this and [that](/x)\n'],
]);

table('escapes', [
  ['a backslash before emphasis stays a backslash', '<p>C:\\<em>dir</em></p>', 'C:\\\\*dir*\n', { text: 'C:\\dir' }],
  ['a link text ending in a backslash', '<p><a href="/p">path\\</a></p>', '[path\\\\](/p)\n', { text: 'path\\', hrefs: ['/p'] }],
  ['brackets in link texts', '<p><a href="/v">x]</a> <a href="/w">[y</a></p>', '[x\\]](/v) [\\[y](/w)\n',
    { text: 'x] [y', hrefs: ['/v', '/w'] }],
  ['a star after a line break opens no list', '<p>a<br>\n* b</p>', 'a\n\\* b\n', { text: 'a * b' }],
  ['rules and list marks after line breaks stay text', '<p>rule <br>\n* * *<br>\n- - -<br>\n_ _ _<br>\n1) one</p>',
    'rule\n\\* * \\*\n\\- - -\n\\_ _ \\_\n1\\) one\n', { text: 'rule * * * - - - _ _ _ 1) one' }],
  ['an exclamation mark before a link makes no image', '<p>Wow!<a href="/u">next</a> Hey!<span><a href="/v">more</a></span></p>',
    'Wow\\![next](/u) Hey\\![more](/v)\n', { text: 'Wow!next Hey!more', hrefs: ['/u', '/v'] }],
]);

table('code', [
  ['a language named two wrappers out (Jekyll and rouge)',
    '<div class="language-go highlighter-rouge"><div class="highlight"><pre class="highlight"><code>package main</code></pre></div></div>',
    '```go\npackage main\n```\n'],
  ['a language on the wrapper of the wrapper (Sphinx) and on the wrapper (MkDocs)',
    '<div class="highlight-bash notranslate"><div class="highlight"><pre><span></span>ls -l</pre></div></div>' +
      '<div class="language-python highlight"><pre><span></span><code>print(1)</code></pre></div>',
    '```bash\nls -l\n```\n\n```python\nprint(1)\n```\n'],
  ['a wrapper holding more than the code names no language', '<div class="lang-en"><p>x</p><pre>y</pre></div>', 'x\n\n```\ny\n```\n'],
  ['links in a code block keep their targets as HTML', '<pre class="programlisting">void f(<a href="t.html#T">T</a> *t);\nint <a name="x">x</a>;</pre>',
    '<pre><code>void f(<a href="t.html#T">T</a> *t);\nint x;</code></pre>\n', { hrefs: ['t.html#T'], code: ['void f(T *t);\nint x;'] }],
  ['pictures in a code block (callouts) stay in it as HTML', '<pre class="programlisting">run <img src="co/1.png" alt="1">\n  --x</pre>',
    '<pre><code>run <img src="co/1.png" alt="1">\n  --x</code></pre>\n', { code: ['run \n  --x'] }],
  ['code that is one link becomes a link around code; code with links among its text stays inline HTML',
    '<p>Call <code>f(<a href="#T">T</a>) * 2</code> or <code><a href="#g">g()</a></code>.</p>',
    'Call <code>f(<a href="#T">T</a>) \\* 2</code> or [`g()`](#g).\n', { text: 'Call f(T) * 2 or g().', hrefs: ['#T', '#g'] }],
  ['inline code holding a picture stays inline HTML', '<p><code>x<img src="c.png">y</code></p>', '<code>x<img src="c.png" alt="">y</code>\n',
    { text: 'xy' }],
  ['two code elements in one block give two fences', '<pre class="with-38-chars"><input type="checkbox" checked>' +
    '<code class="language-js mjs">import x from \'y\';</code><code class="language-js cjs">const x = require(\'y\');</code></pre>',
  '```js\nimport x from \'y\';\n```\n\n```js\nconst x = require(\'y\');\n```\n', { code: ['import x from \'y\';', 'const x = require(\'y\');'] }],
]);

// Kept blocks take a rule only where its whole selector matches the element in the page.
const KEEP_CSS = '.row{display:flex;gap:4px} nav.main-nav ul{display:flex} .main-nav li{padding:9px} .card b{color:red} ' +
  '.card ul{margin:0}';
const KEEP_CASES = [
  ['a rule for lists inside a nav leaves the lists of a kept block alone',
    '<nav class="main-nav"><ul><li>首页</li></ul></nav><div class="row"><div class="card"><b>甲</b><ul><li>a</li><li>b</li></ul></div>' +
      '<div class="card"><b>乙</b><ul><li>c</li></ul></div></div>',
    '- 首页\n\n<div class="row" style="display:flex;gap:4px"><div class="card"><b style="color:red">甲</b><ul style="margin:0"><li>a</li>' +
      '<li>b</li></ul></div><div class="card"><b style="color:red">乙</b><ul style="margin:0"><li>c</li></ul></div></div>\n'],
];

for (const [name, html, md] of KEEP_CASES) {
  test(`keep layout: ${name}`, async () => {
    assert.equal((await convert(html, { layoutMode: 'keep', css: KEEP_CSS })).md, md);
  });
}

// The corpus of documentation page shapes loses nothing: every word, link target, code block, table cell and picture
// of each page is in what the engine renders of its Markdown.
const SHAPES = readdirSync(`${FIXTURES}/shapes`).filter((f) => f.endsWith('.html')).sort();

test('documentation page shapes convert without losing anything', async () => {
  assert.ok(SHAPES.length >= 8, 'the corpus is there');
  const lost = {};
  for (const name of SHAPES) {
    const html = readFileSync(`${FIXTURES}/shapes/${name}`, 'utf8');
    const counts = await page.evaluate(([h, count]) => new Function(`return ${count}`)()({ html: h, md: HtmlToMd.htmlToMd(h) }),
      [html, countLosses.toString()]);
    if (Object.values(counts).some(Boolean)) lost[name] = counts;
  }
  assert.deepEqual(lost, {});
});
