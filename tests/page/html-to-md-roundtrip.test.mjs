// Round trip on real documents: the engine's HTML, converted to Markdown and rendered again, keeps its content.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser, FIXTURES, MD_VENDOR } from './harness.mjs';

const DOCS = [
  ['the CommonMark specification text', readFileSync(createRequire(import.meta.url).resolve('commonmark-spec/spec.txt'), 'utf8')],
  ['a Chinese guide with lists, tables, code and quotes', readFileSync(`${FIXTURES}/zh-guide.md`, 'utf8')],
];

// The engine and the converter on their own in a blank page.
const MODULES = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js', 'assets/js/html-text.js', 'assets/js/keep-layout.js', 'assets/js/md-write.js', 'assets/js/html-to-md.js'];

let browser, page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openModule(MODULES));
  await page.waitForFunction(() => window.HtmlToMd && window.MdEngine);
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
  const md = HtmlToMd.htmlToMd(html);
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

// Runs in the page: what of a page's content is missing once it has been converted and rendered again. Text runs,
// link targets, image sources, code blocks and table cells of the input are looked up in the output; white space is
// left out of the comparison, as line breaks and indentation may move. An image is its src: srcset candidates are
// other sizes of the same picture, which a Markdown image cannot name.
function losses(html) {
  const SKIP = 'script,style,template,noscript,title,head';
  const squeeze = (t) => t.replace(/\s+/g, '');
  const decode = (u) => {
    try {
      return decodeURI(u);
    } catch (e) {
      return u;
    }
  };
  const inputDoc = new DOMParser().parseFromString(html, 'text/html');
  const output = new DOMParser().parseFromString(MdEngine.render(HtmlToMd.htmlToMd(html)), 'text/html').body;
  const outText = squeeze(output.textContent);
  const outUrls = new Set([...output.querySelectorAll('a[href]')].map((a) => decode(a.getAttribute('href'))));
  const outSources = new Set([...output.querySelectorAll('img[src]')].map((i) => decode(i.getAttribute('src'))));
  const outCode = [...output.querySelectorAll('pre')].map((p) => p.textContent.replace(/\n+$/, ''));
  const body = inputDoc.body;
  const lost = [];
  const walker = inputDoc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const run = squeeze(n.nodeValue);
    if (run && !n.parentElement.closest(SKIP) && !outText.includes(run)) lost.push('text ' + run);
  }
  body.querySelectorAll('a[href]').forEach((a) => {
    const href = a.getAttribute('href');
    if (!/^(javascript|vbscript):/i.test(href) && !outUrls.has(decode(href))) lost.push('link ' + href);
  });
  body.querySelectorAll('img[src]').forEach((i) => {
    if (!outSources.has(decode(i.getAttribute('src')))) lost.push('image ' + i.getAttribute('src'));
  });
  body.querySelectorAll('pre').forEach((p) => {
    const code = p.textContent.replace(/\n+$/, '');
    if (!outCode.includes(code)) lost.push('code ' + code.slice(0, 40));
  });
  body.querySelectorAll('td,th').forEach((c) => {
    const cell = squeeze(c.textContent);
    if (cell && !outText.includes(cell)) lost.push('cell ' + cell);
  });
  return lost;
}

const PAGES = readdirSync(`${FIXTURES}/pages`).filter((f) => f.endsWith('.html')).sort();

test('real-world pages convert without losing text, links, images, code or table cells', async () => {
  assert.ok(PAGES.length >= 7, 'the corpus is there');
  const lost = {};
  for (const name of PAGES) {
    const found = await page.evaluate(losses, readFileSync(`${FIXTURES}/pages/${name}`, 'utf8'));
    if (found.length) lost[name] = found;
  }
  assert.deepEqual(lost, {});
});
