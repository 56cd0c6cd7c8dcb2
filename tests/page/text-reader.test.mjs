// Text decoding alone: which charset a file's bytes are read in, on a blank page holding only the reader.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openModule(['assets/js/text-reader.js']));
});
after(() => browser.close());

const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
const GBK_TEXT = [0xd6, 0xd0, 0xce, 0xc4]; // 中文
const UTF8_TEXT = [...new TextEncoder().encode('中文')];

const cases = [
  { name: 'a page declaring a charset the browser does not know falls back to UTF-8',
    file: 'a.html', bytes: [...ascii('<meta charset="no-such-set"><p>'), ...UTF8_TEXT], want: '<meta charset="no-such-set"><p>中文' },
  { name: 'a Markdown file is not read in the charset its text happens to declare',
    file: 'a.md', bytes: [...ascii('<meta charset="gbk">'), ...UTF8_TEXT], want: '<meta charset="gbk">中文' },
  { name: 'a declaration past the first kilobyte is not looked for',
    file: 'a.html', bytes: [...ascii(' '.repeat(1024) + '<meta charset="utf-8">'), ...GBK_TEXT], want: ' '.repeat(1024) + '<meta charset="utf-8">中文' },
  { name: 'a byte-order mark wins over a declared charset',
    file: 'a.htm', bytes: [0xef, 0xbb, 0xbf, ...ascii('<meta charset="gbk">'), ...UTF8_TEXT], want: '<meta charset="gbk">中文' },
  { name: 'big-endian UTF-16 by its mark', file: 'a.txt', bytes: [0xfe, 0xff, 0x4e, 0x2d, 0x65, 0x87], want: '中文' },
];

test('the charset of a file: mark, declaration of a page, UTF-8, then GB18030', async () => {
  for (const c of cases) {
    const got = await page.evaluate(({ file, bytes }) =>
      TextReader.read(new File([new Uint8Array(bytes)], file)), c);
    assert.equal(got, c.want, c.name);
  }
});
