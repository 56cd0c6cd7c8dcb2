// HTML import with inlining of style sheets and images, and the HTML view's open / save / export buttons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { editorText } from './md-helpers.mjs';

const KEY = 'qorn_html_docs_v1';
const FIXTURE = ['page.html', 'css/site.css', 'css/extra.css', 'img/sub/logo.png', 'img/a b.png', 'notes.md'];
let browser;

before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

async function open(init, initArg) {
  const opened = await browser.openPage('index.html', { init, initArg });
  await opened.page.click('#tab-html');
  await opened.page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length > 0);
  // A stand-in host has been asked for command-line files at start; the tests count the calls after that.
  if (init) {
    await opened.page.waitForFunction(() => window.__calls.some(([c]) => c === 'take_start_files'));
    await opened.page.evaluate(() => { window.__calls = []; });
  }
  return opened;
}

// Imports fixture files (paths under tests/fixtures/import/) plus made-up files {name, size | text}.
// `diskRoot` gives the fixture files a diskPath, as the native open does.
function importInPage(page, paths, made = [], diskRoot = '') {
  return page.evaluate(async ({ paths, made, diskRoot }) => {
    const files = [];
    for (const path of paths) {
      const blob = await (await fetch('/fixtures/import/' + encodeURI(path))).blob();
      const file = new File([blob], path.split('/').pop(), { type: blob.type });
      if (diskRoot) file.diskPath = diskRoot + path;
      files.push(file);
    }
    for (const m of made) {
      const bytes = m.bytes ? new Uint8Array(m.bytes) : new Uint8Array(m.size);
      files.push(new File([m.text != null ? m.text : bytes], m.name, { type: m.type || '' }));
    }
    window.__importDone = false;
    HTMLEditor.importFiles(files).then(() => { window.__importDone = true; });
  }, { paths, made, diskRoot });
}

const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
// Dialogs stack, and a later one (the library's move to IndexedDB) may open while an earlier one is
// shown; Enter is answered by whichever dialog is on top when it arrives, so no newer one can intercept it.
const alertText = (page) => page.locator('.ui-overlay').last().innerText();
const dismissAlert = async (page) => {
  await page.locator('.ui-overlay').first().waitFor();
  await page.keyboard.press('Enter');
};
const importDone = (page) => page.waitForFunction(() => window.__importDone);

test('a page with its folder: sheets and images inlined, active content gone, preview opened', async () => {
  const { page, context } = await open();
  await importInPage(page, FIXTURE.slice(0, 5));
  await page.locator('.ui-overlay').waitFor();
  assert.equal(await page.textContent('#toast'), '已导入 1 份文档（含外部样式）');
  const message = await alertText(page);
  assert.match(message, /以下外部资源没有找到（对应位置会显示占位框）：\n\nhttps:\/\/cdn\.example\.invalid\/remote\.css\nimg\/gone\.png\nmedia\/poster\.jpg\n\n两个办法任选：/);
  await dismissAlert(page);
  await importDone(page);
  const [doc] = await stored(page);
  assert.equal(doc.title, 'page', 'named after the file, not its title element');
  assert.equal(doc.bodyClass, 'doc dark');
  assert.match(doc.css, /^\n\.doc p \{ line-height: 2 \}\n\n/, 'the imported sheet comes first');
  assert.ok(doc.css.includes('body { background: rgb(250, 240, 230) }'), 'the linked sheet is in the style text');
  assert.ok(doc.css.includes('.lead { color: rgb(1, 2, 3) }'), 'a body style element counts too');
  const body = await page.evaluate((html) => {
    const d = new DOMParser().parseFromString(html, 'text/html');
    const imgs = [...d.querySelectorAll('img')].map((i) => ({
      src: i.getAttribute('src').slice(0, 40), missing: i.getAttribute('data-qorn-missing'), title: i.getAttribute('title'),
      style: i.getAttribute('style'),
    }));
    return {
      imgs,
      active: d.querySelectorAll('script, iframe, base').length,
      on: [...d.querySelectorAll('*')].some((e) => [...e.attributes].some((a) => /^on/i.test(a.name))),
      bodyStyle: d.querySelectorAll('body > style').length,
      poster: d.querySelector('video').getAttribute('poster'),
    };
  }, doc.content);
  assert.deepEqual(body.imgs.map((i) => i.src.slice(0, 22)), ['data:image/png;base64,', 'data:image/png;base64,',
    'data:image/svg+xml;cha', 'https://example.invali']);
  assert.deepEqual([body.imgs[2].missing, body.imgs[2].title], ['img/gone.png', 'img/gone.png']);
  assert.equal(body.imgs[2].style, 'width:300px!important;max-width:100%!important;height:auto!important;border-radius:8px');
  assert.equal(body.imgs[0].missing, null);
  assert.equal(body.active, 0);
  assert.equal(body.on, false);
  assert.equal(body.bodyStyle, 1, 'a style element of the body stays in the body');
  assert.equal(body.poster, 'media/poster.jpg', 'a missing poster is only listed');
  assert.deepEqual(await page.evaluate(() => window.__imported), undefined, 'nothing of the page ran');
  assert.match(await page.getAttribute('#btn-html-preview', 'class'), /btn-primary/, 'styled pages open in the preview');
  await context.close();
});

