// htmlToMd in the standard mode: tables of page HTML and the Markdown it must become, and inputs that must not break it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

// The converter on its own in a blank page, with the modules it reads.
const CONVERTER = ['assets/js/html-text.js', 'assets/js/keep-layout.js', 'assets/js/md-write.js', 'assets/js/html-to-md.js'];

let browser, page, errors;
before(async () => {
  browser = await startBrowser();
  ({ page, errors } = await browser.openModule(CONVERTER));
});
after(() => browser.close());

const convert = (html, opts) => page.evaluate(([h, o]) => HtmlToMd.htmlToMd(h, o), [html, opts]);

test('the converter loads alone in a blank page', async () => {
  assert.deepEqual(errors, []);
  assert.equal(await page.evaluate(() => typeof HtmlToMd.htmlToMd), 'function');
});

const CASES = [
  // Emphasis beside full-width punctuation falls back to the tag only where CommonMark would not read the marks.
  ['bold punctuation between Han text', '<p>前面<b>（注）</b>后面</p>', '前面<strong>（注）</strong>后面\n'],
  ['bold followed by glue punctuation', '<p><b>重点</b>：说明</p>', '**重点**：说明\n'],
  // The characters around a run are read in the text as it flows, through the elements that wrap the run.
  ['bold brackets wrapped in a span between Han text', '<p>这是<span><strong>【重要】</strong></span>提示</p>', '这是<strong>【重要】</strong>提示\n'],
  ['quoted bold inside a link between Han text', '<p>请看<a href="/w"><b>“警告”</b></a>一节</p>', '请看[<strong>“警告”</strong>](/w)一节\n'],
  ['bold punctuation after a space opens', '<p>注意 <span><b>（必读）</b></span> 本节</p>', '注意 **（必读）** 本节\n'],
  ['touching runs of one emphasis are one run', '<p><b>粗体</b><strong>相邻</strong>，<em>斜</em><i>体</i></p>', '**粗体相邻**，*斜体*\n'],
  ['titles of links and images', '<p><a href="/u" title="说 &quot;明&quot;">链</a> <img src="a.png" alt="图" title="标题"></p>',
    '[链](/u "说 \\"明\\"") ![图](a.png "标题")\n'],
  ['anchors without an address and script addresses keep only their words', '<p><a id="x"></a><a name="y">锚</a> <a href="javascript:alert(1)">点我</a> <a href=" JavaScript:void(0)">再点</a></p>',
    '锚 点我 再点\n'],
  ['underline, mark, sub, sup and kbd stay as inline HTML', '<p>H<sub>2</sub>O <kbd>Ctrl</kbd> <mark>亮</mark> <u>下</u> x<sup>2</sup> <ins>增</ins></p>',
    'H<sub>2</sub>O <kbd>Ctrl</kbd> <mark>亮</mark> <u>下</u> x<sup>2</sup> <ins>增</ins>\n'],
  ['a heading ending in a spaced # keeps it', '<h2>C #</h2><h3>#</h3>', '## C \\#\n\n### \\#\n'],
  ['spaced bold, empty italic', '<p>x <b>y</b> z<i></i></p>', 'x **y** z\n'],
  ['italic closing on punctuation before Han', '<p>见<em>《书名》</em>一书</p>', '见<em>《书名》</em>一书\n'],
  ['space inside the tag stays between words', '<p>hello<b> world</b>!</p>', 'hello **world**!\n'],
  ['strike, code, link, image', '<p><s>旧</s> <code>a`b</code> <a href="https://x.cn/a b">链接</a> <img alt="图" src="p.png"></p>',
    '~~旧~~ ``a`b`` [链接](<https://x.cn/a b>) ![图](p.png)\n'],
  ['inlined image keeps its data URL', '<p><img src="data:image/png;base64,iVBORw0KGgo=" alt=""></p>', '![](data:image/png;base64,iVBORw0KGgo=)\n'],
  ['literal text that cannot be markup passes unchanged', '<p>5 * 3 = 15, a &lt; b, snake_case</p>', '5 * 3 = 15, a < b, snake_case\n'],
  ['literal text that would be markup is escaped', '<p>&lt;div&gt; *强调* `x` [a](b)</p>', '\\<div> \\*强调\\* \\`x\\` [a\\](b)\n'],
  ['line starts that would open blocks', '<p># 不是标题<br>1. 不是列表<br>&gt; 不是引用</p>', '\\# 不是标题\n1\\. 不是列表\n\\> 不是引用\n'],
  // Headings and number badges.
  ['badge in its own span', '<h2><span>2</span>官网在做什么</h2>', '## 2 官网在做什么\n'],
  ['bold badge', '<h2><b>01</b>标题</h2>', '## **01** 标题\n'],
  ['bold in the middle is no badge', '<h3>第<b>3</b>章</h3>', '### 第**3**章\n'],
  ['long first element is no badge', '<h2><span>第一部分</span>概述</h2>', '## 第一部分概述\n'],
  ['br in a heading', '<h1>主标题<br>副标题</h1>', '# 主标题\n副标题\n'],
  ['a line after a break in a heading opens no block', '<h2>标题<br>- 副</h2>', '## 标题\n\\- 副\n'],
  // Lists.
  ['nested under a numbered item keeps the start number', '<ol start="5"><li>a<ul><li>b</li></ul></li><li>c</li></ol>', '5. a\n   - b\n6. c\n'],
  ['a list placed straight into a list nests under the item before it', '<ul><li>Fruit</li><ul><li>Apple</li><li>Pear</li></ul><li>Nut</li></ul>',
    '- Fruit\n  - Apple\n  - Pear\n- Nut\n'],
  ['loose text in a list stays, below the item before it', '<ol><li>一</li>还有<b>这</b><li>二</li></ol>', '1. 一\n   还有**这**\n2. 二\n'],
  ['loose text before any item becomes an item', '<ul>开头<li>甲</li></ul>', '- 开头\n- 甲\n'],
  ['nested under a bullet item', '<ul><li>a<ol><li>b</li></ol></li></ul>', '- a\n  1. b\n'],
  ['item with bold and a link', '<ul><li><b>术语</b> 说明</li><li><a href="/u">链</a></li></ul>', '- **术语** 说明\n- [链](/u)\n'],
  ['task items keep their boxes', '<ul><li><input type="checkbox" checked=""><label>完成</label></li><li><input type="checkbox">待办</li></ul>',
    '- [x] 完成\n- [ ] 待办\n'],
  ['paragraphs in an item stay paragraphs of the item', '<ul><li><p>甲</p><p>乙</p></li></ul>', '- 甲\n\n  乙\n'],
  ['code and text after a nested list stay in the item, in order', '<ul><li>a<ul><li>b</li></ul>c<pre><code>x\n\n\ny</code></pre></li></ul>',
    '- a\n  - b\n\n  c\n  ```\n  x\n\n\n  y\n  ```\n'],
  ['tenth item indents its child by four', '<ol>' + '<li>i</li>'.repeat(9) + '<li>j<ul><li>k</li></ul></li></ol>',
    Array.from({ length: 9 }, (_, k) => `${k + 1}. i\n`).join('') + '10. j\n    - k\n'],
  // Tables.
  ['header row, escaped pipe, line break', '<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td>a|b</td><td></td><td>c<br>d</td></tr></table>',
    '| A | B | C |\n| --- | --- | --- |\n| a\\|b |  | c<br>d |\n'],
  ['a header written with td in thead', '<table><thead><tr><td>名</td><td>值</td></tr></thead><tbody><tr><td>甲</td><td>1</td></tr></tbody></table>',
    '| 名 | 值 |\n| --- | --- |\n| 甲 | 1 |\n'],
  ['paragraphs in a cell are lines joined by br', '<table><tr><th>A</th></tr><tr><td><p>Line 1</p><p>Line 2</p></td></tr></table>',
    '| A |\n| --- |\n| Line 1<br>Line 2 |\n'],
  ['caption and column alignment', '<table><caption>表 1 <b>数据</b></caption><tr><th align="left">名</th><th style="text-align: center">中</th>' +
    '<th style="TEXT-ALIGN:right">数</th><th>备</th></tr><tr><td>甲</td><td>乙</td><td>3</td><td>丁</td></tr></table>',
    '表 1 **数据**\n\n| 名 | 中 | 数 | 备 |\n| :--- | :---: | ---: | --- |\n| 甲 | 乙 | 3 | 丁 |\n'],
  // Spans and block content in cells cannot be written as a pipe table: the table stays HTML, cleaned to its structure.
  ['spans keep the table as clean HTML', '<table class="t" onclick="x()"><tr><th colspan="2" style="color:red">头</th></tr>' +
    '<tr><td rowspan="2"><a href="/a" onclick="y()">甲</a></td><td>乙\n\n  丙</td></tr><tr><td><script>z()</script>丁</td></tr></table>',
    '<table><tbody><tr><th colspan="2">头</th></tr><tr><td rowspan="2"><a href="/a">甲</a></td><td>乙 丙</td></tr><tr><td>丁</td></tr></tbody></table>\n'],
  ['a list in a cell keeps the table as HTML', '<p>前</p><table><tr><td><ul><li>一</li><li>二</li></ul></td></tr></table><p>后</p>',
    '前\n\n<table><tbody><tr><td><ul><li>一</li><li>二</li></ul></td></tr></tbody></table>\n\n后\n'],
  ['headerless width 3', '<table><tr><td>1</td><td>2</td><td>3</td></tr><tr><td>4</td></tr></table>',
    '|  |  |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| 4 |  |  |\n'],
  ['a first row wholly in bold is the header', '<table><tr><td><p><b>Item</b></p></td><td><b>Own</b><b>er</b></td></tr><tr><td>甲</td><td><b>乙</b>丙</td></tr></table>',
    '| Item | Owner |\n| --- | --- |\n| 甲 | **乙**丙 |\n'],
  ['a paragraph of no-break spaces is no line', '<p>甲</p><p>&nbsp;</p><p>乙</p>', '甲\n\n乙\n'],
  // Every run of white space folds to one space in paragraphs, loose text, items and cells; no-break spaces stay.
  ['tabs, line ends and space runs fold to one space', '<p>a\tb  c \n d\u00a0 e\u00a0f \t</p><div>g\t \th <b>i</b>\n\n j</div>' +
    '<ul><li>k \t l\n  m</li></ul><table><tr><th>n\t\to</th></tr><tr><td> p  q </td></tr></table>',
    'a b c d\u00a0 e\u00a0f\n\ng h **i** j\n\n- k l m\n\n| n o |\n| --- |\n| p q |\n'],
  ['headerless width 2 is a table too', '<table><tr><td>形态</td><td>桌面</td></tr><tr><td>空</td><td> </td></tr><tr><td>备注</td><td>：见下</td></tr></table>',
    '|  |  |\n| --- | --- |\n| 形态 | 桌面 |\n| 空 |  |\n| 备注 | ：见下 |\n'],
  ['table without rows', '<p>a</p><table></table><p>b</p>', 'a\n\nb\n'],
  // Code, quotes, definition lists, rules.
  ['fence language from language-', '<pre><code class="hljs language-js">let a = 1;\n\n\n\nlet b;\n\n</code></pre>', '```js\nlet a = 1;\n\n\n\nlet b;\n```\n'],
  ['fence language from lang-, data-lang, a wrapper class, with c++ kept', '<pre class="lang-py"><code>a</code></pre>' +
    '<pre><code data-lang="c++">b</code></pre><div class="highlight-python notranslate"><pre>c</pre></div><pre><code class="language-C++">d</code></pre>',
    '```py\na\n```\n\n```c++\nb\n```\n\n```python\nc\n```\n\n```c++\nd\n```\n'],
  ['a line break element inside code breaks the line', '<pre><code>a<br>b<br/><span>c</span></code></pre>', '```\na\nb\nc\n```\n'],
  ['fence longer than the backticks inside', '<pre>```\nx\n```</pre>', '````\n```\nx\n```\n````\n'],
  ['quote with two paragraphs stays one quote', '<blockquote><p>一</p><p>二</p></blockquote>', '> 一\n>\n> 二\n'],
  ['definition list', '<dl><dt>形态</dt><dd>桌面</dd><dt>备注</dt><dd>：见下</dd><dd>孤项</dd></dl>', '- **形态**：桌面\n- **备注**：见下\n- 孤项\n'],
  ['text line then rule is no heading', '<div>引言<hr>正文</div>', '引言\n\n---\n\n正文\n'],
  // Containers.
  ['named card group', '<div class="node"><b>甲</b><span>说明一</span></div>\n<div class="node"><b>乙</b><span>说明二</span></div><div class="node"><b>丙</b><span>：说明三</span></div>',
    '- **甲** 说明一\n- **乙** 说明二\n- **丙**：说明三\n'],
  ['unnamed one-line divs stay paragraphs', '<div>第一段</div><div>第二段</div>', '第一段\n\n第二段\n'],
  ['unnamed cards of one shape', '<div><b>A</b><span>a</span></div><div><b>B</b><span>b</span></div>', '- **A** a\n- **B** b\n'],
  ['card head after h2', '<h2>产品</h2><div class="prod__hd"><span>星图</span><span>在售</span><span>新品</span></div>', '## 产品\n\n### 星图\n\n在售 新品\n'],
  ['unit row', '<div><span>甲</span><span>乙</span></div>', '甲 乙\n'],
  // Whatever a rule makes of a group, every word, link and image of it is in the output.
  ['paragraph divs with a class are paragraphs, links and bold kept', '<div class="text-block">第一段<a href="https://a.cn/x">链接</a></div>' +
    '<div class="text-block">第二段<b>重点</b></div><div class="text-block">第三段</div>', '第一段[链接](https://a.cn/x)\n\n第二段**重点**\n\n第三段\n'],
  ['figures keep their images and captions', '<figure class="f"><img src="a.png" alt="甲"><figcaption>图一</figcaption></figure>' +
    '<figure class="f"><img src="b.png"><figcaption>图二</figcaption></figure>', '![甲](a.png)\n\n图一\n\n![](b.png)\n\n图二\n'],
  ['cards keep their links and images', '<div class="c"><span>甲</span><a href="/a">详情</a></div><div class="c"><img src="i.png" alt="图"><span>乙</span></div>',
    '- **甲** [详情](/a)\n- **![图](i.png)** 乙\n'],
  ['mixed inline container', '<div>一句话里有<b>粗体</b>和文字</div>', '一句话里有**粗体**和文字\n'],
  ['inline elements among blocks keep their marks', '<body>看<b>这里</b>：<a href="/x">链接</a><img src="i.png" alt="i"><p>段落</p></body>',
    '看**这里**：[链接](/x)![i](i.png)\n\n段落\n'],
  ['bare text among blocks is one line', '<div>开头<p>段落</p></div>', '开头\n段落\n'],
  ['blank-line runs fold to one', '<p>a</p><br><br><br><p>b</p>', 'a\n\nb\n'],
];

