// Untrusted documents: the cleaner takes out what runs or navigates and keeps the rest; frames built from a document
// run nothing of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { editorText } from './md-helpers.mjs';

const KEY = 'qorn_html_docs_v1';
let browser;
let page;

before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openPage());
});
after(() => browser.close());

// Each payload would set top.__ran if any of it ran. `kept` must survive cleaning as written; `gone` must not.
const CLEAN_CASES = [
  { name: 'script, noscript and event attributes',
    payload: '<p onclick="top.__ran=1">甲</p><script>top.__ran=2</script><noscript><p>无脚本</p></noscript><img src="x:none" onerror="top.__ran=3">',
    kept: ['<p>甲</p>', '<img src="x:none">'], gone: ['script', 'noscript', 'onclick', 'onerror'] },
  { name: 'a declarative shadow root and a template',
    payload: '<div><template shadowrootmode="open"><img src="x:none" onerror="top.__ran=4"><p>影</p></template></div>' +
      '<template><script>top.__ran=5</script><b onmouseover="top.__ran=6">模</b></template>',
    kept: ['<template shadowrootmode="open"><img src="x:none"><p>影</p></template>', '<template><b>模</b></template>'],
    gone: ['onerror', 'script', 'onmouseover'] },
  { name: 'nested templates',
    payload: '<template><template shadowrootmode="closed"><svg onload="top.__ran=7"></svg></template></template>',
    kept: ['<template><template shadowrootmode="closed"><svg></svg></template></template>'], gone: ['onload'] },
  { name: 'frames, objects and srcdoc',
    payload: '<iframe srcdoc="&lt;script&gt;top.__ran=8&lt;/script&gt;"></iframe><object data="x.swf">备</object>' +
      '<embed src="x.swf"><frameset><frame src="x"></frameset><p>留</p>',
    kept: ['<p>留</p>'], gone: ['iframe', 'object', 'embed', 'frame', 'srcdoc'] },
  { name: 'base and meta refresh; other meta stays',
    payload: '<base href="http://evil.invalid/"><meta http-equiv=" Refresh " content="0;url=/gone">' +
      '<meta name="viewport" content="width=device-width"><p>页</p>',
    kept: ['<meta name="viewport" content="width=device-width">', '<p>页</p>'], gone: ['base', 'refresh', '/gone'] },
  { name: 'script addresses in links, forms and SVG',
    payload: '<a href=" JaVaScRiPt:top.__ran=9">链</a><svg><a xlink:href="javascript:top.__ran=10"><text>矢</text></a>' +
      '<animate attributeName="href" to="javascript:top.__ran=11"></animate></svg>' +
      '<form action="javascript:top.__ran=12"><button formaction="javascript:top.__ran=13">交</button></form>' +
      '<a href="data:text/html,x">数据</a>',
    kept: ['<a>链</a>', '<text>矢</text>', '<button>交</button>', '<a>数据</a>'],
    gone: ['href=', 'action=', 'attributename', 'data:text'] },
  { name: 'custom elements, SVG use, ids and a body link stay',
    payload: '<my-card data-x="1" property="og:title"><mjx-container jax="CHTML"><mjx-c class="c1"></mjx-c>' +
      '</mjx-container></my-card><svg viewBox="0 0 10 10"><defs><path id="p" d="M0 0L9 9"></path></defs>' +
      '<use href="#p"></use><use xlink:href="#p"></use></svg><h1 id="title">题</h1>' +
      '<link rel="stylesheet" href="theme.css"><img src="data:image/png;base64,iVBORw0KGgo=" alt="图">' +
      '<form><input name="title" value="v"></form><!-- 注 -->',
    kept: ['<my-card data-x="1" property="og:title">', '<mjx-container jax="CHTML"><mjx-c class="c1"></mjx-c>',
      '<use href="#p"></use>', '<use xlink:href="#p"></use>', '<h1 id="title">题</h1>',
      '<link rel="stylesheet" href="theme.css">', '<img src="data:image/png;base64,iVBORw0KGgo=" alt="图">',
      '<input name="title" value="v">', '<!-- 注 -->'],
    gone: [] },
  { name: 'names that would clobber the workbench document',
    payload: '<img name="getElementById" src="x:none"><form name="querySelector"><p>表</p></form><img id="cookie" name="x">',
    kept: ['<img src="x:none">', '<form><p>表</p></form>'], gone: ['getElementById', 'querySelector', 'cookie'] },
  { name: 'mutation shapes',
    payload: '<svg><style><img src="x:none" onerror="top.__ran=14"></style></svg>' +
      '<math><mtext><table><mglyph><style><img src="x:none" onerror="top.__ran=15">' +
      '<p title="</noscript><img src=x:none onerror=top.__ran=16>">题</p>' +
      '<noscript><p title="</noscript><img src=x:none onerror=top.__ran=17>"></noscript>',
    kept: [], gone: ['onerror'] },
];

