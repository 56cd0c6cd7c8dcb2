// The page inliner on its own in a blank page: the fixture page and its folder become one inert page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

// The inliner with what it reads: the cleaner, the text decoder of the save module and the white-space helpers.
const MODULES = ['vendor/purify.min.js', 'assets/js/clean.js', 'assets/js/text-reader.js', 'assets/js/html-text.js',
  'assets/js/page-import.js'];
const FILES = ['page.html', 'css/site.css', 'css/extra.css', 'img/sub/logo.png', 'img/a b.png'];

let browser, page, errors;
before(async () => {
  browser = await startBrowser();
  ({ page, errors } = await browser.openModule(MODULES));
});
after(() => browser.close());

test('the inliner loads alone in a blank page', async () => {
  assert.deepEqual(errors, []);
  assert.equal(await page.evaluate(() => typeof PageImport.inlinePage), 'function');
});

test('inlinePage moves sheets and images in, reports the missing ones and keeps nothing active', async () => {
  const got = await page.evaluate(async (paths) => {
    const assets = new Map();
    let html = '';
    for (const path of paths) {
      const blob = await (await fetch('/fixtures/import/' + encodeURI(path))).blob();
      const name = path.split('/').pop();
      if (name === 'page.html') html = await blob.text();
      else assets.set(name.toLowerCase(), new File([blob], name, { type: blob.type }));
    }
    const result = await PageImport.inlinePage(html, assets);
    const doc = new DOMParser().parseFromString(result.html, 'text/html');
    return {
      missing: result.missing,
      bodyClass: result.bodyClass,
      images: [...doc.images].map((i) => i.getAttribute('src').slice(0, 22)),
      placeholder: doc.querySelector('img[data-qorn-missing]').getAttribute('data-qorn-missing'),
      active: doc.querySelectorAll('script, iframe, base, [onclick], [onload]').length,
      sheets: [result.css.includes('.lead { color: rgb(1, 2, 3) }'), /@import url\("extra\.css"\)/.test(result.css)],
      message: PageImport.missingMessage(result.missing).split('\n\n')[1].split('\n'),
    };
  }, FILES);
  assert.deepEqual(got.missing, ['https://cdn.example.invalid/remote.css', 'img/gone.png', 'media/poster.jpg']);
  assert.deepEqual(got.message, got.missing);
  assert.equal(got.bodyClass, 'doc dark');
  assert.deepEqual(got.images, ['data:image/png;base64,', 'data:image/png;base64,', 'data:image/svg+xml;cha',
    'https://example.invali']);
  assert.equal(got.placeholder, 'img/gone.png');
  assert.equal(got.active, 0);
  assert.deepEqual(got.sheets, [true, true]);
});
