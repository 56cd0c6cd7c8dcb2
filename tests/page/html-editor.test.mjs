// HTML view: first start, autosave timers, titles, the three panes, delete, links, handed-over documents, storage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { editorText } from './md-helpers.mjs';

const KEY = 'qorn_html_docs_v1';
let browser;

before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Opens the workbench on the HTML view, with the library seeded from `records` (raw text or an array) if given.
async function open(records) {
  const seed = records === undefined ? null : typeof records === 'string' ? records : JSON.stringify(records);
  const opened = await browser.openPage('index.html', {
    init: ([key, value]) => {
      if (value !== null && !sessionStorage.getItem('seeded')) {
        localStorage.setItem(key, value);
        sessionStorage.setItem('seeded', '1');
      }
    },
    initArg: [KEY, seed],
  });
  const { page } = opened;
  await page.click('#tab-html');
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length > 0);
  return opened;
}

const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
const shownPane = (page) => page.evaluate(() =>
  ['html-edit-pane', 'html-src-pane', 'html-frame'].filter((id) => !document.getElementById(id).classList.contains('hidden')));
const listTitles = (page) => page.locator('#html-doc-items li').allTextContents();
const record = (id, title, content, extra) => ({ id, title, content, css: '', bodyClass: '', filePath: '', updated: 1, ...extra });

test('first start: one untitled page, current, in the rich-text pane, stored', async () => {
  const { page, context } = await open();
  assert.deepEqual(await listTitles(page), ['未命名网页']);
  assert.equal(await page.locator('#html-doc-items li.active').count(), 1);
  assert.deepEqual(await shownPane(page), ['html-edit-pane']);
  assert.equal(await page.textContent('#html-saved-to'), '未保存到文件');
  const docs = await stored(page);
  assert.equal(docs.length, 1);
  assert.deepEqual(Object.keys(docs[0]), ['id', 'title', 'content', 'css', 'bodyClass', 'filePath', 'updated']);
  assert.match(docs[0].id, /^h\d{13}\d{1,3}$/);
  assert.equal(docs[0].title, '未命名网页');
  await context.close();
});

// Fake timers: the two pauses are checked exactly, whatever the machine's load.
test('title and content timers do not cancel each other; the count follows the region', async () => {
  const { page, context } = await open();
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60000);
  await page.fill('#html-title', '我的网页');
  await page.click('#html-editor');
  await page.keyboard.type('你好 world 123');
  assert.equal(await page.textContent('#html-count'), '3 字', 'counted at once, not timed');
  await page.clock.runFor(299);
  assert.equal((await stored(page))[0].content, '', 'nothing stored within the pause');
  await page.clock.runFor(2);
  assert.equal((await stored(page))[0].content, '你好 world 123');
  await page.clock.runFor(400);
  const [doc] = await stored(page);
  assert.equal(doc.title, '我的网页');
  assert.deepEqual(await listTitles(page), ['我的网页'], 'the title pause still redraws the list');
  await context.close();
});

test('a cleared title is stored as 未命名网页 while the field stays empty', async () => {
  const { page, context } = await open([record('h1', '旧名', '<p>x</p>')]);
  await page.fill('#html-title', '');
  await page.waitForTimeout(500);
  assert.equal((await stored(page))[0].title, '未命名网页');
  assert.equal(await page.inputValue('#html-title'), '');
  assert.deepEqual(await listTitles(page), ['未命名网页']);
  await context.close();
});

// Waits until the preview frame shows and its document holds `text`.
const frameShows = (page, text) => page.waitForFunction((t) => {
  const frame = document.getElementById('html-frame');
  const d = frame.contentDocument;
  return !frame.classList.contains('hidden') && d && d.body && d.body.textContent.trim() === t;
}, text);

test('source mode entered from the preview returns to the preview, rebuilt from the edited source', async () => {
  const { page, context } = await open([record('h1', '页', '<p>原文</p>')]);
  await page.click('#btn-html-preview');
  await frameShows(page, '原文');
  await page.click('#btn-html-src');
  assert.deepEqual(await shownPane(page), ['html-src-pane']);
  assert.equal(await page.getAttribute('#btn-html-preview', 'class'), 'btn', 'preview turned off first');
  await page.fill('#html-src', '<p>改过</p>');
  await page.click('#btn-html-src');
  await frameShows(page, '改过');
  assert.equal(await page.innerHTML('#html-editor'), '<p>改过</p>');
  assert.match(await page.getAttribute('#btn-html-preview', 'class'), /btn-primary/);
  assert.doesNotMatch(await page.getAttribute('#btn-html-src', 'class'), /btn-primary/);
  await context.close();
});

