// Keep-layout conversion, the comparison of the two modes, and the chooser dialog between them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

const CSS = `:root { --line: #ddd; --pad: 8px; --gap: var(--pad); }
.row { display: flex; gap: var(--gap); }
.grid { display: Grid ; grid-template-columns: 1fr 1fr; }
.card { border: 1px solid var(--line); padding: var(--pad); font-family: serif; color: var(--nope);
  margin: var(--none, 4px); width: var(--none, calc(1px)); line-height: inherit; }
.btn { background: blue; }
.wrap .btn:hover { background: red; }
.a, div.tag { border-radius: 3px; }
#only-id, [data-x] { opacity: .5; }
@media (max-width: 600px) { .row { display: block; } .card { padding: 0; } }
/* .card { margin: 9px } */
.site-header { display: flex; }`;

const CARD = '<div class="card"><b>甲</b><span>一</span></div>';
const CARD_KEPT = '<div class="card" style="border:1px solid #ddd;padding:8px;margin:4px"><b>甲</b><span>一</span></div>';
const ROW = `<div class="row">${CARD}${CARD}</div>`;
const ROW_KEPT = `<div class="row" style="display:flex;gap:8px">${CARD_KEPT}${CARD_KEPT}</div>`;

// The conversions on their own in a blank page; the chooser cases use the workbench.
const CONVERTER = ['assets/js/html-text.js', 'assets/js/keep-layout.js', 'assets/js/md-write.js', 'assets/js/html-to-md.js'];

let browser, page, engine, engineErrors;
before(async () => {
  browser = await startBrowser();
  ({ page: engine, errors: engineErrors } = await browser.openModule(CONVERTER));
  ({ page } = await browser.openPage());
  await page.waitForFunction(() => window.HTMLEditor && window.MD && typeof HTMLEditor.chooseMdMode === 'function');
});
after(() => browser.close());

const keep = (html, css = CSS) => engine.evaluate(([h, c]) => HtmlToMd.htmlToMd(h, { layoutMode: 'keep', css: c }), [html, css]);
const compare = (html, css = CSS) => engine.evaluate(([h, c]) => HtmlToMd.compareLayoutModes(h, c), [html, css]);

test('the keep-layout reading loads alone in a blank page, with the text helpers it reads', async () => {
  assert.deepEqual(engineErrors, [], 'the conversions load too');
  const { page: alone, context, errors } = await browser.openModule(CONVERTER.slice(0, 2));
  assert.deepEqual(errors, []);
  assert.equal(await alone.evaluate(() => typeof KeepLayout.keepTables), 'function');
  await context.close();
});

