// The Markdown engine in Chromium: rendering shapes, slugs, block anchors, task items, sanitising, one parse per text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, MD_VENDOR } from './harness.mjs';

let browser;
let page;

// A bare page with the engine and only the libraries a case asks for, so the workbench modules stay out of the way.
const ALL_LIBS = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/md-math.js'];
const openEngine = (libs) => browser.openModule([...libs, 'assets/js/text-diff.js', 'assets/js/md-engine.js']);

before(async () => {
  browser = await startBrowser();
  ({ page } = await openEngine(ALL_LIBS));
});
after(async () => {
  await browser.close();
});

const render = (src) => page.evaluate((s) => MdEngine.render(s), src);
// Anchors cross the page boundary as [line, tags the matcher accepts among a fixed sample].
const SAMPLE_TAGS = ['P', 'H1', 'H6', 'PRE', 'UL', 'OL', 'DIV', 'SECTION', 'TABLE'];
const anchors = (src) => page.evaluate(([s, tags]) =>
  MdEngine.blockAnchors(s).map((a) => [a.line, tags.filter((t) => a.re.test(t)).join(' ')]), [src, SAMPLE_TAGS]);

const RENDER_CASES = [
  { name: 'empty text', src: '', html: '' },
  { name: 'null source', src: null, html: '' },
  { name: 'unknown language foo', src: '```foo\n<x>\n```', html: '<pre data-lang="foo"><code class="language-foo">&lt;x&gt;\n</code></pre>\n' },
  { name: 'fence without info stays uncoloured', src: '```\nint main() { return 0; }\n```', html: '<pre><code>int main() { return 0; }\n</code></pre>\n' },
  { name: 'text is a known language', src: '```text\nif (a) b\n```', html: '<pre data-lang="text" class="hljs"><code class="language-text">if (a) b\n</code></pre>\n' },
  { name: 'info keeps its case in data-lang and is escaped', src: '```Foo"x rest\ny\n```', html: '<pre data-lang="Foo&quot;x"><code class="language-Foo&quot;x">y\n</code></pre>\n' },
  { name: 'indented code has no label', src: '    code', html: '<pre><code>code\n</code></pre>\n' },
  { name: 'single newline is a line break', src: 'a\nb', html: '<p>a<br>\nb</p>\n' },
  { name: 'duplicate headings', src: '# 概述\n\n## 概述', html: '<h1 id="概述" tabindex="-1">概述</h1>\n<h2 id="概述-1" tabindex="-1">概述</h2>\n' },
  { name: 'punctuation-only headings', src: '# ！！！\n\n# ！！！', html: '<h1 id="section" tabindex="-1">！！！</h1>\n<h1 id="section-1" tabindex="-1">！！！</h1>\n' },
  { name: 'no typographer', src: '"引号" -- (c)', html: '<p>&quot;引号&quot; -- (c)</p>\n' },
  { name: 'bare address becomes a link', src: 'see https://example.com', html: '<p>see <a href="https://example.com">https://example.com</a></p>\n' },
  { name: 'emphasis closes before CJK punctuation and text', src: '**这是粗体。**然后，*《书》*呢', html: '<p><strong>这是粗体。</strong>然后，<em>《书》</em>呢</p>\n' },
  { name: 'emphasis between Latin words keeps the CommonMark rule', src: 'a**b**c snake_case_name', html: '<p>a<strong>b</strong>c snake_case_name</p>\n' },
  { name: 'a bare address ends at CJK punctuation', src: '见 https://a.cn/路径，然后看 www.b.cn/x。完',
    html: '<p>见 <a href="https://a.cn/%E8%B7%AF%E5%BE%84">https://a.cn/路径</a>，然后看 <a href="http://www.b.cn/x">www.b.cn/x</a>。完</p>\n' },
  { name: 'definition list', src: '术语\n: 说明', html: '<dl>\n<dt>术语</dt>\n<dd>说明</dd>\n</dl>\n' },
  { name: 'comments alone skip the sanitiser', src: 'a "b"\n\n<!-- END -->', html: '<p>a &quot;b&quot;</p>\n<!-- END -->' },
  { name: 'blocks around raw HTML stay as the library wrote them',
    src: '正文 "引号"\n\n<span style="font-size:20px">大</span>\n\n末 "尾"',
    html: '<p>正文 &quot;引号&quot;</p>\n<p><span style="font-size:20px">大</span></p>\n<p>末 &quot;尾&quot;</p>\n' },
  { name: 'dollar amounts stay text', src: '$5 and $6, 价格 $5，运费 $6', html: '<p>$5 and $6, 价格 $5，运费 $6</p>\n' },
  { name: 'a closing dollar before a digit stays text', src: '$a$5', html: '<p>$a$5</p>\n' },
  { name: 'a dollar before a space opens nothing', src: '$ x$', html: '<p>$ x$</p>\n' },
  { name: 'math in a code span stays code', src: '`$x^2$`', html: '<p><code>$x^2$</code></p>\n' },
  { name: 'a dollar before a code span reaches no dollar inside it', src: '运费 $6，`$x$` 是代码',
    html: '<p>运费 $6，<code>$x$</code> 是代码</p>\n' },
  { name: 'an escaped dollar stays text', src: '\\$x$', html: '<p>$x$</p>\n' },
  { name: 'a display formula left open stays text', src: '$$\na', html: '<p>$$<br>\na</p>\n' },
];