test('the placeholder names the missing image', async () => {
  const { page, context } = await open();
  await importInPage(page, ['page.html']);
  await page.locator('.ui-overlay').waitFor();
  await dismissAlert(page);
  await importDone(page);
  const svg = await page.evaluate((k) => {
    const html = JSON.parse(localStorage.getItem(k))[0].content;
    const img = new DOMParser().parseFromString(html, 'text/html').querySelector('img[data-qorn-missing="img/gone.png"]');
    return decodeURIComponent(img.getAttribute('src').replace('data:image/svg+xml;charset=utf-8,', ''));
  }, KEY);
  assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="300" height="110" viewBox="0 0 300 110">/);
  assert.match(svg, /stroke-dasharray="6 5"/);
  assert.match(svg, />图片未能载入<\/text>.*>img\/gone\.png<\/text>/);
  await context.close();
});

const SIZE = 2097152;
const limitCases = [
  { name: 'an image of exactly 2 MiB is inlined', sizes: [SIZE], want: [true] },
  { name: 'one byte more is listed as too large, without a placeholder', sizes: [SIZE + 1], want: ['文件过大'] },
  { name: 'the page total stops at 6 MiB; a later smaller image still fits', sizes: [SIZE, SIZE, SIZE - 5, 10, 1],
    want: [true, true, true, '整页内联已满 6 MiB', true] },
];

// Six MiB of images pass the local storage limit, so the library may move and say so: the region is read instead.
for (const c of limitCases) {
  test(`image limits: ${c.name}`, async () => {
    const { page, context } = await open();
    await page.evaluate(() => {
      window.__opened = [];
      new MutationObserver((changes) => changes.forEach((m) => m.addedNodes.forEach((n) => {
        if (n.classList && n.classList.contains('ui-overlay')) window.__opened.push(n.textContent);
      }))).observe(document.body, { childList: true });
    });
    const html = c.sizes.map((_, i) => `<img src="big${i}.png">`).join('');
    const made = [{ name: 'p.html', text: html }, ...c.sizes.map((size, i) => ({ name: `big${i}.png`, size, type: 'image/png' }))];
    await importInPage(page, [], made);
    const tooLarge = c.want.map((ok, i) => (ok === true ? null : `big${i}.png（${ok}，未内联）`)).filter(Boolean);
    // Answers every dialog until the import has finished, whatever order they open in.
    while (!(await page.evaluate(() => window.__importDone))) {
      await page.waitForFunction(() => window.__importDone || document.querySelector('.ui-overlay'));
      if (await page.locator('.ui-overlay').count()) await dismissAlert(page);
    }
    const missingAlerts = (await page.evaluate(() => window.__opened)).filter((t) => t.startsWith('以下外部资源没有找到'));
    assert.equal(missingAlerts.length, tooLarge.length ? 1 : 0, 'one import opens at most one missing-resources alert');
    if (tooLarge.length) assert.ok(missingAlerts[0].includes(tooLarge.join('\n')));
    const got = await page.$$eval('#html-editor img', (imgs) =>
      imgs.map((i) => [i.getAttribute('src').startsWith('data:image/png'), i.hasAttribute('data-qorn-missing')]));
    assert.deepEqual(got, c.want.map((ok) => [ok === true, false]));
    await context.close();
  });
}

