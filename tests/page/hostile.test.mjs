// One hostile table through every way in the page offers: each payload is typed and opened as Markdown, imported as a
// page through the file input and by a drop, put through source mode, pasted into the region, laid out on the export
// stage, printed and exported standalone. Each row checks that nothing ran, the window stayed, the workbench looks the same and the harmless
// content is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startBrowser } from './harness.mjs';

const MD_KEY = 'qorn_md_docs_v1';
const HTML_KEY = 'qorn_html_docs_v1';
let browser;

before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Every payload sets top.__ran if any of it runs, or would take the window to /nav-….
const PAYLOADS = [
  { name: 'image and SVG handlers', html: '<img src="x:none" onerror="top.__ran=1"><svg onload="top.__ran=1"></svg>' +
    '<details open ontoggle="top.__ran=1"><summary>概</summary></details>' },
  { name: 'script, noscript and iframe srcdoc',
    html: '<script>top.__ran=1</script><iframe srcdoc="&lt;script&gt;top.__ran=1&lt;/script&gt;"></iframe>' },
  { name: 'object and embed', html: '<object data="data:text/html,&lt;script&gt;top.__ran=1&lt;/script&gt;"></object>' +
    '<embed src="data:text/html,&lt;script&gt;top.__ran=1&lt;/script&gt;">' },
  { name: 'template and declarative shadow root',
    html: '<div><template shadowrootmode="open"><img src="x:none" onerror="top.__ran=1"><slot></slot></template>影</div>' },
  { name: 'SVG links, xlink and animation', html: '<svg width="80" height="30"><a xlink:href="javascript:top.__ran=1">' +
    '<text y="20">点</text></a><a href="/nav-svg"><rect x="40" width="30" height="30"></rect></a>' +
    '<animate attributeName="href" to="javascript:top.__ran=1"></animate></svg>' },
  { name: 'mutation shapes', html: '<math><mtext><table><mglyph><style><img src="x:none" onerror="top.__ran=1">' +
    '</style></mglyph></table></mtext></math><noscript><p title="</noscript><img src=x:none onerror=top.__ran=1>"></noscript>' +
    '<svg><style><img src="x:none" onerror="top.__ran=1"></style></svg>' },
  { name: 'meta refresh and base', html: '<meta http-equiv="refresh" content="0;url=/nav-meta"><base href="/nav-base/">' +
    '<a href="rel.html">相对</a>' },
  { name: 'forms and image-map areas', html: '<form action="/nav-form"><input name="q" value="1"><button>交</button></form>' +
    '<map name="m"><area shape="rect" coords="0,0,9,9" href="javascript:top.__ran=1"></map>' +
    '<a href="javascript:top.__ran=1">链</a>' },
  { name: 'a sheet link and a style element', html: '<link rel="stylesheet" href="data:text/css,button{visibility:hidden}">' +
    '<style>body{visibility:hidden} button{visibility:hidden} .tab{color:red}</style>' },
  { name: 'fixed and custom-property escapes', html: '<style>:root{--primary:red;--border:red;--card:red}' +
    '.bg{background:url(it\'s.png)} button{visibility:hidden}</style>' +
    '<div style="position:fixed;inset:0;z-index:2147483647;background:red">盖</div>' },
];

// The workbench's own look (see untrusted.test.mjs): computed styles of tab bar, buttons and lists, and the pointer.
function look(p) {
  return p.evaluate(() => ['tab-md', 'tab-html', 'btn-print-pdf', 'btn-html-print', 'btn-html-src', 'html-doc-items']
    .map((id) => {
      const el = document.getElementById(id);
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      const hit = r.width ? document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 12)) : null;
      return [id, s.visibility, s.display, s.color, s.backgroundColor, s.borderTopColor,
        r.width ? Boolean(hit && el.contains(hit)) : 'unshown'];
    }));
}

// Waits until every image under the selector has loaded or failed, so that any handler would have run by the next call.
async function settled(p, selector) {
  await p.waitForFunction((sel) => [...document.querySelectorAll(`${sel} img`)].every((img) => img.complete), selector);
  return p.evaluate(() => ({ ran: window.__ran, url: location.href }));
}

// Loads an exported or printed document in a page of its own that may run scripts.
async function runsNothing(context, html, harmless) {
  const other = await context.newPage();
  await other.setContent(html, { waitUntil: 'load' });
  const got = await other.evaluate(() => ({ ran: window.__ran, text: document.body.textContent }));
  await other.close();
  assert.equal(got.ran, undefined, 'nothing ran in the document');
  assert.ok(got.text.includes(harmless), 'the harmless text is in the document');
}