const CASES = [
  ['a flex row of three titled boxes is one HTML block with the sheet written in',
    `<h2>架构</h2><div class="row" data-page-node-id="3" onclick="x()">\n  ${CARD}\n\n   \n  <div class="card" style="color: green"><b>乙</b><span>二</span><script>bad()</script></div>\n</div><p>后文</p>`,
    `## 架构\n\n<div class="row" style="display:flex;gap:8px">\n  ${CARD_KEPT}\n  <div class="card" style="border:1px solid #ddd;padding:8px;color:green;margin:4px"><b>乙</b><span>二</span></div>\n</div>\n\n后文\n`],
  ['a grid given by an inline style counts as side by side',
    '<div style="display : inline-grid"><p><b>一</b>甲</p><p><b>二</b>乙</p></div>',
    '<div style="display:inline-grid"><p><b>一</b>甲</p><p><b>二</b>乙</p></div>\n'],
  ['a nav is never kept', `<nav class="row">${CARD}${CARD}</nav>`, '- **甲** 一\n- **甲** 一\n'],
  ['a flex site-header is never kept', `<div class="site-header">${CARD}${CARD}</div>`, '- **甲** 一\n- **甲** 一\n'],
  ['a name and a status are no units', '<div class="row"><span>星图</span><span>在售</span></div>', '星图 在售\n'],
  ['a row over 600 characters converts in the standard way',
    `<div class="row"><div class="card"><b>长</b><span>${'字'.repeat(300)}</span></div><div class="card"><b>长</b><span>${'字'.repeat(300)}</span></div></div>`,
    `**长** ${'字'.repeat(300)}\n\n**长** ${'字'.repeat(300)}\n`],
  ['an outer box of two rows of one kind stays whole, arrows included',
    `<div class="diagram">${ROW}<div class="arrow">↓</div>${ROW}</div>`,
    `<div class="diagram">${ROW_KEPT}<div class="arrow">↓</div>${ROW_KEPT}</div>\n`],
  ['a pseudo-class rule reaches every element of its class, later rules winning',
    `<div class="grid"><div class="card wrap"><b>甲</b><a class="btn">买</a></div>${CARD}</div>`,
    '<div class="grid" style="display:Grid;grid-template-columns:1fr 1fr"><div class="card wrap" style="border:1px solid #ddd;padding:8px;margin:4px">' +
      `<b>甲</b><a class="btn" style="background:red">买</a></div>${CARD_KEPT}</div>\n`],
  ['selector lists count their last selector; ids and attributes alone never match',
    '<div class="row"><div class="tag a" id="only-id" data-x="1"><b>甲</b>一</div><div class="a"><b>乙</b>二</div></div>',
    '<div class="row" style="display:flex;gap:8px"><div class="tag a" id="only-id" data-x="1" style="border-radius:3px"><b>甲</b>一</div>' +
      '<div class="a"><b>乙</b>二</div></div>\n'],
  ['without a sheet nothing is kept', ROW, '- **甲** 一\n- **甲** 一\n', ''],
  ['an unfinished @media takes the rest of the sheet with it', ROW, '- **甲** 一\n- **甲** 一\n', '.x { color: red } @media print .row { display: flex }'],
];

for (const [name, html, expected, css] of CASES) {
  test(`keep mode: ${name}`, async () => {
    assert.equal(await keep(html, css), expected);
  });
}

test('keep mode: the standard mode ignores the sheet', async () => {
  const md = await engine.evaluate(([h, c]) => HtmlToMd.htmlToMd(h, { css: c }), [ROW, CSS]);
  assert.equal(md, '- **甲** 一\n- **甲** 一\n');
});

test('keep mode: 24 blocks stay HTML, the 25th converts in the standard way', async () => {
  const md = await keep(Array(25).fill(ROW).join('<p>间隔</p>'));
  assert.equal(md.split(ROW_KEPT).length - 1, 24);
  assert.ok(md.endsWith('间隔\n\n- **甲** 一\n- **甲** 一\n'));
});

test('keep mode: a block over 61,440 characters converts in the standard way, yet is the sample', async () => {
  const img = `<img alt="" src="data:image/png;base64,${'A'.repeat(61440)}">`;
  const html = `<div class="row"><div class="card"><b>甲</b>${img}</div>${CARD}</div>`;
  const md = await keep(html);
  assert.ok(!md.includes('<div'), md.slice(0, 80));
  assert.ok(md.startsWith('- **甲**\n- **甲** 一\n') || md.includes('![](data:image/png;base64,AAAA'), md.slice(0, 80));
  const cmp = await compare(html);
  assert.equal(cmp.sampleText, '甲甲一');
  assert.ok(cmp.keepHtml.length > 61440);
});

test('compare: no flex or grid anywhere gives nothing', async () => {
  assert.equal(await compare(`<h1>题</h1>${ROW}`, '.row { display: block }'), null);
  assert.equal(await compare('', ''), null);
});

test('compare: the sample climbs to the outer box and is converted both ways', async () => {
  const long = '很长的说明文字'.repeat(8);
  const cmp = await compare(`<h1>题</h1><p>前文</p><div class="diagram"><div class="row">${CARD}<div class="card"><b>乙</b><span>${long}</span></div></div><div class="row">${CARD}${CARD}</div></div>`);
  assert.ok(cmp.keepHtml.startsWith('<div class="diagram"><div class="row" style="display:flex;gap:8px">'));
  // Two rows of one class and card size are read as a card group, one line per row.
  assert.equal(cmp.plainMd, `- **甲** 一 乙 ${long}\n- **甲** 一 甲 一`);
  assert.equal(cmp.sampleText, ('甲一乙' + long).slice(0, 40));
});