test('preview from source, then leaving source mode shows the preview of the region, never a stale highlight', async () => {
  const { page, context } = await open([record('h1', '页', '<p>一</p>')]);
  await page.click('#btn-html-src');
  await page.fill('#html-src', '<p>二</p>');
  await page.click('#btn-html-preview');
  await frameShows(page, '二');
  assert.match(await page.getAttribute('#btn-html-src', 'class'), /btn-primary/);
  await page.click('#btn-html-src');
  await frameShows(page, '二');
  assert.deepEqual(await shownPane(page), ['html-frame']);
  assert.doesNotMatch(await page.getAttribute('#btn-html-src', 'class'), /btn-primary/);
  assert.match(await page.getAttribute('#btn-html-preview', 'class'), /btn-primary/);
  await page.click('#btn-html-preview');
  assert.deepEqual(await shownPane(page), ['html-edit-pane']);
  assert.equal(await page.innerHTML('#html-editor'), '<p>二</p>');
  await context.close();
});

test('the source pane is a code editor: tags highlighted, find and replace undone in one step, edits stored', async () => {
  const { page, context } = await open([record('h1', '页', '<p class="a">甲</p><p>甲乙</p>')]);
  await page.click('#btn-html-src');
  assert.equal(await editorText(page, 'html-src'), '<p class="a">甲</p><p>甲乙</p>');
  const painted = await page.evaluate(() => ['dt-hl-tag', 'dt-hl-attr', 'dt-hl-string'].map((cls) =>
    [...document.querySelectorAll(`#html-src .${cls}`)].map((el) => el.textContent).join('')));
  assert.deepEqual(painted, ['<p></p><p></p>', 'class', '"a"']);
  await page.click('#html-src');
  await page.keyboard.press('Control+h');
  const field = (name) => page.locator(`#html-src-pane .cm-search input[name="${name}"]`);
  await field('search').fill('甲');
  await field('replace').fill('丙');
  await page.click('#html-src-pane .cm-search button[name="replaceAll"]');
  assert.equal(await editorText(page, 'html-src'), '<p class="a">丙</p><p>丙乙</p>');
  await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k))[0].content.includes('丙乙'), KEY);
  await page.click('#html-src');
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page, 'html-src'), '<p class="a">甲</p><p>甲乙</p>');
  await page.click('#btn-html-src');
  assert.equal(await page.innerHTML('#html-editor'), '<p class="a">甲</p><p>甲乙</p>');
  await context.close();
});

test('leaving source mode with a blank source keeps the region content', async () => {
  const { page, context } = await open([record('h1', '页', '<p>保留</p>')]);
  await page.click('#btn-html-src');
  await page.fill('#html-src', '   ');
  await page.click('#btn-html-src');
  assert.deepEqual(await shownPane(page), ['html-edit-pane']);
  assert.equal(await page.innerHTML('#html-editor'), '<p>保留</p>');
  await context.close();
});

test('deleting the last page leaves nothing until 新建文档; input is not stored meanwhile', async () => {
  const { page, context } = await open([record('h1', '唯一', '<p>x</p>')]);
  await page.click('#btn-html-del');
  await page.getByText('确定删除「唯一」？此操作不可恢复。').waitFor();
  await page.getByRole('button', { name: '删除', exact: true }).last().click();
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length === 0);
  assert.equal(await page.textContent('#toast'), '已删除');
  assert.deepEqual(await stored(page), []);
  assert.equal(await page.innerHTML('#html-editor'), '');
  assert.equal(await page.textContent('#html-saved-to'), '');
  await page.click('#html-editor');
  await page.keyboard.type('abc');
  await page.waitForTimeout(400);
  assert.deepEqual(await stored(page), [], 'nothing created by typing');
  await page.click('#btn-html-del');
  assert.equal(await page.locator('.ui-overlay').count(), 0, 'delete asks nothing without a page');
  await page.click('#btn-html-new-doc');
  assert.deepEqual(await listTitles(page), ['未命名网页']);
  assert.equal((await stored(page)).length, 1);
  await context.close();
});

