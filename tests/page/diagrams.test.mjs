// Diagrams in Markdown: the preview, errors, hostile sources, loading on need, redrawing, the offline file and the stage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser } from './harness.mjs';
import { openView, setText, readDownload, printDocument, openOffline } from './md-helpers.mjs';

let browser;
const dir = mkdtempSync(join(tmpdir(), 'diagrams-'));

const FLOW = '```mermaid\nflowchart TD\n  A[开始] --> B{检查库存}\n  B -->|有货| C[发货]\n  B -->|缺货| D[补货]\n```\n';
const BROKEN = '```mermaid\nflowchart LR\n  A[ --> \n```\n';
const DOC = `# 流程\n\n${FLOW}\n中间的段落。\n\n${BROKEN}\n最后一段。\n`;

before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Loops because a diagram arrives when mermaid answers, after the rendering that placed its source.
async function settled(page, root = '#md-preview') {
  for (;;) {
    const left = await page.evaluate((sel) => document.querySelectorAll(sel + ' pre[data-lang="mermaid"]').length, root);
    if (left === 0) return;
  }
}

function boxes(page) {
  return page.evaluate(() => [...document.querySelectorAll('#md-preview .mermaid-diagram')].map((box) => {
    const error = box.querySelector('p');
    return {
      line: box.getAttribute('data-line'),
      labels: [...box.querySelectorAll('svg text')].map((t) => t.textContent).filter(Boolean).sort(),
      source: box.querySelector('pre') ? box.querySelector('pre').textContent : null,
      error: error ? error.textContent.split('\n')[0] : null,
      color: error ? getComputedStyle(error).color : null,
    };
  }));
}

const PREVIEW_CASES = [
  {
    name: 'a flowchart with Chinese labels becomes an SVG that shows them',
    src: '# 流程\n\n' + FLOW,
    want: [{ line: '2', labels: ['发货', '开始', '有货', '检查库存', '缺货', '补货'], source: null, error: null, color: null }],
    text: '流程',
  },
  {
    name: 'a syntax error shows the message in red under the source, and the rest renders',
    src: DOC,
    want: [
      { line: '2', labels: ['发货', '开始', '有货', '检查库存', '缺货', '补货'], source: null, error: null, color: null },
      { line: '11', labels: [], source: 'flowchart LR\n  A[ --> \n', error: '图表有误：Parse error on line 4:', color: 'rgb(204, 0, 0)' },
    ],
    text: '最后一段。',
  },
];
for (const c of PREVIEW_CASES) {
  test(`preview: ${c.name}`, async () => {
    const { page, errors } = await openView(browser);
    await setText(page, c.src);
    await settled(page);
    assert.deepEqual(await boxes(page), c.want);
    assert.match(await page.evaluate(() => document.getElementById('md-preview').textContent), new RegExp(c.text));
    assert.deepEqual(errors, []);
  });
}

test('the preview with a diagram and an error, as the user sees it', async () => {
  const { page } = await openView(browser);
  await setText(page, DOC);
  await settled(page);
  await page.locator('#md-preview').screenshot({ path: join(dir, 'preview.png') });
  const shape = await page.evaluate(() => {
    const svg = document.querySelector('#md-preview .mermaid-diagram svg').getBoundingClientRect();
    return { wide: svg.width > 100, tall: svg.height > 100 };
  });
  assert.deepEqual(shape, { wide: true, tall: true });
});