// Cleans the payload, then shows the result both in the workbench document and in a frame that may run scripts.
function cleanAndShow(payload) {
  return page.evaluate(async (dirty) => {
    window.__ran = undefined;
    const html = DocClean.html(dirty);
    const box = document.createElement('div');
    box.innerHTML = html;
    document.body.appendChild(box);
    const frame = document.createElement('iframe');
    const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    frame.srcdoc = html;
    document.body.appendChild(frame);
    await loaded;
    await Promise.all([...box.querySelectorAll('img')].map((img) =>
      img.complete ? null : new Promise((resolve) => img.addEventListener('error', resolve, { once: true }))));
    const again = DocClean.html(html);
    box.remove();
    frame.remove();
    return { html, again, ran: window.__ran };
  }, payload);
}

for (const c of CLEAN_CASES) {
  test(`cleaner: ${c.name}`, async () => {
    const got = await cleanAndShow(c.payload);
    assert.equal(got.ran, undefined, 'nothing ran');
    for (const part of c.kept) assert.ok(got.html.includes(part), `kept ${part} in\n${got.html}`);
    for (const word of c.gone) assert.ok(!got.html.toLowerCase().includes(word.toLowerCase()), `${word} gone from\n${got.html}`);
    assert.equal(got.again, got.html, 'cleaning twice changes nothing');
  });
}

test('cleaner: empty input stays empty', async () => {
  assert.deepEqual(await page.evaluate(() => [DocClean.html(''), DocClean.html(null), DocClean.html('纯文本')]),
    ['', '', '纯文本']);
});

// Opens the workbench on the HTML view with one stored page.
async function openHtmlView(content) {
  const record = { id: 'h1', title: '页', content, css: '', bodyClass: '', filePath: '', updated: 1 };
  const opened = await browser.openPage('index.html', {
    init: ([key, value]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(key, value);
        sessionStorage.setItem('seeded', '1');
      }
    },
    initArg: [KEY, JSON.stringify([record])],
  });
  await opened.page.click('#tab-html');
  await opened.page.waitForFunction(() => document.querySelectorAll('#html-doc-items li').length > 0);
  return opened;
}

const storedContent = (p) => p.evaluate((k) => JSON.parse(localStorage.getItem(k))[0].content, KEY);

test('a keystroke in the region keeps everything of the page that cannot run or navigate', async () => {
  const keep = CLEAN_CASES.find((c) => c.name.startsWith('custom elements'));
  const { page: p, context } = await openHtmlView(keep.payload + '<p id="end">尾</p>');
  await p.click('#end');
  await p.keyboard.press('End');
  await p.keyboard.type('字');
  await p.waitForFunction((k) => JSON.parse(localStorage.getItem(k))[0].content.includes('尾字'), KEY);
  const content = await storedContent(p);
  for (const part of keep.kept) assert.ok(content.includes(part), `kept ${part} in\n${content}`);
  await context.close();
});

test('a page imported with a shadow-root handler runs nothing, through source mode and the vector print', async () => {
  const { page: p, context } = await openHtmlView('<p>旧</p>');
  const payload = '<html><body><p>正文</p><div><template shadowrootmode="open">' +
    '<img src="x:none" onerror="top.__ran=1"><p>影子</p></template></div></body></html>';
  await p.evaluate((html) => {
    window.__imported = HTMLEditor.importFiles([new File([html], 'shadow.html', { type: 'text/html' })]);
  }, payload);
  await p.evaluate(() => window.__imported);
  await p.waitForFunction((k) => JSON.parse(localStorage.getItem(k))[0].title === 'shadow', KEY);
  assert.ok(!(await storedContent(p)).includes('onerror'));
  await p.click('#btn-html-src');
  await p.fill('#html-src', (await editorText(p, 'html-src')) + payload);
  await p.click('#btn-html-src');
  // The print frame is taken as it is printed; by then it has loaded, so every image has failed.
  await p.evaluate(() => {
    window.__printed = [];
    const realWindow = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow');
    Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', {
      configurable: true,
      get() {
        const w = realWindow.get.call(this);
        const frame = this;
        if (w && frame.srcdoc.includes('pdf-stage')) {
          w.print = () => window.__printed.push({
            sandbox: frame.getAttribute('sandbox'),
            shadows: [...w.document.querySelectorAll('div')].filter((d) => d.shadowRoot).length,
            text: w.document.body.textContent,
          });
        }
        return w;
      },
    });
  });
  await p.click('#btn-html-print');
  await p.check('input[name="ex-mode"][value="print"]');
  await p.click('#ex-go');
  await p.waitForFunction(() => window.__printed.length === 1);
  const printed = await p.evaluate(() => window.__printed[0]);
  assert.equal(printed.sandbox, 'allow-same-origin allow-modals', 'no script permission');
  assert.ok(printed.shadows >= 1, 'the shadow root was built');
  assert.match(printed.text, /正文/);
  assert.equal(await p.evaluate(() => window.__ran), undefined);
  await context.close();
});