for (const c of RENDER_CASES) {
  test(`render: ${c.name}`, async () => {
    assert.equal(await render(c.src), c.html);
  });
}

// Runs in the page: each formula of a rendering as [kind, TeX], kind being where KaTeX put it; an error as the source
// it shows and its colour; then the text around the formulas.
function mathShape(src) {
  const box = document.createElement('div');
  document.body.appendChild(box);
  box.innerHTML = MdEngine.render(src);
  const formulas = [...box.querySelectorAll('.katex')].map((el) => [
    el.parentElement.classList.contains('katex-display') ? (el.closest('.math-block') ? 'block' : 'display') : 'inline',
    el.querySelector('annotation[encoding="application/x-tex"]').textContent,
  ]);
  const errors = [...box.querySelectorAll('.katex-error')].map((el) => [el.textContent, getComputedStyle(el).color]);
  box.querySelectorAll('.katex, .katex-error').forEach((el) => el.replaceWith('□'));
  const shape = { formulas, errors, text: box.textContent.trim() };
  box.remove();
  return shape;
}

const MATH_CASES = [
  { name: 'inline formula in Chinese text', src: '面积 $x^2$ 平方',
    want: { formulas: [['inline', 'x^2']], errors: [], text: '面积 □ 平方' } },
  { name: 'display formula as a block of its own lines', src: '前文\n\n$$\n\\frac{a}{b}\n$$\n\n后文',
    want: { formulas: [['block', '\\frac{a}{b}']], errors: [], text: '前文\n□\n后文' } },
  { name: 'display formula on one line', src: '$$\\sum_{i=1}^n i$$',
    want: { formulas: [['block', '\\sum_{i=1}^n i']], errors: [], text: '□' } },
  { name: 'display formula within a line', src: '即 $$x$$ 成立',
    want: { formulas: [['display', 'x']], errors: [], text: '即 □ 成立' } },
  { name: 'formula beside a dollar amount', src: '花 $5 买到 $a+b$',
    want: { formulas: [['inline', 'a+b']], errors: [], text: '花 $5 买到 □' } },
  { name: 'a TeX error shows its source in red and the page goes on', src: '前 $\\frac{1}{$ 后 $y$',
    want: { formulas: [['inline', 'y']], errors: [['\\frac{1}{', 'rgb(204, 0, 0)']], text: '前 □ 后 □' } },
  { name: 'an unbalanced group in a display block', src: '$$\n\\left( x\n$$',
    want: { formulas: [], errors: [['\\left( x', 'rgb(204, 0, 0)']], text: '□' } },
];
for (const c of MATH_CASES) {
  test(`math: ${c.name}`, async () => {
    assert.deepEqual(await page.evaluate(mathShape, c.src), c.want);
  });
}

test('math: a fault inside KaTeX shows the source in red and the text around it renders', async () => {
  const html = await page.evaluate(() => {
    const renderToString = katex.renderToString;
    katex.renderToString = () => { throw new Error('内部错误 <x>'); };
    try {
      return MdEngine.render('前 **粗** $x<y$ 后');
    } finally {
      katex.renderToString = renderToString;
    }
  });
  assert.equal(html, '<p>前 <strong>粗</strong> <span class="katex-error" title="内部错误 &lt;x&gt;" ' +
    'style="color: rgb(204, 0, 0);">x&lt;y</span> 后</p>\n');
});