test('links do not navigate, in the region or in the preview', async () => {
  const content = '<p><a id="l" href="https://example.invalid/x">外链</a> <a href="#top" data-href="keep">锚</a></p>';
  const { page, context } = await open([record('h1', '链', content)]);
  const url = page.url();
  await page.click('#html-editor a#l');
  await page.waitForTimeout(200);
  assert.equal(page.url(), url);
  assert.equal(await page.getAttribute('#html-editor a#l', 'href'), 'https://example.invalid/x', 'the document keeps its link');
  await page.click('#btn-html-preview');
  await frameShows(page, '外链 锚');
  const links = await page.evaluate(() => [...document.getElementById('html-frame').contentDocument.querySelectorAll('a')]
    .map((a) => [a.getAttribute('href'), a.getAttribute('data-href')]));
  assert.deepEqual(links, [[null, 'https://example.invalid/x'], [null, 'keep']]);
  await page.frameLocator('#html-frame').locator('a').first().click();
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => document.getElementById('html-frame').contentWindow.location.href), 'about:srcdoc');
  assert.equal(page.url(), url);
  await context.close();
});

test('the preview frame runs nothing of the page', async () => {
  const content = '<p>页</p><script>parent.__ranScript = 1</script><img src="x" onerror="parent.__ranAttr = 1">';
  const { page, context } = await open([record('h1', '脚本', content)]);
  await page.click('#btn-html-preview');
  await frameShows(page, '页');
  await page.waitForTimeout(200);
  assert.deepEqual(await page.evaluate(() => [window.__ranScript, window.__ranAttr]), [undefined, undefined]);
  assert.equal(await page.getAttribute('#html-frame', 'sandbox'), 'allow-same-origin');
  await context.close();
});

test('stored or typed markup never runs in the region', async () => {
  const content = '<p>甲</p><img src="x" onerror="window.__ran = 1"><script>window.__ran = 2</script><iframe src="about:blank"></iframe>';
  const { page, context } = await open([record('h1', '脏', content)]);
  await page.click('#btn-html-src');
  await page.fill('#html-src', '<p>乙</p><img src="y" onerror="window.__ran = 3"><object data="x"></object><base href="http://evil.invalid/">');
  await page.click('#btn-html-src');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(await page.innerHTML('#html-editor'), '<p>乙</p><img src="y">');
  await context.close();
});

test('a style element in the content stays in it but never restyles the workbench', async () => {
  const content = '<p id="s">样</p><style>body, #s { background: rgb(1, 1, 1) }</style>';
  const { page, context } = await open([record('h1', '样式', content)]);
  const got = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor,
    getComputedStyle(document.getElementById('s')).backgroundColor]);
  assert.notEqual(got[0], 'rgb(1, 1, 1)');
  assert.notEqual(got[1], 'rgb(1, 1, 1)');
  await page.click('#html-editor p');
  await page.keyboard.type('x');
  await page.waitForTimeout(500);
  assert.match((await stored(page))[0].content, /<style>body, #s \{ background: rgb\(1, 1, 1\) \}<\/style>$/);
  await context.close();
});

test('a page handed over while in source mode opens in the rich-text pane', async () => {
  const { page, context } = await open([record('h1', '旧', '<p>旧</p>')]);
  await page.click('#btn-html-src');
  await page.fill('#html-src', '<p>旧改</p>');
  await page.evaluate(() => HTMLEditor.loadDoc('来自 Markdown', '<h1>标题</h1>', ''));
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length === 2);
  assert.deepEqual(await shownPane(page), ['html-edit-pane']);
  assert.equal(await page.inputValue('#html-title'), '来自 Markdown');
  assert.equal(await page.innerHTML('#html-editor'), '<h1>标题</h1>');
  assert.doesNotMatch(await page.getAttribute('#btn-html-src', 'class'), /btn-primary/);
  const docs = await stored(page);
  assert.deepEqual(docs.map((d) => [d.title, d.content]), [['来自 Markdown', '<h1>标题</h1>'], ['旧', '<p>旧改</p>']]);
  await context.close();
});

test('switching pages stores the one left; a bound page shows its file', async () => {
  const { page, context } = await open([
    record('h1', '甲', '<p>甲</p>'),
    record('h2', '乙', '<p>乙</p>', { filePath: '/home/u/文件/乙.html', css: 'p{color:red}', bodyClass: ' doc wide ' }),
  ]);
  await page.click('#html-editor');
  await page.keyboard.press('End');
  await page.keyboard.type('改');
  await page.click('#html-doc-items li >> text=乙');
  assert.equal((await stored(page))[0].content, '<p>甲改</p>');
  assert.equal(await page.textContent('#html-saved-to'), '已关联 乙.html');
  assert.match(await page.getAttribute('#html-saved-to', 'class'), /\bbound\b/);
  assert.equal(await page.getAttribute('#btn-save-html', 'title'), '保存（Ctrl+S）\n直接覆盖：/home/u/文件/乙.html');
  assert.equal(await page.getAttribute('#html-editor', 'class'), 'doc-paper html-edit doc wide');
  await page.click('#html-doc-items li >> text=甲');
  assert.equal(await page.getAttribute('#html-editor', 'class'), 'doc-paper html-edit');
  assert.equal(await page.getAttribute('#btn-save-html', 'title'), '保存（Ctrl+S）\n还没有对应文件：首次保存会弹出对话框选位置，之后直接覆盖');
  await context.close();
});