// Link-like elements, each named by its id; a followed one would leave for /nav-….
const LINKS_HTML = '<p><a id="nav-a" href="/nav-a">链</a> <a id="nav-blank" href="https://nav.example/" target="_blank">外</a></p>' +
  '<svg width="120" height="40"><a id="nav-svg" xlink:href="/nav-svg"><rect width="120" height="40" fill="#09f"></rect>' +
  '</a></svg><svg width="120" height="40"><a id="nav-svg2" href="/nav-svg2"><rect width="120" height="40"></rect></a></svg>' +
  '<p><img usemap="#m" width="60" height="60" alt="图" src="data:image/gif;base64,R0lGODlhAQABAAAAACwAAAAAAQABAAA=">' +
  '<map name="m"><area id="nav-area" shape="rect" coords="0,0,60,60" href="/nav-area"></map></p>' +
  '<form action="/nav-form"><input id="nav-input" name="q" value="1"><button id="nav-form">交</button></form>' +
  '<p><a id="nav-hash" href="#far">跳</a></p><p id="far">远处</p>';
// What a click lands on for each; the image's click goes to its map's area.
const LINK_TARGETS = ['#nav-a', '#nav-blank', '#nav-svg', '#nav-svg2', 'img[usemap]', '#nav-form'];

// Records, at the window, whether each click and submission reached it cancelled.
async function watchActivation(p) {
  await p.evaluate(() => {
    window.__activations = [];
    for (const type of ['click', 'auxclick', 'submit']) {
      window.addEventListener(type, (e) => {
        const link = e.composedPath().some((n) => n.localName === 'a' || n.localName === 'area');
        // A click on the form's button is not itself a way out; the submission it starts is.
        if (type === 'submit' || link) window.__activations.push([type, e.defaultPrevented]);
      });
    }
  });
}

// Clicks each link-like element inside `scope` (also with the middle button, and Enter in the form's field), and
// returns what reached the window and where the window stands.
async function activateAll(p, scope) {
  await watchActivation(p);
  const url = p.url();
  for (const target of LINK_TARGETS) await p.click(`${scope} ${target}`);
  await p.click(`${scope} #nav-a`, { button: 'middle' });
  await p.focus(`${scope} #nav-input`);
  await p.keyboard.press('Enter');
  const activations = await p.evaluate(() => window.__activations);
  return { url: p.url(), before: url, activations };
}

function assertHeld(got) {
  assert.equal(got.url, got.before, 'the window stayed');
  const count = (type) => got.activations.filter(([t]) => t === type).length;
  assert.deepEqual([count('click'), count('auxclick'), count('submit')], [LINK_TARGETS.length - 1, 1, 2],
    JSON.stringify(got.activations));
  assert.deepEqual(got.activations.filter(([, prevented]) => !prevented), [], 'every activation was cancelled');
}

test('links and forms in the region neither navigate nor submit', async () => {
  const { page: p, context } = await openHtmlView(LINKS_HTML);
  assertHeld(await activateAll(p, '#html-editor'));
  await context.close();
});

test('links and forms in the Markdown preview neither navigate nor submit; an in-page link still scrolls', async () => {
  const { page: p, context } = await browser.openPage();
  await p.fill('#md-editor', '# 链接\n\n' + LINKS_HTML.replace('<p id="far">', '\n\n' + '段\n\n'.repeat(80) + '<p id="far">'));
  await p.waitForSelector('#md-preview #nav-form');
  assertHeld(await activateAll(p, '#md-preview'));
  await p.click('#md-preview #nav-hash');
  await p.waitForFunction(() => {
    const pane = document.getElementById('md-preview-pane').getBoundingClientRect();
    const far = document.getElementById('far').getBoundingClientRect();
    return far.top >= pane.top - 1 && far.top < pane.bottom;
  });
  await context.close();
});

test('links and forms on the export stage neither navigate nor submit', async () => {
  const { page: p, context } = await browser.openPage();
  await p.evaluate((html) => ExportDialog.open({ title: '链', bodyHtml: html, wrap: true }), LINKS_HTML);
  await p.waitForSelector('.pdf-page #nav-form');
  assertHeld(await activateAll(p, '.pdf-page'));
  await context.close();
});