test('math: KaTeX markup in a block with raw HTML comes through the sanitiser whole', async () => {
  const got = await page.evaluate(() => {
    const tex = '\\sqrt{x}+\\overrightarrow{AB}';
    const alone = document.createElement('template');
    alone.innerHTML = MdMath.render(tex, false);
    const mixed = document.createElement('template');
    mixed.innerHTML = MdEngine.render('<b>粗</b> $' + tex + '$');
    const math = mixed.content.querySelector('.katex');
    return [!!math && math.outerHTML === alone.content.firstChild.outerHTML, !!math && !!math.querySelector('svg')];
  });
  assert.deepEqual(got, [true, true]);
});

test('render: a CSS fence is coloured in the hljs wrapper with its label first', async () => {
  const html = await render('```CSS\na { color: red }\n```');
  assert.ok(html.startsWith('<pre data-lang="CSS" class="hljs"><code class="language-css">'), html);
  assert.match(html, /<span class="hljs-selector-tag">a<\/span>/);
});

test('render: absent source and a ticked task item', async () => {
  assert.equal(await page.evaluate(() => MdEngine.render()), '');
  assert.match(await render('- [x] 完成'),
    /<li class="task-list-item enabled"><input class="task-list-item-checkbox" checked="" type="checkbox" id="task-item--?\d+"><label class="task-list-item-label" for="task-item--?\d+">/);
});

const SLUG_CASES = [
  ['Hello World', 'hello-world'],
  ['你好，世界', '你好世界'],
  ['  --A  B-- ', 'a-b'],
  ['！！！', 'section'],
  ['Café_2 é', 'café_2-é'],
  [null, 'section'],
];
test('slugify: the slug rule', async () => {
  const got = await page.evaluate((ins) => ins.map((s) => MdEngine.slugify(s)), SLUG_CASES.map((c) => c[0]));
  assert.deepEqual(got, SLUG_CASES.map((c) => c[1]));
});

const ANCHOR_CASES = [
  { name: 'empty', src: '', want: [] },
  { name: 'heading, raw HTML block, paragraph', src: '# 标题\n\n<div>x</div>\n\n正文',
    want: [[0, 'H1 H6'], [2, SAMPLE_TAGS.join(' ')], [4, 'P']] },
  { name: 'footnotes yield no anchors', src: '正文[^1]\n\n[^1]: 注释', want: [[0, 'P']] },
  { name: 'only top-level blocks', src: '- a\n\n  b\n\n> q\n\n```js\nx\n```\n\n| a |\n|---|\n| b |',
    want: [[0, 'UL'], [4, ''], [6, 'PRE'], [10, 'TABLE']] },
  { name: 'a display formula is a block of its own', src: '# 标题\n\n$$\nx\n+y\n$$\n正文\n\n$$z$$',
    want: [[0, 'H1 H6'], [2, 'DIV'], [6, 'P'], [8, 'DIV']] },
  { name: 'a mermaid fence pairs with its source or its diagram box', src: '正文\n\n```mermaid\nflowchart LR\n```',
    want: [[0, 'P'], [2, 'PRE DIV']] },
];
for (const c of ANCHOR_CASES) {
  test(`blockAnchors: ${c.name}`, async () => {
    assert.deepEqual(await anchors(c.src), c.want);
  });
}

test('blockAnchors: a block quote accepts only BLOCKQUOTE', async () => {
  const ok = await page.evaluate(() => {
    const re = MdEngine.blockAnchors('> q')[0].re;
    return [re.test('BLOCKQUOTE'), re.test('P')];
  });
  assert.deepEqual(ok, [true, false]);
});

test('escapeHtml, version and installed plugins', async () => {
  const got = await page.evaluate(() => [
    MdEngine.escapeHtml('<a href="x">&</a>'), MdEngine.escapeHtml(null), MdEngine.escapeHtml(), MdEngine.escapeHtml(5),
    MdEngine.version, MdEngine.enabledPlugins,
  ]);
  assert.deepEqual(got, ['&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;', '', '', '5', 'markdown-it 14.1.0',
    ['markdownitCjkFriendly', 'markdownitTaskLists', 'markdownitFootnote', 'markdownitDeflist', 'markdownItAnchor']]);
});

