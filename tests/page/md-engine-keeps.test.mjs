// What the engine keeps of a document written elsewhere: link addresses of every scheme but script ones, style text
// holding tag-like words, and heading ids made of the heading's words alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, MD_VENDOR } from './harness.mjs';

const LIBS = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/md-math.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js'];

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openModule(LIBS));
});
after(() => browser.close());

// Runs in the page: the addresses of the rendering's links, in order, null for a link left without one.
function hrefsOf(src) {
  const box = document.createElement('div');
  box.innerHTML = MdEngine.render(src);
  return [...box.querySelectorAll('a')].map((a) => a.getAttribute('href'));
}

// Each source with the addresses its links must keep; script addresses alone are taken away.
const LINK_CASES = [
  { name: 'raw links of other schemes', src: '<a href="irc://irc.example/room">聊</a> <a href="ssh://git@host/x">壳</a> ' +
    '<a href="zotero://select/items/1">文</a> <a href="mailto:a@b.cn">信</a>',
  hrefs: ['irc://irc.example/room', 'ssh://git@host/x', 'zotero://select/items/1', 'mailto:a@b.cn'] },
  { name: 'a Markdown link in a paragraph with raw HTML', src: '[chat](irc://host/room) <b>粗</b> <ssh://h/x>',
    hrefs: ['irc://host/room', 'ssh://h/x'] },
  { name: 'Markdown links and autolinks below a raw block left open',
    src: '<div align="center">\n\n[chat](irc://host/room) <zotero://select/1> [web](https://a.example/)',
    hrefs: ['irc://host/room', 'zotero://select/1', 'https://a.example/'] },
  { name: 'relative, in-page and scheme-less addresses', src: '<a href="../x.html">相</a> <a href="#sec">内</a> <a href="a:b/c">冒</a>',
    hrefs: ['../x.html', '#sec', 'a:b/c'] },
  { name: 'script addresses of any spelling are taken away', src: '<a href="JaVaScRiPt:x()">甲</a> <a href=" vbscript:x">乙</a> ' +
    '<a href="java&#x09;script:x()">丙</a> <a href="data:text/html,x">丁</a>',
  hrefs: [null, null, null, null] },
];

for (const c of LINK_CASES) {
  test(`links keep their addresses: ${c.name}`, async () => {
    assert.deepEqual(await page.evaluate(hrefsOf, c.src), c.hrefs);
  });
}

// Runs in the page: the style elements the rendering keeps, their rule applied to a probe, and whether it ran.
function styleOf(src) {
  window.__ran = 0;
  const box = document.createElement('div');
  box.innerHTML = MdEngine.render(src);
  document.body.appendChild(box);
  const probe = box.querySelector('.probe');
  const got = { styles: box.querySelectorAll('style').length, colour: probe && getComputedStyle(probe).color,
    content: probe && getComputedStyle(probe, '::after').content, ran: window.__ran, imgs: box.querySelectorAll('img').length };
  box.remove();
  return got;
}

const STYLE_CASES = [
  { name: 'a comment naming a tag', src: '<style>/* <div> wraps it */ .probe{color:rgb(1, 2, 3)}</style>\n\n<p class="probe">x</p>',
    want: { styles: 1, colour: 'rgb(1, 2, 3)', content: 'none', ran: 0, imgs: 0 } },
  { name: 'a string holding a tag', src: '<style>.probe{color:rgb(4, 5, 6)} .probe::after{content:"<b>"}</style>\n\n<p class="probe">x</p>',
    want: { styles: 1, colour: 'rgb(4, 5, 6)', content: '"<b>"', ran: 0, imgs: 0 } },
  { name: 'tag-like text that would run if it became markup', src: '<style>/* <img src=x onerror="window.__ran=1"> */ ' +
    '.probe{color:rgb(7, 8, 9)}</style>\n\n<p class="probe">x</p>',
    want: { styles: 1, colour: 'rgb(7, 8, 9)', content: 'none', ran: 0, imgs: 0 } },
];

for (const c of STYLE_CASES) {
  test(`raw style elements stay whole: ${c.name}`, async () => {
    assert.deepEqual(await page.evaluate(styleOf, c.src), c.want);
  });
}

// Heading ids come from the words a reader sees in the heading.
const HEADING_CASES = [
  { name: 'a style inside a heading', src: '## 样式<style>.x{color:red}</style>标题', id: '样式标题' },
  { name: 'a style and a span', src: '# <span>A</span> <style>p{}</style>B', id: 'a-b' },
  { name: 'inline code and plain text still count', src: '### Use `npm ci` now', id: 'use-npm-ci-now' },
];

for (const c of HEADING_CASES) {
  test(`heading ids read only the heading's words: ${c.name}`, async () => {
    const id = await page.evaluate((src) => {
      const box = document.createElement('div');
      box.innerHTML = MdEngine.render(src);
      return box.querySelector('h1,h2,h3').id;
    }, c.src);
    assert.equal(id, c.id);
  });
}
