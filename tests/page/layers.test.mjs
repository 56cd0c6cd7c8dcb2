// A document's own layered rules outrank the paper sheet wherever the document is shown or exported, and the paper
// still outranks the reset and the code colours beneath it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
let page;

before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openPage('index.html'));
});
after(async () => {
  await browser.close();
});

const SHEET = '@layer base, theme; @layer theme { h1 { font-size: 11px } } @layer base { h1 { font-size: 40px } p { color: rgb(1, 2, 3) } }';
const BODY = '<h1>标题</h1><h2>小节</h2><p>正文</p><pre class="hljs"><code>x = 1</code></pre>';

// Each place shows BODY under SHEET and answers the computed look of its parts.
function readLook(root) {
  const look = (sel, prop) => getComputedStyle(root.querySelector(sel))[prop];
  return {
    h1: look('h1', 'fontSize'), p: look('p', 'color'), h2Margin: look('h2', 'marginTop'), pre: look('pre', 'backgroundColor'),
  };
}

const PLACES = [
  {
    name: 'the HTML view region',
    show: async () => page.evaluate(async ({ sheet, body }) => {
      HTMLEditor.loadDoc('分层', body, sheet);
      const region = document.getElementById('html-editor');
      while (!region.querySelector('pre')) await new Promise(requestAnimationFrame);
      return region;
    }, { sheet: SHEET, body: BODY }).then(() => page.evaluate(`(${readLook})(document.getElementById('html-editor'))`)),
  },
  {
    name: 'the Markdown preview',
    show: async () => {
      await page.evaluate(({ sheet }) => MD.loadExternal('分层.md', `<style>${sheet}</style>\n\n# 标题\n\n## 小节\n\n正文\n\n\`\`\`js\nx = 1\n\`\`\`\n`),
        { sheet: SHEET });
      await page.waitForFunction(() => document.querySelector('#md-preview pre'));
      return page.evaluate(`(${readLook})(document.getElementById('md-preview'))`);
    },
  },
  {
    name: 'the standalone document',
    show: async () => page.evaluate(async ({ sheet, body, reader }) => {
      const paperCss = await PdfExport.loadPaperCss();
      const html = PdfExport.buildDoc({ title: '分层', bodyHtml: body, css: sheet, paperCss, wrap: true, flat: false });
      const frame = document.createElement('iframe');
      frame.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px';
      await new Promise((resolve) => { frame.onload = resolve; frame.srcdoc = html; document.body.append(frame); });
      const got = (0, eval)(`(${reader})`)(frame.contentDocument.querySelector('.doc-paper'));
      frame.remove();
      return got;
    }, { sheet: SHEET, body: BODY, reader: String(readLook) }),
  },
];

for (const place of PLACES) {
  test(`layers: ${place.name}`, async () => {
    const got = await place.show();
    assert.equal(got.h1, '11px', 'the later layer of the document wins over its earlier layer and the paper');
    assert.equal(got.p, 'rgb(1, 2, 3)', 'a layered colour wins over the paper');
    assert.notEqual(got.h2Margin, '0px', 'the paper still wins over the reset');
    assert.equal(got.pre, 'rgb(246, 248, 250)', 'the paper still wins over the code colours');
  });
}