test('task item with inline markup shows its text once, rendered, inside the label', async () => {
  const got = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = MdEngine.render('- [ ] 买 **牛奶** 和面包\n- [x] 看 <em>x</em> [链接](https://a.example) `c`');
    return [...box.querySelectorAll('li')].map((li) => {
      const input = li.firstElementChild;
      const label = input.nextElementSibling;
      return {
        li: li.textContent.trim(),
        label: label.innerHTML.trim(),
        bound: label.tagName === 'LABEL' && label.htmlFor === input.id && li.children.length === 2,
      };
    });
  });
  assert.deepEqual(got, [
    { li: '买 牛奶 和面包', label: '买 <strong>牛奶</strong> 和面包', bound: true },
    { li: '看 x 链接 c', label: '看 <em>x</em> <a href="https://a.example">链接</a> <code>c</code>', bound: true },
  ]);
});

// Each payload would set window.__ran if any of it ran; the rendered DOM must hold no script, handler or script URL.
const ACTIVE_CASES = [
  { name: 'script element', src: '<script>window.__ran = 1</script>\n\n正文' },
  { name: 'img onerror block', src: '<img src=x onerror="window.__ran = 2">' },
  { name: 'img onerror inline', src: '看 <img src=x onerror="window.__ran = 3"> 图' },
  { name: 'javascript link in raw HTML', src: '<a href="JaVaScRiPt:window.__ran = 4" id="go">点</a>' },
  { name: 'javascript link in Markdown', src: '[点](javascript:window.__ran=5)' },
  { name: 'svg with onload', src: '<svg onload="window.__ran = 6"><script>window.__ran = 7</script></svg>' },
  { name: 'iframe with script URL', src: '<iframe src="javascript:parent.__ran = 8"></iframe>' },
  { name: 'raw HTML inside a task item', src: '- [ ] 看 <img src=x onerror="window.__ran = 9"> 图' },
  { name: 'handler on a details element', src: '<details open ontoggle="window.__ran = 10">x</details>' },
  { name: 'an unclosed comment before a later raw tag', src: '> <!-- a\n\nq <img src=x onerror="window.__ran = 12">' },
  { name: 'a closed comment followed by a tag in one block', src: '<!-- a --> <img src=x onerror="window.__ran = 13">' },
  { name: 'an unclosed comment before an attribute that ends it',
    src: '> <!-- a\n\nq <span title="--><img src=x onerror=window.__ran=11>">x</span>' },
];
for (const c of ACTIVE_CASES) {
  test(`sanitising: ${c.name} comes out inert`, async () => {
    const got = await page.evaluate(async (src) => {
      window.__ran = 0;
      const box = document.createElement('div');
      document.body.appendChild(box);
      box.innerHTML = MdEngine.render(src);
      const link = box.querySelector('a');
      if (link) link.click();
      await new Promise((r) => setTimeout(r, 50));
      const all = [...box.querySelectorAll('*')];
      const found = {
        ran: window.__ran,
        scripts: box.querySelectorAll('script, iframe').length,
        handlers: all.flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)),
        scriptUrls: all.filter((el) => /^\s*javascript:/i.test(el.getAttribute('href') || el.getAttribute('src') || '')).length,
      };
      box.remove();
      return found;
    }, c.src);
    assert.deepEqual(got, { ran: 0, scripts: 0, handlers: [], scriptUrls: 0 });
  });
}

test('sanitising keeps what the paper and the toolbar rely on', async () => {
  const src = [
    '# Title',
    '',
    '<span style="font-size:20px">大</span> <mark>标</mark>',
    '',
    '- [x] 已办',
    '',
    '```js',
    'let a',
    '```',
    '',
    '正文[^1] ![点](data:image/png;base64,iVBORw0KGgo=)',
    '',
    '<div class="box" data-line="3">块</div>',
    '',
    '[^1]: 注',
  ].join('\n');
  const html = await render(src);
  for (const part of [
    '<h1 id="title" tabindex="-1">Title</h1>',
    '<span style="font-size:20px">大</span> <mark>标</mark>',
    '<ul class="contains-task-list">',
    '<li class="task-list-item enabled"><input class="task-list-item-checkbox" checked="" type="checkbox" id="task-item-',
    '<label class="task-list-item-label" for="task-item-',
    '<pre data-lang="js" class="hljs"><code class="language-js">',
    '<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup>',
    '<img src="data:image/png;base64,iVBORw0KGgo=" alt="点">',
    '<div class="box" data-line="3">块</div>',
    '<hr class="footnotes-sep">',
    '<section class="footnotes">',
    '<a href="#fnref1" class="footnote-backref">',
  ]) {
    assert.ok(html.includes(part), `missing ${part} in\n${html}`);
  }
});

