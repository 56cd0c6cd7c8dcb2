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

// The form a file's bytes are in, and the bad bytes the reading replaced.
const STRAY = [...UTF8_TEXT, 0x0a, 0xff, ...UTF8_TEXT];
const inspectCases = [
  { name: 'UTF-8 with CRLF', file: 'a.md', bytes: [...UTF8_TEXT, 0x0d, 0x0a, 0x61],
    want: { text: '中文\r\na', form: { encoding: 'utf-8', bom: false, eol: 'crlf', mixed: false }, known: true, replaced: [] } },
  { name: 'a UTF-8 mark and CR-only line ends', file: 'a.md', bytes: [0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x62, 0x0d],
    want: { text: 'a\rb\r', form: { encoding: 'utf-8', bom: true, eol: 'cr', mixed: false }, known: true, replaced: [] } },
  { name: 'mixed line ends count the most used one', file: 'a.md', bytes: ascii('a\r\nb\r\nc\nd\re'),
    want: { text: 'a\r\nb\r\nc\nd\re', form: { encoding: 'utf-8', bom: false, eol: 'crlf', mixed: true }, known: true, replaced: [] } },
  { name: 'GBK', file: 'a.md', bytes: [...GBK_TEXT, 0x0a],
    want: { text: '中文\n', form: { encoding: 'gbk', bom: false, eol: 'lf', mixed: false }, known: true, replaced: [] } },
  { name: 'GBK whose byte pairs happen to make some UTF-8', file: 'a.md',
    bytes: [0x23, 0x20, 0xd6, 0xd0, 0xce, 0xc4, 0xb1, 0xca, 0xbc, 0xc7, 0x0a],
    want: { text: '# 中文笔记\n', form: { encoding: 'gbk', bom: false, eol: 'lf', mixed: false }, known: true, replaced: [] } },
  { name: 'GB18030 with a four-byte character', file: 'a.md', bytes: [...GBK_TEXT, 0x94, 0x39, 0xfc, 0x36],
    want: { text: '中文😀', form: { encoding: 'gb18030', bom: false, eol: 'lf', mixed: false }, known: true, replaced: [] } },
  { name: 'UTF-16 LE by its mark', file: 'a.txt', bytes: [0xff, 0xfe, 0x2d, 0x4e, 0x0d, 0x00, 0x0a, 0x00],
    want: { text: '中\r\n', form: { encoding: 'utf-16le', bom: true, eol: 'crlf', mixed: false }, known: true, replaced: [] } },
  { name: 'a page in the charset it declares', file: 'a.html', bytes: [...ascii('<meta charset="gbk">'), ...GBK_TEXT],
    want: { text: '<meta charset="gbk">中文', form: { encoding: 'gbk', bom: false, eol: 'lf', mixed: false }, known: true, replaced: [] } },
  { name: 'Chinese UTF-8 with one stray byte stays UTF-8, the byte named', file: 'a.md', bytes: STRAY,
    want: { text: '中文\n\uFFFD中文', form: { encoding: 'utf-8', bom: false, eol: 'lf', mixed: false }, known: true,
      replaced: [{ line: 2, offset: 7, length: 1, bytes: [0xff] }] } },
  { name: 'UTF-8 whose last character is cut short', file: 'a.md', bytes: [...UTF8_TEXT, 0xe6, 0x96],
    want: { text: '中文\uFFFD', form: { encoding: 'utf-8', bom: false, eol: 'lf', mixed: false }, known: true,
      replaced: [{ line: 1, offset: 6, length: 2, bytes: [0xe6, 0x96] }] } },
  { name: 'a lone surrogate in UTF-16', file: 'a.txt', bytes: [0xfe, 0xff, 0x00, 0x61, 0xd8, 0x00],
    want: { text: 'a\uFFFD', form: { encoding: 'utf-16be', bom: true, eol: 'lf', mixed: false }, known: true,
      replaced: [{ line: 1, offset: 4, length: 2, bytes: [0xd8, 0x00] }] } },
  { name: 'bytes valid in nothing are shown in the reading that loses less', file: 'a.md', bytes: [0x61, 0xff, 0x62],
    want: { text: 'a\uFFFDb', form: { encoding: 'utf-8', bom: false, eol: 'lf', mixed: false }, known: false,
      replaced: [{ line: 1, offset: 1, length: 1, bytes: [0xff] }] } },
  { name: 'GBK with a broken pair is valid in nothing', file: 'a.md', bytes: [...GBK_TEXT, 0xff, ...GBK_TEXT],
    want: { text: '中文\uFFFD中文', form: { encoding: 'gb18030', bom: false, eol: 'lf', mixed: false }, known: false, replaced: [] } },
];

test('what a file holds: its text, the form it is in, and the bytes that were replaced', async () => {
  for (const c of inspectCases) {
    const got = await page.evaluate(({ file, bytes }) =>
      TextReader.inspect(new Uint8Array(bytes), TextReader.isPageName(file)), c);
    assert.deepEqual(got, c.want, c.name);
  }
});

test('reading a file gives the text of its inspection', async () => {
  const got = await page.evaluate((bytes) => TextReader.read(new File([new Uint8Array(bytes)], 'a.md')), STRAY);
  assert.equal(got, '中文\n\uFFFD中文', 'never GB18030 for a UTF-8 file with a stray byte');
});