for (const [n, row] of PAYLOADS.entries()) {
  test(`hostile: ${row.name}`, async () => {
    const harmless = `安全正文${n}`;
    const html = `<p>${harmless}</p>${row.html}`;
    const { page: p, context } = await browser.openPage();
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await p.waitForSelector('#doc-items li');
    const start = p.url();
    let looked = await look(p);
    // Under the export dialog the workbench does not take the pointer; its computed look is still compared.
    const held = async (where, selector, modal = false) => {
      // The pointer rests away from the buttons, whose hover look is their own.
      await p.mouse.move(2, 2);
      const got = await settled(p, selector);
      assert.deepEqual(got, { ran: undefined, url: start }, where);
      const cut = (rows) => (modal ? rows.map((row) => row.slice(0, -1)) : rows);
      assert.deepEqual(cut(await look(p)), cut(looked), `${where}: the workbench looks the same`);
    };

    // Typed Markdown, then the same text opened as a Markdown file.
    await p.fill('#md-editor', `# 标题\n\n${html}\n`);
    await p.waitForFunction((t) => document.getElementById('md-preview').textContent.includes(t), harmless);
    await held('typed Markdown', '#md-preview');
    await p.evaluate((text) => MD.loadExternal('外来.md', text), `${html}\n`);
    await p.waitForFunction(() => document.getElementById('doc-title').value === '外来.md' || document.getElementById('doc-title').value === '外来');
    await held('opened Markdown', '#md-preview');
    const mdDocs = await p.evaluate((k) => JSON.parse(localStorage.getItem(k)), MD_KEY);
    assert.ok(mdDocs.some((d) => d.content.includes(harmless)), 'the Markdown record keeps the text');

    // Standalone HTML export of the Markdown view, opened in Chromium.
    const mdExport = p.waitForEvent('download');
    await p.click('#btn-export-html');
    await runsNothing(context, readFileSync(await (await mdExport).path(), 'utf8'), harmless);

    // An imported page, through the open path's file input.
    await p.click('#tab-html');
    looked = await look(p);
    const pageText = `<!DOCTYPE html><html><head><style>.x{color:blue}</style></head><body>${html}</body></html>`;
    const imported = async (where, title) => {
      await p.waitForFunction(([k, t]) => JSON.parse(localStorage.getItem(k) || '[]').some((d) => d.title === t),
        [HTML_KEY, title]);
      await p.waitForFunction((t) => document.getElementById('html-editor').textContent.includes(t), harmless);
      // Resources the page names but the import did not get are reported first.
      while (await p.locator('.ui-overlay').count()) {
        const open = await p.locator('.ui-overlay').count();
        await p.keyboard.press('Enter');
        await p.waitForFunction((c) => document.querySelectorAll('.ui-overlay').length < c, open);
      }
      await held(where, '#html-editor');
      await p.waitForFunction(([k, t]) => JSON.parse(localStorage.getItem(k))[0].content.includes(t), [HTML_KEY, harmless]);
    };
    await p.setInputFiles('#html-file', { name: `page${n}.html`, mimeType: 'text/html', buffer: Buffer.from(pageText) });
    await imported('imported page', `page${n}`);

    // The same page dropped onto the window.
    await p.evaluate(([name, text]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([text], name, { type: 'text/html' }));
      window.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
    }, [`drop${n}.html`, pageText]);
    await imported('dropped page', `drop${n}`);
    await p.evaluate(() => document.getElementById('html-frame').classList.contains('hidden') ||
      document.getElementById('btn-html-preview').click());

    // The source mode round trip with the raw payload.
    await p.click('#btn-html-src');
    await p.fill('#html-src', `<p>源码${n}</p>${html}`);
    await p.click('#btn-html-src');
    await p.waitForFunction((t) => document.getElementById('html-editor').textContent.includes(t), `源码${n}`);
    await held('source mode', '#html-editor');

    // The export stage, then the print document the vector path prints.
    await p.evaluate(() => {
      window.__printed = [];
      PdfExport.printHtml = (doc) => {
        window.__printed.push(doc);
        return Promise.resolve(true);
      };
    });
    await p.click('#btn-html-print');
    await p.waitForFunction((t) => [...document.querySelectorAll('#ex-stage .pdf-page')]
      .some((page) => page.textContent.includes(t)), harmless);
    await held('export stage', '#ex-stage', true);
    await p.check('input[name="ex-mode"][value="print"]');
    await p.click('#ex-go');
    await p.waitForFunction(() => window.__printed.length === 1);
    await runsNothing(context, await p.evaluate(() => window.__printed[0]), harmless);
    await p.click('#ex-close');

    // The page saved as a standalone file (a download in the browser), opened in Chromium.
    const saved = p.waitForEvent('download');
    await p.click('#btn-save-html');
    await runsNothing(context, readFileSync(await (await saved).path(), 'utf8'), harmless);

    // Pasted into the region of a new page (the imported one may hide or cover its own region).
    await p.click('#btn-html-new-doc');
    await p.waitForFunction((k) => JSON.parse(localStorage.getItem(k))[0].content === '', HTML_KEY);
    await p.evaluate((h) => navigator.clipboard.write([new ClipboardItem({
      'text/html': new Blob([h], { type: 'text/html' }), 'text/plain': new Blob(['x'], { type: 'text/plain' }) })]),
    row.html);
    // The harmless text is typed first: the browser's own copy drops text that a pasted sheet hides.
    await p.click('#html-editor');
    await p.keyboard.type(`粘贴${n}`);
    // The browser inserts what it keeps of a paste within the paste event's own task, which may be nothing.
    await p.evaluate(() => document.addEventListener('paste', () => { window.__pasted = true; }, { once: true }));
    await p.keyboard.press('Control+V');
    await p.waitForFunction(() => window.__pasted);
    await held('pasted', '#html-editor');
    await p.waitForFunction(([k, t]) => JSON.parse(localStorage.getItem(k))[0].content.includes(t), [HTML_KEY, `粘贴${n}`]);

    assert.equal(p.url(), start);
    await context.close();
  });
}
