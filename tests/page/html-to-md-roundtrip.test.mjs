// Round trip on real documents: the engine's HTML, converted to Markdown and rendered again, keeps its content.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser, FIXTURES } from './harness.mjs';

const DOCS = [
  ['the CommonMark specification text', readFileSync(createRequire(import.meta.url).resolve('commonmark-spec/spec.txt'), 'utf8')],
  ['a Chinese guide with lists, tables, code and quotes', readFileSync(`${FIXTURES}/zh-guide.md`, 'utf8')],
];

let browser, page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openPage());
  await page.waitForFunction(() => window.HTMLEditor && window.MdEngine);
});
after(() => browser.close());

// Runs in the page: what a reader sees of a rendering, block by block.
function roundTrip(src) {
  const BLOCKS = /^(P|H[1-6]|LI|UL|OL|TD|TH|TR|TABLE|BLOCKQUOTE|PRE|DIV|DL|DT|DD|HR|SECTION|BR)$/;
  function text(root) {
    let out = '';
    (function walk(n) {
      if (n.nodeType === 3) out += n.nodeValue;
      if (n.nodeType !== 1) return;
      const gap = BLOCKS.test(n.tagName) ? ' ' : '';
      out += gap;
      n.childNodes.forEach(walk);
      out += gap;
    })(root);
    return out.replace(/\s+/g, ' ').trim();
  }
  function features(html) {
    const body = new DOMParser().parseFromString(html, 'text/html').body;
    const all = (sel, f) => [...body.querySelectorAll(sel)].map(f);
    return {
      text: text(body),
      headings: all('h1,h2,h3,h4,h5,h6', (h) => h.tagName + ' ' + text(h)),
      items: all('li', text),
      cells: all('td,th', text),
      code: all('pre', (p) => p.textContent),
      strong: all('strong,b', text),
      em: all('em,i', text),
      links: all('a[href],img', (a) => a.getAttribute('href') || a.getAttribute('src')),
    };
  }
  const html = MdEngine.render(src);
  const md = HTMLEditor.htmlToMd(html);
  return { before: features(html), after: features(MdEngine.render(md)) };
}

for (const [name, src] of DOCS) {
  test(`round trip keeps the content of ${name}`, async () => {
    const { before: a, after: b } = await page.evaluate(roundTrip, src);
    assert.ok(a.headings.length > 5 && a.items.length > 5 && a.code.length > 2, 'the document exercises the converter');
    for (const key of ['headings', 'items', 'cells', 'code', 'strong', 'em', 'links']) assert.deepEqual(b[key], a[key], key);
    assert.equal(b.text, a.text);
  });
}