// Every local reference is inlined or reported: srcset candidates, posters beside a src, url() in sheets, style
// attributes and @font-face. Each case names the references that must have become data URLs and the missing list.
const img = (name) => ({ name, size: 64, type: 'image/png' });
const referenceCases = [
  {
    name: 'srcset candidates and picture sources',
    html: '<picture><source srcset="a.png 1x, b.png 2x" media="(min-width: 1px)"><img src="a.png" srcset="b.png 2x, gone@2x.png 3x"></picture>',
    made: [img('a.png'), img('b.png')],
    inlined: (d) => [...d.querySelectorAll('[srcset]')].flatMap((e) => e.getAttribute('srcset').split(/,\s(?=data:|gone)/)).map((c) => c.slice(0, 14)),
    want: ['data:image/png', 'data:image/png', 'data:image/png', 'gone@2x.png 3x'],
    missing: ['gone@2x.png'],
  },
  {
    name: 'a poster beside a video source, an empty src',
    html: '<video src="clip.mp4" poster="p.png"></video><img src="">',
    made: [img('p.png')],
    inlined: (d) => [d.querySelector('video').getAttribute('poster').slice(0, 14), d.querySelector('img').getAttribute('src')],
    want: ['data:image/png', ''],
    missing: ['clip.mp4'],
  },
  {
    name: 'url() in a linked sheet, a style element, a style attribute and @font-face',
    html: '<link rel="stylesheet" href="s.css"><style>.b{background:url(\'bg.png\')}@font-face{font-family:F;src:url("f.woff2") format("woff2")}</style>' +
      '<p style="background-image: url(bg.png)">字</p>',
    made: [{ name: 's.css', text: '@import url(gone.css); .a{background:url(a.png)} .c{background:url(#x)} .d{background:url(lost.png)}' }, img('a.png'), img('bg.png'),
      { name: 'f.woff2', size: 32, type: 'font/woff2' }],
    inlined: (d, css) => [css.includes('@import url(gone.css)'), (css.match(/url\("data:/g) || []).length, css.includes('url(#x)'),
      d.querySelector('p').getAttribute('style').slice(0, 32)],
    want: [true, 3, true, 'background-image: url("data:imag'],
    missing: ['gone.css', 'lost.png'],
  },
];

for (const c of referenceCases) {
  test(`every reference inlined or reported: ${c.name}`, async () => {
    const { page, context } = await open();
    await importInPage(page, [], [{ name: 'p.html', text: c.html }, ...c.made]);
    await page.locator('.ui-overlay').waitFor();
    const message = await alertText(page);
    await dismissAlert(page);
    await importDone(page);
    const listed = message.split('\n\n')[1].split('\n');
    assert.deepEqual(listed, c.missing);
    const [doc] = await stored(page);
    // The case's reader runs in the page, on the stored body parsed inertly.
    const got = await page.evaluate(([reader, html, css]) => new Function(`return ${reader}`)()(
      new DOMParser().parseFromString(html, 'text/html'), css), [c.inlined.toString(), doc.content, doc.css]);
    assert.deepEqual(got, c.want);
    await context.close();
  });
}

test('a sheet linked for print applies only in print, not to the region', async () => {
  const { page, context } = await open();
  await importInPage(page, [], [{ name: 'p.html', text: '<link rel="stylesheet" href="print.css" media="print"><p>字</p>' },
    { name: 'print.css', text: 'p { color: rgb(255, 0, 0) }' }]);
  await importDone(page);
  const [doc] = await stored(page);
  assert.match(doc.css, /@media print \{\np \{ color: rgb\(255, 0, 0\) \}\n\}/);
  await page.waitForFunction(() => document.querySelector('#html-editor p'));
  assert.notEqual(await page.locator('#html-editor p').evaluate((p) => getComputedStyle(p).color), 'rgb(255, 0, 0)');
  await context.close();
});

// Text files are decoded by their byte-order mark, a page's declared charset, UTF-8, and GB18030 where UTF-8 fails.
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
const GBK_TEXT = [0xd6, 0xd0, 0xce, 0xc4, 0xb1, 0xe0, 0xc2, 0xeb, 0xa3, 0xac, 0xb2, 0xe2, 0xca, 0xd4, 0xa1, 0xa3]; // 中文编码，测试。
const encodingCases = [
  { name: 'a GBK page declaring its charset', bytes: [...ascii('<meta charset="gbk"><p>'), ...GBK_TEXT, ...ascii('</p>')], file: 'gbk.html' },
  { name: 'a GB2312 page declaring it through http-equiv',
    bytes: [...ascii('<meta http-equiv="Content-Type" content="text/html; charset=gb2312"><p>'), ...GBK_TEXT, ...ascii('</p>')], file: 'old.htm' },
  { name: 'a GBK Markdown file with no declaration', bytes: [...ascii('# '), ...GBK_TEXT], file: 'notes.md' },
  { name: 'a UTF-16 page with its byte-order mark',
    bytes: [0xff, 0xfe, ...[...'<p>中文编码，测试。</p>'].flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8])], file: 'wide.html' },
  { name: 'a UTF-8 page with its byte-order mark', bytes: [0xef, 0xbb, 0xbf, ...new TextEncoder().encode('<p>中文编码，测试。</p>')], file: 'bom.html' },
];

for (const c of encodingCases) {
  test(`text encodings: ${c.name} reads as written`, async () => {
    const { page, context } = await open();
    await importInPage(page, [], [{ name: c.file, bytes: c.bytes }]);
    await importDone(page);
    const [doc] = await stored(page);
    assert.ok(doc.content.includes('中文编码，测试。'), doc.content);
    assert.ok(!doc.content.includes('\uFFFD') && !doc.content.includes('\uFEFF'));
    await context.close();
  });
}

test('twelve missing references: ten listed and a count line', async () => {
  const { page, context } = await open();
  const html = Array.from({ length: 12 }, (_, i) => `<img src="m${i}.png">`).join('');
  await importInPage(page, [], [{ name: 'p.htm', text: html }]);
  await page.locator('.ui-overlay').waitFor();
  const message = await alertText(page);
  assert.ok(message.includes('m9.png\n…另有 2 项'));
  assert.ok(!message.includes('m10.png'));
  await context.close();
});

const batchCases = [
  { name: 'only style sheets and images', made: ['a.css', 'b.PNG'], want: '这批文件里只有样式和图片，没有 .html 网页文件。' },
  { name: 'nothing to open', made: ['a.pdf', 'page.xhtml'], want: '这批文件里没有可打开的 .html / .md 文件。' },
];

for (const c of batchCases) {
  test(`batch with ${c.name} creates nothing`, async () => {
    const { page, context } = await open();
    await importInPage(page, [], c.made.map((name) => ({ name, text: 'x' })));
    await page.locator('.ui-overlay').waitFor();
    assert.ok((await alertText(page)).startsWith(c.want));
    await dismissAlert(page);
    await importDone(page);
    assert.equal((await stored(page)).length, 1);
    await context.close();
  });
}

test('two pages and a Markdown file: three documents, the Markdown one current and unbound', async () => {
  const { page, context } = await open();
  await importInPage(page, ['notes.md'], [{ name: 'report.HTML', text: '<title>别的</title><p>一</p>' },
    { name: 'b.htm', text: '<p>二</p>' }], '/home/u/导入/');
  await importDone(page);
  assert.equal(await page.textContent('#toast'), '已导入 3 份文档');
  const docs = await stored(page);
  assert.deepEqual(docs.map((d) => [d.title, d.filePath]), [['notes', ''], ['b', ''], ['report', ''], ['未命名网页', '']]);
  assert.match(docs[0].content, /<h1[^>]*>笔记<\/h1>/);
  assert.equal(await page.inputValue('#html-title'), 'notes');
  await context.close();
});

test('pages from the native open are bound to their files', async () => {
  const { page, context } = await open();
  await importInPage(page, ['page.html', 'css/site.css'], [], '/home/u/站点/');
  await page.locator('.ui-overlay').waitFor();
  assert.equal(await page.textContent('#toast'), '已导入 1 份文档（含外部样式），已关联源文件');
  await dismissAlert(page);
  await importDone(page);
  assert.equal(await page.textContent('#html-saved-to'), '已关联 page.html');
  await context.close();
});

test('a timed store during an import writes the shown page, never a new record', async () => {
  const { page, context } = await open();
  await page.click('#html-editor');
  await page.keyboard.type('旧页');
  await page.evaluate(() => {
    const realRead = Blob.prototype.arrayBuffer;
    // The page read waits long enough for the typing pause to end in between.
    Blob.prototype.arrayBuffer = function () {
      return new Promise((resolve) => setTimeout(resolve, 700)).then(() => realRead.call(this));
    };
  });
  await importInPage(page, [], [{ name: 'n.html', text: '<p>新页</p>' }]);
  await page.keyboard.type('再改');
  await importDone(page);
  const docs = await stored(page);
  assert.deepEqual(docs.map((d) => [d.title, d.content]), [['n', '<p>新页</p>'], ['未命名网页', '旧页再改']]);
  await context.close();
});

// Stands in for the host: records every call and answers from `answers`; `{ error }` rejects. As the host does, it
// answers a stamped read with the stamp beside the file's bytes in Base64, and stat_file with a stamp.
const b64 = (text) => Buffer.from(text).toString('base64');

function fakeHost(answers) {
  window.__calls = [];
  window.__HOST__ = Object.freeze({
    invoke(command, args) {
      window.__calls.push([command, args]);
      const a = command === 'stat_file' && !answers[command] ? { mtimeMs: 1, size: 1 } : answers[command];
      const answer = a instanceof Array ? a.shift() : a;
      if (answer && answer.error) return Promise.reject(new Error(answer.error));
      if (args && args.stamped && typeof answer === 'string') return Promise.resolve({ content: answer, mtimeMs: 1, size: 1 });
      return answer === null && command === 'dialog_open' ? Promise.reject(new Error('坏了'))
        : Promise.resolve(answer === undefined ? null : answer);
    },
  });
}

test('保存 asks once, binds, then overwrites; 另存为 always asks and rebinds', async () => {
  const { page, context } = await open(fakeHost, { dialog_save: ['/d/a.html', '/d/b.html'] });
  await page.evaluate(() => HTMLEditor.loadDoc('页', '<p>x</p>', 'p { color: red }'));
  await page.waitForFunction(() => document.getElementById('html-title').value === '页');
  await page.click('#btn-save-html');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('已保存'));
  assert.equal(await page.textContent('#toast'), '已保存：a.html（下次点【保存】直接覆盖）');
  assert.equal(await page.textContent('#html-saved-to'), '已关联 a.html');
  await page.click('#btn-save-html');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('已覆盖'));
  assert.equal(await page.textContent('#toast'), '已覆盖：a.html');
  await page.click('#btn-saveas-html');
  await page.waitForFunction(() => document.getElementById('html-saved-to').textContent === '已关联 b.html');
  const calls = await page.evaluate(() => window.__calls.map(([c, a]) => [c, a.path || (a.options && a.options.defaultPath)]));
  assert.deepEqual(calls, [['dialog_save', '页.html'], ['save_text_file', '/d/a.html'], ['stat_file', '/d/a.html'],
    ['save_text_file', '/d/a.html'], ['dialog_save', '页.html'], ['save_text_file', '/d/b.html']]);
  const written = await page.evaluate(() => window.__calls[1][1].contents);
  assert.ok(written.includes('<style>\np { color: red }\n</style>'), 'the page carries its own sheet');
  assert.ok(!written.includes('doc-paper'), 'and no paper');
  assert.equal((await stored(page))[0].filePath, '/d/b.html');
  await context.close();
});

