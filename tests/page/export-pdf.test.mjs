// Export building blocks: the standalone document's shape, the paper sheet's sources and cache, off-screen loading, print.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
let page;

before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openPage('index.html'));
});
after(() => browser.close());

// Parses a built document inertly and reports the parts a test looks at.
function shapeOf(opts) {
  return page.evaluate((o) => {
    const text = PdfExport.buildDoc(o);
    const doc = new DOMParser().parseFromString(text, 'text/html');
    return {
      text,
      lang: doc.documentElement.getAttribute('lang'),
      charset: doc.querySelector('meta') && doc.querySelector('meta').getAttribute('charset'),
      title: doc.title,
      styles: [...doc.querySelectorAll('head style')].map((s) => s.textContent.trim()),
      bodyClass: doc.body.getAttribute('class'),
      bodyHtml: doc.body.innerHTML.trim(),
      fallback: PdfExport.fallbackCss,
      hljs: PdfExport.hljsCss,
    };
  }, opts);
}

test('buildDoc: the document shape with defaults', async () => {
  const d = await shapeOf({});
  assert.ok(d.text.startsWith('<!DOCTYPE html>\n<html lang="zh-CN">'));
  assert.equal(d.charset, 'UTF-8');
  assert.equal(d.title, '文档');
  assert.equal(d.styles.length, 5);
  assert.deepEqual(d.styles.slice(0, 4), [d.fallback, '', d.hljs, '']);
  assert.match(d.styles[4], /\.doc-paper\{max-width:none!important;margin:0!important/);
  assert.match(d.styles[4], /html,body\{margin:0!important;padding:0!important;background:#fff!important\}/);
  assert.equal(d.bodyClass, null, 'no class attribute for an empty bodyClass');
  assert.equal(d.bodyHtml, '');
});

const buildCases = [
  {
    name: 'title escapes < and & but keeps quotes',
    opts: { title: 'A<b> & "q"' },
    check: (d) => assert.ok(d.text.includes('<title>A&lt;b&gt; &amp; "q"</title>')),
  },
  {
    name: 'body class escapes &, " and <',
    opts: { bodyClass: 'a"b<c&d' },
    check: (d) => {
      assert.ok(d.text.includes('<body class="a&quot;b&lt;c&amp;d">'));
      assert.equal(d.bodyClass, 'a"b<c&d');
    },
  },
  {
    name: 'wrap false keeps exactly the body html',
    opts: { bodyHtml: '<p>一</p><p>二</p>' },
    check: (d) => assert.equal(d.bodyHtml, '<p>一</p><p>二</p>'),
  },
  {
    name: 'wrap true puts one doc-paper around the body',
    opts: { bodyHtml: '<p>一</p>', wrap: true },
    check: (d) => assert.equal(d.bodyHtml, '<div class="doc-paper"><p>一</p></div>'),
  },
  {
    name: 'flat false keeps five styles, the last one empty',
    opts: { flat: false, css: 'p{color:red}', paperCss: '.doc-paper{x:y}' },
    check: (d) => assert.deepEqual(d.styles, [d.fallback, '.doc-paper{x:y}', d.hljs, 'p{color:red}', '']),
  },
  {
    name: 'fields with other names are not read',
    opts: { body: '<p>x</p>', className: 'k', name: 'n' },
    check: (d) => {
      assert.equal(d.bodyHtml, '');
      assert.equal(d.bodyClass, null);
      assert.equal(d.title, '文档');
    },
  },
];

for (const c of buildCases) {
  test(`buildDoc: ${c.name}`, async () => c.check(await shapeOf(c.opts)));
}

test('hljsCss and fallbackCss carry the theme and fallback rules, in the layer below the paper', async () => {
  const d = await shapeOf({});
  assert.ok(d.hljs.startsWith('@layer dt-base{.hljs{color:#24292e;background:transparent}'));
  assert.ok(!d.hljs.includes('\n'), 'the theme is one line');
  assert.match(d.hljs, /\.hljs-deletion\{color:#b31d28;background-color:#ffeef0\}\}$/);
  assert.ok(d.fallback.startsWith('@layer dt-base{body{'), d.fallback.slice(0, 40));
  assert.match(d.fallback, /blockquote\{margin:1\.2em 0;padding:\.2em 1\.1em;border-left:3px solid #1D4ED8/);
});

const LONG = Array.from({ length: 12 }, (_, i) => `.doc-paper .k${i}{color:#123456}`).join('\n');
const SHORT = '.doc-paper{color:red}';

// Each case opens its own page, since the sheet is cached for a page's life.
const paperCases = [
  { name: 'the fetched file when it is long enough', fetch: LONG, sheet: LONG, want: 'fetched' },
  { name: 'the loaded sheet when the fetch fails', fetch: null, sheet: LONG, want: 'sheet' },
  { name: 'the loaded sheet when the fetched text is 200 characters or fewer', fetch: SHORT, sheet: LONG, want: 'sheet' },
  { name: 'the fallback when both are short', fetch: SHORT, sheet: SHORT, want: 'fallback' },
];

for (const c of paperCases) {
  test(`loadPaperCss: ${c.name}, cached afterwards`, async () => {
    const { page: p, context } = await browser.openPage('about:blank');
    let fetches = 0;
    await p.route('**/assets/css/paper.css', (route) => {
      if (route.request().resourceType() === 'stylesheet') {
        return route.fulfill({ status: 200, contentType: 'text/css', body: c.sheet });
      }
      fetches++;
      if (c.fetch === null) return route.fulfill({ status: 404, body: 'no' });
      return route.fulfill({ status: 200, contentType: 'text/css', body: c.fetch });
    });
    await p.goto(browser.base + 'index.html');
    const got = await p.evaluate(async () => {
      const [a, b] = await Promise.all([PdfExport.loadPaperCss(), PdfExport.loadPaperCss()]);
      const c2 = await PdfExport.loadPaperCss();
      return { a, same: a === b && b === c2, fallback: PdfExport.fallbackCss };
    });
    const kind = got.a === c.fetch ? 'fetched'
      : got.a === got.fallback ? 'fallback'
        : got.a !== LONG && /^\.doc-paper \.k0 \{[^]*\.k11 /.test(got.a) ? 'sheet' : 'other';
    assert.equal(kind, c.want);
    assert.ok(got.same, 'every call answers the same text');
    assert.equal(fetches, 1, 'fetched once for the page life');
    await context.close();
  });
}

test('loadOffscreen: hands over the loaded frame, attached and sized', async () => {
  const got = await page.evaluate(async () => {
    const html = PdfExport.buildDoc({ title: 'T', bodyHtml: '<p id="x">内容</p>' });
    const t0 = performance.now();
    const frame = await PdfExport.loadOffscreen(html, 500);
    const out = {
      ms: performance.now() - t0,
      attached: frame.parentNode === document.body,
      text: frame.contentDocument.getElementById('x') && frame.contentDocument.getElementById('x').textContent,
      width: frame.getBoundingClientRect().width,
      left: frame.getBoundingClientRect().left,
    };
    frame.remove();
    return out;
  });
  assert.equal(got.text, '内容', 'the document is loaded, not the blank one before it');
  assert.ok(got.attached);
  assert.equal(got.width, 500);
  assert.equal(got.left, -10000);
  assert.ok(got.ms >= 160 && got.ms < 1500, `handed over after the 160 ms beat (${got.ms} ms)`);
});

test('loadOffscreen: without a load event the frame comes about 2.5 s after it was attached', async () => {
  const ms = await page.evaluate(async () => {
    const real = HTMLIFrameElement.prototype.addEventListener;
    HTMLIFrameElement.prototype.addEventListener = function (type, fn, o) {
      if (type !== 'load') real.call(this, type, fn, o);
    };
    try {
      const t0 = performance.now();
      const frame = await PdfExport.loadOffscreen('<!DOCTYPE html><p>x</p>', 300);
      frame.remove();
      return performance.now() - t0;
    } finally {
      HTMLIFrameElement.prototype.addEventListener = real;
    }
  });
  assert.ok(ms >= 2500 + 160 && ms < 3500, `handed over at ${ms} ms`);
});

// Records the 90 s removal instead of waiting for it, and which window was printed.
async function printWith() {
  return page.evaluate(async () => {
    const calls = [];
    const later = [];
    const realTimeout = window.setTimeout;
    window.setTimeout = (fn, ms) => (ms === 90000 ? later.push(fn) : realTimeout(fn, ms));
    const realWindow = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow');
    Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', {
      configurable: true,
      get() {
        const w = realWindow.get.call(this);
        if (w) w.print = () => calls.push(['print', w.document.body.textContent.trim(), w === window]);
        return w;
      },
    });
    try {
      const before = document.querySelectorAll('iframe').length;
      const result = await PdfExport.printHtml(PdfExport.buildDoc({ title: '报告', bodyHtml: '<p>打印我</p>' }));
      const attached = document.querySelectorAll('iframe').length - before;
      later.forEach((fn) => fn());
      const afterRemoval = document.querySelectorAll('iframe').length - before;
      return { result, calls, attached, afterRemoval, removals: later.length };
    } finally {
      window.setTimeout = realTimeout;
      Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', realWindow);
    }
  });
}

test('printHtml: prints the off-screen frame alone, keeps it 90 s, then removes it', async () => {
  const got = await printWith();
  assert.equal(got.result, true);
  assert.deepEqual(got.calls, [['print', '打印我', false]]);
  assert.equal(got.attached, 1, 'the frame stays attached once print was called');
  assert.equal(got.removals, 1);
  assert.equal(got.afterRemoval, 0);
});