// ---- the chooser ----

const SAMPLE_DOC = `<h1>题</h1><div class="row">${CARD}<div class="card"><b>乙</b><span>二</span></div></div>`;

function openChooser(html, css) {
  return page.evaluate(([h, c]) => {
    window.__choice = 'pending';
    HTMLEditor.chooseMdMode(h, c).then((mode) => { window.__choice = mode; });
  }, [html, css]);
}
const choice = () => page.waitForFunction(() => window.__choice !== 'pending').then(() => page.evaluate(() => window.__choice));
const overlays = () => page.locator('.ui-overlay').count();

test('chooser: nothing side by side resolves the standard mode without a dialog', async () => {
  await openChooser('<p>纯文本</p>', CSS);
  assert.equal(await choice(), 'plain');
  assert.equal(await overlays(), 0);
});

test('chooser: texts, the preselected standard card, a click on the other card, and 开始转换', async () => {
  await openChooser(SAMPLE_DOC, CSS);
  const box = page.locator('.ui-overlay .ui-box');
  await box.waitFor();
  const texts = await box.evaluate((el) => [...el.querySelectorAll('div,span,button')]
    .filter((n) => n.children.length === 0 && n.textContent.trim()).map((n) => n.textContent.trim()));
  assert.deepEqual(texts.filter((t) => !/^[甲乙一二]|^- /.test(t)), [
    '用哪种方式转成 Markdown？',
    '下面是你这份文档里的一处并排版面（甲一乙二…），两种方式的差别看这里最清楚。',
    '标准 Markdown',
    '纯 Markdown 语法。任何编辑器、任何平台都能正常显示，但并排的方块会变成一行行列表 —— 谁在谁旁边这层信息就没了。',
    '保留版面',
    '并排的方块原样保留（写成内嵌 HTML），外观跟原文档一致。样式已内联进去，离开这里也还在；但有些平台会忽略 HTML。',
    '两种方式产出的 .md 内容不同，转完不能互换 —— 想换要重新转一次。',
    '取消',
    '开始转换',
  ]);
  const cards = box.locator('[data-mode]');
  const looks = () => cards.evaluateAll((els) => els.map((c) => [c.dataset.mode, c.style.borderColor, c.firstChild.firstChild.style.background]));
  assert.deepEqual(await looks(), [['plain', 'var(--dt-primary)', 'var(--dt-primary)'], ['keep', 'var(--dt-border)', 'transparent']]);
  assert.match(await cards.nth(0).innerHTML(), /<li><strong>甲<\/strong> 一<\/li>/);
  assert.match(await cards.nth(1).innerHTML(), /<div class="card" style="border:1px solid #ddd;padding:8px;margin:4px"><b>甲<\/b>/);
  await cards.nth(1).locator('div').last().click();
  assert.deepEqual(await looks(), [['plain', 'var(--dt-border)', 'transparent'], ['keep', 'var(--dt-primary)', 'var(--dt-primary)']]);
  await page.keyboard.press('Enter');
  assert.equal(await overlays(), 1, 'Enter means nothing here');
  await page.screenshot({ path: '/tmp/chooser.png' });
  await box.getByText('开始转换').click();
  assert.equal(await choice(), 'keep');
  assert.equal(await overlays(), 0);
});

const CANCELS = [
  ['Escape', () => page.keyboard.press('Escape')],
  ['取消', () => page.locator('.ui-btn', { hasText: '取消' }).click()],
  ['a press on the backdrop', () => page.locator('.ui-overlay').dispatchEvent('mousedown')],
];

for (const [name, act] of CANCELS) {
  test(`chooser: ${name} cancels, and a press inside the box does not`, async () => {
    await openChooser(SAMPLE_DOC, CSS);
    await page.locator('.ui-box').waitFor();
    await page.locator('.ui-msg').click();
    assert.equal(await page.evaluate(() => window.__choice), 'pending');
    await act();
    assert.equal(await choice(), null);
    assert.equal(await overlays(), 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__choice), null, 'the key handling ended with the dialog');
  });
}