test('in a browser 保存 downloads 网页.html and stays unbound', async () => {
  const { page, context } = await open();
  await page.fill('#html-title', '');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-html')]);
  assert.equal(download.suggestedFilename(), '网页.html');
  await page.waitForFunction(() => document.getElementById('toast').textContent === '已下载 网页.html');
  assert.equal(await page.textContent('#html-saved-to'), '未保存到文件');
  await context.close();
});

test('打开 .html in the host imports the chosen files; a failed dialog is reported', async () => {
  const { page, context } = await open(fakeHost, { dialog_open: [['/s/n.htm'], null], read_file_base64: b64('<p>打开的</p>') });
  await page.click('#btn-html-import');
  await page.waitForFunction(() => document.getElementById('html-title').value === 'n');
  assert.equal(await page.textContent('#html-saved-to'), '已关联 n.htm');
  const filters = await page.evaluate(() => window.__calls[0][1].options.filters.map((f) => f.name));
  assert.deepEqual(filters, ['网页 / Markdown', '样式与图片（与网页同批选中即自动内联）', '全部文件']);
  await page.click('#btn-html-import');
  await page.locator('.ui-overlay').waitFor();
  assert.match(await alertText(page), /打开失败：坏了/);
  await context.close();
});

test('打开 .html where one file of the batch cannot be read imports the rest and names it', async () => {
  const { page, context } = await open(fakeHost, {
    dialog_open: [['/s/p.html', '/s/gone.css', '/s/n.md']],
    read_file_base64: [b64('<link rel="stylesheet" href="gone.css"><p>留下的</p>'), { error: 'Permission denied (os error 13)' }, b64('# 笔记')],
  });
  await page.click('#btn-html-import');
  await page.locator('.ui-overlay').waitFor();
  assert.match(await alertText(page), /^以下外部资源没有找到（对应位置会显示占位框）：\n\ngone\.css\n/);
  await dismissAlert(page);
  await page.waitForFunction(() => document.querySelectorAll('.ui-overlay').length === 1);
  assert.equal(await alertText(page), '以下文件读取失败，没有导入：\ngone.css\n知道了');
  await dismissAlert(page);
  assert.deepEqual((await stored(page)).slice(0, 2).map((d) => [d.title, d.filePath]), [['n', ''], ['p', '/s/p.html']]);
  await context.close();
});