// Each source tries to run code: a click callback, a script address on a node, markup in a label.
const HOSTILE = [
  { name: 'a click callback', src: 'flowchart LR\n  A[点我] --> B\n  click A pwn "提示"\n' },
  { name: 'a javascript: link', src: 'flowchart LR\n  A[链接] --> B\n  click A "javascript:window.__ran=1"\n' },
  { name: 'a script in a label', src: 'flowchart LR\n  A["<script>window.__ran=1</script>标签"] --> B\n' },
  { name: 'an image with onerror in a label', src: 'flowchart LR\n  A["<img src=x onerror=window.__ran=1>图"] --> B\n' },
  { name: 'an init directive asking for a remote sheet',
    src: '%%{init: {"themeCSS": "@import url(http://127.0.0.2/x.css); .node{fill:url(http://127.0.0.2/y.png)}"}}%%\n' +
      'flowchart LR\n  A --> B\n' },
  { name: 'a font family that smuggles in a remote sheet',
    src: '%%{init: {"fontFamily": "a;} @import url(http://127.0.0.2/f.css); b{", "themeVariables": ' +
      '{"fontFamily": "c;} @font-face{font-family:d;src:url(http://127.0.0.2/d.woff2)} e{"}}}%%\nflowchart LR\n  A --> B\n' },
];
for (const c of HOSTILE) {
  test(`nothing in a diagram runs or loads: ${c.name}`, async () => {
    const { page, context } = await openView(browser);
    const asked = [];
    await context.route('http://127.0.0.2/**', (route) => {
      asked.push(route.request().url());
      return route.abort();
    });
    await page.evaluate(() => {
      window.pwn = () => {
        window.__ran = 1;
      };
    });
    await setText(page, '```mermaid\n' + c.src + '```\n');
    await settled(page);
    const svg = page.locator('#md-preview .mermaid-diagram svg');
    await svg.waitFor();
    for (const node of await svg.locator('g.node, a').all()) await node.click({ force: true });
    const found = await page.evaluate(() => {
      const box = document.querySelector('#md-preview .mermaid-diagram');
      const attrs = [...box.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => `${a.name}=${a.value}`));
      return {
        ran: window.__ran === 1,
        script: box.querySelectorAll('script, img, foreignObject').length,
        active: attrs.filter((a) => /^on|javascript:/i.test(a)),
        remote: (box.innerHTML.match(/@import|url\(\s*['"]?http/gi) || []).length,
      };
    });
    assert.deepEqual(found, { ran: false, script: 0, active: [], remote: 0 });
    assert.deepEqual(asked, []);
  });
}

test('mermaid is loaded only once a document holds a diagram', async () => {
  const { page } = await openView(browser);
  const loaded = () => page.evaluate(() => ({
    global: typeof window.mermaid !== 'undefined',
    scripts: [...document.scripts].filter((s) => /mermaid/.test(s.src)).length,
  }));
  await setText(page, '# 无图\n\n```js\nlet a = 1;\n```\n\n正文 mermaid 一词。\n');
  await page.waitForSelector('#md-preview pre[data-lang="js"]');
  assert.deepEqual(await loaded(), { global: false, scripts: 0 });
  await setText(page, FLOW);
  await settled(page);
  assert.deepEqual(await loaded(), { global: true, scripts: 1 });
});

// Counts the library's drawings from the moment it is wrapped.
function countCalls(page) {
  return page.evaluate(() => {
    window.__calls = 0;
    const render = window.mermaid.render;
    window.mermaid.render = function (...args) {
      window.__calls++;
      return render.apply(this, args);
    };
  });
}

const KEEP_CASES = [
  { name: 'typing in a paragraph after it', edit: (s) => s.replace('中间的段落。', '中间的段落，又多了几个字。') },
  { name: 'typing in a heading before it', edit: (s) => s.replace('# 流程', '# 流程图说明') },
  { name: 'a document emptied and written again', edit: (s) => s, empty: true },
];
for (const c of KEEP_CASES) {
  test(`a diagram is not drawn again: ${c.name}`, async () => {
    const { page } = await openView(browser);
    const src = `# 流程\n\n${FLOW}\n中间的段落。\n`;
    await setText(page, src);
    await settled(page);
    await countCalls(page);
    if (c.empty) {
      await setText(page, '');
      await page.waitForFunction(() => !document.querySelector('#md-preview .mermaid-diagram'));
    }
    await setText(page, c.edit(src));
    // A source drawn before is put back in the same rendering, with no mermaid block left waiting.
    const now = await page.evaluate(() => ({
      waiting: document.querySelectorAll('#md-preview pre[data-lang="mermaid"]').length,
      svgs: document.querySelectorAll('#md-preview .mermaid-diagram svg').length,
      calls: window.__calls,
    }));
    assert.deepEqual(now, { waiting: 0, svgs: 1, calls: 0 });
    await setText(page, c.edit(src).replace('[发货]', '[立即发货]'));
    await settled(page);
    assert.equal(await page.evaluate(() => window.__calls), 1);
  });
}

test('the exported HTML file shows the diagram as inline SVG with the network blocked', async () => {
  const { page } = await openView(browser);
  await setText(page, DOC);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export-html')]);
  const file = join(dir, 'diagram.html');
  const html = await readDownload(download);
  writeFileSync(file, html);
  assert.doesNotMatch(html, /<script/i);

  const { context, reader, asked } = await openOffline(browser, file);
  const shown = await reader.evaluate(() => {
    const svg = document.querySelector('.mermaid-diagram svg');
    const r = svg.getBoundingClientRect();
    return {
      labels: [...svg.querySelectorAll('text')].map((t) => t.textContent).filter(Boolean).sort(),
      drawn: r.width > 100 && r.height > 100,
      error: document.querySelectorAll('.mermaid-diagram p')[0].textContent.startsWith('图表有误：'),
    };
  });
  assert.deepEqual(shown, { labels: ['发货', '开始', '有货', '检查库存', '缺货', '补货'], drawn: true, error: true });
  assert.deepEqual(asked, []);
  await context.close();
});

// Paragraphs before the diagram bring its natural place across the end of the first page (checked below).
const TALL = '```mermaid\nflowchart TD\n  A[一] --> B[二] --> C[三] --> D[四] --> E[五] --> F[六]\n```\n';
const STAGE_DOC = Array.from({ length: 24 }, (_, i) => `第 ${i + 1} 段正文。`).join('\n\n') + '\n\n' + TALL + '\n结尾。\n';

test('the export stage keeps the diagram whole on one page, and both PDFs draw it', async () => {
  const { page } = await openView(browser);
  await setText(page, STAGE_DOC);
  await page.click('#btn-print-pdf');
  await page.waitForFunction(() => document.querySelectorAll('.pdf-page').length > 1);
  const got = await page.evaluate(() => {
    const contentH = (297 - 2 * 18) * 96 / 25.4;
    const measured = document.querySelector('.pdf-measure .mermaid-diagram');
    const paper = document.querySelector('.pdf-measure .doc-paper').getBoundingClientRect().top;
    const r = measured.getBoundingClientRect();
    const pages = [...document.querySelectorAll('.pdf-page')].filter((p) => p.querySelector('.mermaid-diagram svg'))
      .flatMap((p) => {
        const body = p.querySelector('.pdf-page-body').getBoundingClientRect();
        const svg = p.querySelector('.mermaid-diagram svg').getBoundingClientRect();
        // A page's window of the document may hold the diagram below its visible end.
        if (Math.min(svg.bottom, body.bottom) - Math.max(svg.top, body.top) <= 1) return [];
        return [svg.top >= body.top - 1 && svg.bottom <= body.bottom + 1 ? 'whole' : 'cut'];
      });
    return {
      acrossFirstPageEnd: r.top - paper < contentH && r.bottom - paper > contentH,
      firstPageEndsAbove: parseFloat(document.querySelector('.pdf-page-body').style.height) <= r.top - paper + 1,
      pages,
    };
  });
  assert.deepEqual(got, { acrossFirstPageEnd: true, firstPageEndsAbove: true, pages: ['whole'] });

  const print = await printDocument(page);
  // Each page prints its window of the document, so the page before may carry the diagram out of sight too.
  assert.match(print, /<svg[^>]*aria-roledescription="flowchart/);
  assert.match(print, />五</);

  // The image PDF: the diagram's page is drawn with ink over the diagram's whole height, not just the text below it.
  const svgPage = await page.evaluate(() => {
    const p = [...document.querySelectorAll('.pdf-page')].find((el) => {
      const svg = el.querySelector('.mermaid-diagram svg').getBoundingClientRect();
      const body = el.querySelector('.pdf-page-body').getBoundingClientRect();
      return svg.top >= body.top - 1 && svg.bottom <= body.bottom + 1;
    });
    return { index: Number(p.dataset.page) - 1, share: p.querySelector('.mermaid-diagram svg').getBoundingClientRect().height /
      p.getBoundingClientRect().height };
  });
  await page.evaluate(() => {
    window.__inked = [];
    const draw = window.html2canvas;
    window.html2canvas = (el, opts) => draw(el, opts).then((canvas) => {
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      const rows = [];
      for (let y = 0; y < canvas.height; y++) {
        for (let x = 0; x < canvas.width; x++) {
          const i = 4 * (y * canvas.width + x);
          if (data[i] < 128 && data[i + 1] < 128 && data[i + 2] < 128) {
            rows.push(y);
            break;
          }
        }
      }
      window.__inked.push(rows.filter((y) => y > canvas.height * 0.08 && y < canvas.height * 0.92).length / canvas.height);
      return canvas;
    });
  });
  await page.check('input[name="ex-mode"][value="raster"]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#ex-go')]);
  assert.match(download.suggestedFilename(), /\.pdf$/);
  const inked = await page.evaluate(() => window.__inked);
  assert.ok(inked[svgPage.index] > svgPage.share * 0.5, `inked ${inked[svgPage.index]} of the page, diagram ${svgPage.share}`);
});