test('raw HTML that opens an element in one block and closes it in a later one keeps the Markdown between inside', async () => {
  const got = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = MdEngine.render('# 头\n\n<div class="box">\n\n**粗** <b onclick="x()">b</b>\n\n</div>\n\n尾');
    return [box.querySelector('.box strong') && box.querySelector('.box strong').textContent, box.lastElementChild.outerHTML];
  });
  assert.deepEqual(got, ['粗', '<p>尾</p>']);
});

// Sources whose blocks the rendering may not simply cut apart, with the parts they must come out in.
const PART_CASES = [
  { name: 'one part per top-level block', src: '# 头\n\n段\n\n- a\n- b\n\n```js\nx\n```', count: 4 },
  { name: 'the footnote list is one part', src: '甲[^1] 乙[^2]\n\n[^1]: 一\n[^2]: 二', count: 2 },
  { name: 'raw spans at both ends are sanitised block by block', src: '<span>大</span>\n\n中\n\n<span>小</span>', count: 3 },
  { name: 'a raw div open across blank lines takes the blocks up to its close', src: '头\n\n<div>\n\n甲\n\n乙\n\n</div>\n\n尾', count: 3 },
  { name: 'a raw div never closed takes the rest', src: '头\n\n<div>\n\n甲\n\n乙', count: 2 },
  { name: 'an open inline b spills into every paragraph after it', src: '<b>粗\n\n段\n\n尾', count: 1 },
  { name: 'an open raw table', src: '段\n\n<table><tr><td>格\n\n段', count: 2 },
  { name: 'an svg left open in a paragraph closes with it', src: '段\n\n<svg><g>\n\n段\n\n尾', count: 4 },
  { name: 'an svg left open in a raw div', src: '段\n\n<div><svg><g>\n\n段\n\n尾', count: 2 },
  { name: 'raw HTML that sanitises to text joins the part before it', src: '段\n\n<script>alert(1)</script>\n\n尾', count: 2 },
  { name: 'a comment with leading spaces joins the part before it', src: '段\n\n  <!-- 注 -->\n\n尾', count: 2 },
];

for (const c of PART_CASES) {
  test(`renderParts: ${c.name}`, async () => {
    const got = await page.evaluate((src) => {
      const parts = MdEngine.renderParts(src);
      const whole = document.createElement('div');
      whole.innerHTML = parts.map((p) => p.html).join('');
      const alone = parts.flatMap((p) => {
        const box = document.createElement('div');
        box.innerHTML = p.html;
        return [...box.childNodes];
      });
      return {
        count: parts.length,
        joined: parts.map((p) => p.html).join('') === MdEngine.render(src),
        nodeForNode: alone.length === whole.childNodes.length && alone.every((n, i) => n.isEqualNode(whole.childNodes[i])),
        inert: !whole.querySelector('script'),
      };
    }, c.src);
    assert.deepEqual(got, { count: c.count, joined: true, nodeForNode: true, inert: true });
  });
}

test('renderParts: a part\'s key leaves out the random task ids, and nothing else', async () => {
  const got = await page.evaluate(() => {
    const src = '- [ ] task-item-1 一\n- [x] 二';
    const [a, b] = [MdEngine.renderParts(src)[0], MdEngine.renderParts(src)[0]];
    const edited = MdEngine.renderParts(src.replace('task-item-1', 'task-item-2'))[0];
    return [a.html !== b.html, a.key === b.key, a.key.includes('task-item-1 一'), edited.key !== a.key];
  });
  assert.deepEqual(got, [true, true, true, true]);
});