test('a malformed escape is looked up as written; an unreadable page is named and the batch goes on', async () => {
  const { page, context } = await open();
  await page.evaluate(() => {
    const realRead = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function () {
      return this.name === 'bad.html' ? Promise.reject(new Error('读不了')) : realRead.call(this);
    };
  });
  await importInPage(page, [], [
    { name: 'bad.html', text: '<p>坏</p>' },
    { name: 'ok.html', text: '<p>好</p><img src="img/100%.png">' },
    { name: '100%.png', size: 8, type: 'image/png' },
  ]);
  await page.locator('.ui-overlay').waitFor();
  assert.equal(await alertText(page), '以下文件读取失败，没有导入：\nbad.html\n知道了');
  await dismissAlert(page);
  await importDone(page);
  assert.equal(await page.textContent('#toast'), '已导入 1 份文档');
  assert.equal(await page.getAttribute('#html-editor img', 'src'), 'data:image/png;base64,AAAAAAAAAAA=');
  await context.close();
});

test('with an empty title: 导出 .md is 网页.md, 转 Markdown 编辑 gets 来自 HTML, 导出 PDF hands over the page', async () => {
  const { page, context } = await open();
  await page.evaluate(() => HTMLEditor.loadDoc('x', '<h2>小节</h2><p>文字</p>', '.a { color: red }'));
  await page.waitForFunction(() => document.getElementById('html-title').value === 'x');
  await page.fill('#html-title', '');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-html-export-md')]);
  assert.equal(download.suggestedFilename(), '网页.md');
  assert.equal(await page.textContent('#toast'), '已导出 .md');
  await page.evaluate(() => {
    ExportDialog.open = (record) => { window.__exported = record; };
  });
  await page.click('#btn-html-print');
  assert.deepEqual(await page.evaluate(() => window.__exported), {
    title: '网页', bodyHtml: '<h2>小节</h2><p>文字</p>', css: '.a { color: red }', bodyClass: '', wrap: false,
  });
  await page.click('#btn-html-to-md');
  await page.waitForFunction(() => !document.getElementById('view-md').classList.contains('hidden'));
  assert.equal(await page.inputValue('#doc-title'), '来自 HTML');
  assert.match(await editorText(page), /## 小节\s+文字/);
  assert.equal(await page.textContent('#toast'), '已转到 Markdown 编辑器');
  await context.close();
});