test('the HTML preview frame holds no followable link, not even inside a shadow root', async () => {
  const shadow = '<div><template shadowrootmode="open"><a id="nav-shadow" href="/nav-shadow">影</a></template></div>';
  const { page: p, context } = await openHtmlView(LINKS_HTML + shadow);
  await p.click('#btn-html-preview');
  const frame = p.frameLocator('#html-frame');
  await frame.locator('#nav-form').waitFor();
  const hrefs = await p.evaluate(() => {
    const doc = document.getElementById('html-frame').contentDocument;
    const links = [...doc.querySelectorAll('a, area')];
    doc.querySelectorAll('div').forEach((d) => d.shadowRoot && links.push(...d.shadowRoot.querySelectorAll('a')));
    return { count: links.length, followable: links.filter((l) => l.hasAttribute('href') || l.hasAttribute('xlink:href')).length };
  });
  assert.deepEqual(hrefs, { count: 7, followable: 0 }, 'six links and an area, one link in the shadow root');
  for (const target of ['#nav-a', '#nav-svg', 'img[usemap]', '#nav-form']) await frame.locator(target).click();
  assert.equal(await p.evaluate(() => document.getElementById('html-frame').contentWindow.location.href), 'about:srcdoc');
  assert.match(await p.getAttribute('#html-frame', 'sandbox'), /^allow-same-origin$/, 'forms cannot submit');
  await context.close();
});

// The workbench's own look: computed styles of the tab bar, the buttons and the lists, and whether each still takes
// the pointer at its centre.
function workbenchLook(p) {
  return p.evaluate(() => {
    const ids = ['tab-md', 'tab-html', 'btn-print-pdf', 'btn-new-doc', 'btn-html-print', 'btn-html-src', 'doc-items',
      'html-doc-items'];
    return ids.map((id) => {
      const el = document.getElementById(id);
      if (!el) return [id, 'missing'];
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      const hit = r.width ? document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 12)) : null;
      return [id, s.visibility, s.display, s.color, s.backgroundColor, s.borderTopColor, s.fontSize,
        r.width ? Boolean(hit && (hit === el || el.contains(hit))) : 'unshown'];
    }).concat([['body', getComputedStyle(document.body).visibility, getComputedStyle(document.body).backgroundColor]]);
  });
}

// Style escapes: each must stay inside the pane that shows it.
const STYLE_CASES = [
  { name: 'a raw style element in Markdown', md: '<style>body{visibility:hidden} button{visibility:hidden}</style>\n\n正文' },
  { name: 'a full-window fixed block in Markdown',
    md: '<div style="position:fixed;inset:0;z-index:2147483647;background:red">盖</div>\n\n正文' },
  { name: "a page's :root custom properties", css: ':root{--primary:red;--border:red;--card:red;--bg:red;--text:red}',
    html: '<p>页</p>' },
  { name: 'a fixed cookie banner', css: '.banner{position:fixed;top:0;left:0;right:0;height:120px;z-index:99999;background:red}',
    html: '<div class="banner">接受 Cookie</div><p>页</p>' },
  { name: 'a quote inside an unquoted url', css: ".bg{background:url(it's.png)} button{visibility:hidden}",
    html: '<p class="bg">页</p>' },
  { name: "the page's root and body in any case", css: ':root{visibility:hidden} HTML > BODY{background:red} html body button{visibility:hidden}',
    html: '<p>页</p>' },
  { name: ':root rules in a Markdown style element', md: '<style>:root{visibility:hidden} :root body{background:red}</style>\n\n正文' },
];

for (const c of STYLE_CASES) {
  test(`style escape held: ${c.name}`, async () => {
    const record = { id: 'h1', title: '样', content: c.html || '<p>空</p>', css: c.css || '', bodyClass: '', filePath: '',
      updated: 1 };
    const { page: p, context } = await browser.openPage('index.html', {
      init: ([key, value]) => localStorage.setItem(key, value), initArg: [KEY, JSON.stringify([record])],
    });
    await p.waitForSelector('#doc-items li');
    if (c.md) {
      const before = await workbenchLook(p);
      await p.fill('#md-editor', c.md);
      await p.waitForFunction(() => /正文/.test(document.getElementById('md-preview').textContent));
      assert.deepEqual(await workbenchLook(p), before);
    } else {
      await p.click('#tab-html');
      await p.click('#btn-html-new-doc');
      await p.waitForSelector('#html-doc-items li:nth-child(2)');
      const before = await workbenchLook(p);
      await p.click('#html-doc-items li:nth-child(2)');
      await p.waitForFunction(() => /页/.test(document.getElementById('html-editor').textContent));
      assert.deepEqual(await workbenchLook(p), before);
    }
    await context.close();
  });
}