// Runs of texts rendered one after the other: what the engine remembers from one rendering to the next must never
// show, so each rendering equals the bare instance's rendering of the same text from nothing.
const REMEMBERED_CASES = [
  { name: 'links found where an edit adds them, dropped where it removes them',
    texts: ['甲 乙\n\n丙', '甲 www.example.com\n\n丙', '甲 www.example.com\n\n丙', '甲 乙\n\n丙 https://x.cn', '甲 乙\n\n丙'] },
  { name: 'a link reference defined, changed and removed below an unchanged block',
    texts: ['[甲]\n\n乙', '[甲]\n\n乙\n\n[甲]: /a', '[甲]\n\n乙\n\n[甲]: /b', '[甲]\n\n乙'] },
  { name: 'a footnote defined and removed below an unchanged reference',
    texts: ['甲[^1]\n\n乙', '甲[^1]\n\n乙\n\n[^1]: 注', '甲[^1]\n\n乙'] },
  { name: 'heading slugs shifted by a heading above, at the top level and in a quote',
    texts: ['# 概述\n\n> # 概述', '# 概述\n\n# 概述\n\n> # 概述', '# 新\n\n# 概述\n\n> # 概述'] },
  { name: 'blocks moved, a list made loose, a fence and a table',
    texts: ['甲\n\n乙\n\n- a\n- b', '乙\n\n甲\n\n- a\n\n- b\n\n```js\nx\n```', '| a |\n|---|\n| 1 |\n\n乙'] },
  { name: 'CRLF line ends', texts: ['甲\r\n乙\r\n\r\n# 丙', '甲\r\n乙\r\n\r\n# 丙\r\n\r\n丁\r\n'] },
  { name: 'a NUL character that a heading\'s remembered HTML must not answer for', texts: ['# 概述', '概述\u0000# 概述'] },
];

for (const c of REMEMBERED_CASES) {
  test(`remembered work never shows: ${c.name}`, async () => {
    const got = await page.evaluate((list) => list.map((t) => [t, MdEngine.render(t) === MdEngine.md.render(t)]), c.texts);
    assert.deepEqual(got, c.texts.map((t) => [t, true]));
  });
}

test('render and blockAnchors of one text share one parse; every rendering gets fresh task ids', async () => {
  const got = await page.evaluate(() => {
    const md = MdEngine.md;
    const parse = md.parse;
    let calls = 0;
    md.parse = function () {
      calls += 1;
      return parse.apply(this, arguments);
    };
    const counts = [];
    const ids = [];
    try {
      for (const step of [
        () => { ids.push(MdEngine.render('- [ ] a')); MdEngine.blockAnchors('- [ ] a'); },
        () => { MdEngine.blockAnchors('# b'); MdEngine.render('# b'); },
        () => { ids.push(MdEngine.render('- [ ] a')); },
        () => { MdEngine.render('x'); MdEngine.blockAnchors('y'); },
      ]) {
        calls = 0;
        step();
        counts.push(calls);
      }
    } finally {
      md.parse = parse;
    }
    return { counts, ids: ids.map((h) => /id="(task-item--?\d+)"/.exec(h)[1]) };
  });
  assert.deepEqual(got.counts, [1, 1, 1, 2]);
  assert.notEqual(got.ids[0], got.ids[1]);
});

test('without markdown-it the engine stops loading with its message', async () => {
  const { page: bare, errors } = await openEngine(['vendor/purify.min.js']);
  assert.equal(await bare.evaluate(() => typeof MdEngine), 'undefined');
  assert.ok(errors.some((e) => e.includes('markdown-it 未加载：请检查 vendor/md/markdown-it.min')), errors.join('\n'));
  await bare.context().close();
});

test('missing plugins and highlighter are skipped: their syntax stays plain text', async () => {
  const { page: lean } = await openEngine(['vendor/md/markdown-it.min.js', 'vendor/purify.min.js', 'assets/js/clean.js']);
  const got = await lean.evaluate(() => [
    MdEngine.enabledPlugins, MdEngine.render('- [ ] a'), MdEngine.render('```css\na{}\n```'), MdEngine.render('# 标题'),
  ]);
  assert.deepEqual(got, [
    [],
    '<ul>\n<li>[ ] a</li>\n</ul>\n',
    '<pre data-lang="css"><code class="language-css">a{}\n</code></pre>\n',
    '<h1>标题</h1>\n',
  ]);
  await lean.context().close();
});