test('stored records with repeated or missing ids and wrong field types are made sound', async () => {
  const { page, context } = await open([
    { id: 'h5', title: 7, content: '<p>a</p>' },
    { id: 'h5', title: '二', content: null, updated: 5 },
    { title: '三' },
  ]);
  await page.click('#html-doc-items li >> text=二');
  assert.equal(await page.inputValue('#html-title'), '二', 'the repeated id opens its own record');
  assert.equal(await page.innerHTML('#html-editor'), '');
  const docs = await stored(page);
  assert.equal(new Set(docs.map((d) => d.id)).size, 3);
  assert.deepEqual(docs.map((d) => [d.title, d.content, d.css, typeof d.updated]),
    [['未命名网页', '<p>a</p>', '', 'number'], ['二', '', '', 'number'], ['三', '', '', 'number']]);
  await context.close();
});

test('toolbar formats as elements; font size wraps the cached selection', async () => {
  const { page, context } = await open([record('h1', '格式', '<p>abc def</p>')]);
  await page.click('#html-editor p');
  await page.keyboard.press('Home');
  await page.keyboard.down('Shift');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.up('Shift');
  await page.click('#html-toolbar button[data-cmd="bold"]');
  assert.equal(await page.innerHTML('#html-editor'), '<p><b>abc</b> def</p>');
  assert.equal((await stored(page))[0].content, '<p><b>abc</b> def</p>', 'stored at once');
  await page.keyboard.press('End');
  await page.keyboard.down('Shift');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.up('Shift');
  await page.selectOption('#html-fontsize', '24');
  assert.equal(await page.innerHTML('#html-editor'), '<p><b>abc</b> <span style="font-size: 24px;">def</span></p>');
  assert.equal(await page.inputValue('#html-fontsize'), '');
  await page.click('#html-toolbar button[data-block="h2"]');
  assert.match(await page.innerHTML('#html-editor'), /^<h2>/);
  await context.close();
});

// Local storage holds about 5 MiB; one page with an inlined image is enough to pass it.
test('a library too large for local storage survives a restart, with one message', { timeout: 120000 }, async () => {
  const { page, context } = await open();
  const image = 'data:image/svg+xml;base64,' + 'A'.repeat(5.3 * 1024 * 1024);
  const big = '<p>图</p><img src="' + image + '">';
  await page.evaluate((html) => HTMLEditor.loadDoc('大图页', html, ''), big);
  await page.getByText('知道了').waitFor({ timeout: 60000 });
  await page.getByText('知道了').click();
  await page.click('#html-editor p');
  await page.keyboard.press('End');
  await page.keyboard.type('尾');
  // The typed store has ended once a load of the library (queued behind it) reads the new text.
  const typedStored = () => page.evaluate(() => FileSaver.library('qorn_html_docs_v1').load()
    .then((l) => l.some((d) => d.content.includes('图尾'))));
  while (!(await typedStored()));
  assert.equal(await page.locator('.ui-overlay').count(), 0, 'told once, not on every store');
  await page.reload();
  await page.click('#tab-html');
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length === 2, null, { timeout: 60000 });
  assert.deepEqual(await listTitles(page), ['大图页', '未命名网页']);
  const got = await page.evaluate(() => [document.querySelector('#html-editor p').textContent,
    document.querySelector('#html-editor img').getAttribute('src').length]);
  assert.deepEqual(got, ['图尾', image.length]);
  await context.close();
});

test('an unreadable stored library is backed up, told, and replaced by one new page', async () => {
  const { page, context } = await browser.openPage('index.html', {
    init: (k) => localStorage.setItem(k, '{not json'),
    initArg: KEY,
  });
  await page.getByText('文档库里存的内容无法读取').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length > 0);
  const backups = await page.evaluate((k) => Object.keys(localStorage)
    .filter((key) => key.startsWith(k + '_backup_')).map((key) => localStorage.getItem(key)), KEY);
  assert.deepEqual(backups, ['{not json']);
  assert.deepEqual(await listTitles(page), ['未命名网页']);
  assert.equal((await stored(page)).length, 1);
  await context.close();
});