for (const [name, html, expected] of CASES) {
  test(`converts: ${name}`, async () => {
    assert.equal(await convert(html), expected);
  });
}

test('nothing in the input runs or loads while it is converted', async () => {
  const result = await page.evaluate(() => {
    window.__ran = 0;
    const md = HtmlToMd.htmlToMd('<img src="x:y" onerror="window.__ran++"><script>window.__ran++</script>' +
      '<iframe srcdoc="<script>parent.__ran++</script>"></iframe><p onclick="x">正文<script>alert(1)</script></p>');
    return new Promise((resolve) => setTimeout(() => resolve({ md, ran: window.__ran }), 300));
  });
  assert.equal(result.ran, 0);
  assert.equal(result.md, '![](x:y)\n\n正文\n');
});

const ROBUST = [
  ['an empty string', () => ''],
  ['null', () => null],
  ['a whole page with head and scripts',
    () => '<!DOCTYPE html><html><head><title>T</title><style>p{color:red}</style><script>var a="<p>x</p>";</script></head>' +
      '<body><noscript>开启脚本</noscript><h1>标题</h1><script>document.write("y")</script><p>正文</p></body></html>'],
  ['50-level nested lists', () => '<ul><li>层'.repeat(50) + '</li></ul>'.repeat(50)],
  ['a 5 MB page', () => ('<h2>节</h2><p>一段<b>粗体</b>文字，含 <code>code</code> 和 <a href="/a">链接</a>。</p>' +
    '<ul><li>项</li><li>项<ol><li>子</li></ol></li></ul><table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>')
    .repeat(26000)],
  ['malformed markup', () => '<p><b>未闭合<i>交错</b>标签</i><table><td>孤格<li>错位<div></span>&bogus; &#xZZ;<<>><!-- 未完'],
];

for (const [name, make] of ROBUST) {
  // The time limit only catches a conversion that grows with the square of its input; bench/ measures speed.
  test(`survives ${name}`, { timeout: 120000 }, async () => {
    const { md, size } = await page.evaluate((src) => {
      const html = new Function('return ' + src)()();
      return { md: HtmlToMd.htmlToMd(html), size: html == null ? 0 : html.length };
    }, make.toString());
    assert.match(md, /(^|[^\n])\n$/, 'ends in exactly one line break');
    if (size === 0) assert.equal(md, '\n');
    if (name.startsWith('a whole page')) assert.equal(md, '# 标题\n\n正文\n');
    if (name.startsWith('50-level')) {
      const lines = md.trimEnd().split('\n');
      assert.equal(lines.length, 50);
      assert.equal(lines[49], ' '.repeat(98) + '- 层');
    }
    if (size > 5e6) assert.equal(md.match(/^## 节$/gm).length, 26000);
  });
}
