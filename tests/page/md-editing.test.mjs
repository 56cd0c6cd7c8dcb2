// Markdown view, editing surface: Enter continuation, line prefixes, wraps, Tab, shortcuts, font size, undo.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { openView, setText, editorState, caughtUp } from './md-helpers.mjs';

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await openView(browser));
});
after(() => browser.close());

// `‸` marks the caret, `«` and `»` a selection, in both the text before and the text wanted after.
function parseMarked(marked) {
  const caret = marked.indexOf('‸');
  if (caret >= 0) return { value: marked.replace('‸', ''), start: caret, end: caret };
  const s = marked.indexOf('«');
  const e = marked.indexOf('»') - 1;
  return { value: marked.replace('«', '').replace('»', ''), start: s, end: e };
}

async function start(marked) {
  const { value, start: s, end: e } = parseMarked(marked);
  await setText(page, value, s, e);
}

async function expectMarked(want, label) {
  assert.deepEqual(await editorState(page), parseMarked(want), label);
}

const enterCases = [
  ['bullet item', '- foo‸', '- foo\n- ‸'],
  ['number after 9', '9. x‸', '9. x\n10. ‸'],
  ['number with a parenthesis', '3) x‸', '3) x\n4) ‸'],
  ['leading zeros dropped', '007. x‸', '007. x\n8. ‸'],
  ['ticked task stays ticked', '- [x] done‸', '- [x] done\n- [x] ‸'],
  ['spaces after the box as written', '* [ ]  two spaces‸', '* [ ]  two spaces\n* [ ]  ‸'],
  ['empty item ends the list', 'a\n- ‸\nb', 'a\n‸\nb'],
  ['empty task item ends the list', '- [ ] ‸', '‸'],
  ['item inside a quote', '> - item‸', '> - item\n> - ‸'],
  ['empty item inside a quote empties the line', '> - ‸', '‸'],
  ['quote with text', '> text‸', '> text\n> ‸'],
  ['nested quote as written', '> > deep‸', '> > deep\n> > ‸'],
  ['bare quote mark ends the quote', '>‸', '>\n‸'],
  ['empty quote line ends the quote', '> ‸', '> \n‸'],
  ['indented item is not continued', '  - nested‸', '  - nested\n‸'],
  ['no space after the marker', '-foo‸', '-foo\n‸'],
  ['a decimal is not an item', '1.5 apples‸', '1.5 apples\n‸'],
  ['caret inside the line', '- f‸oo', '- f\n‸oo'],
  ['a selection is replaced as usual', '- «foo»', '- \n‸'],
  ['item in the middle of a text', 'a\n- foo‸\nb', 'a\n- foo\n- ‸\nb'],
];

test('Enter continues lists, task items and quotes by real key presses', async () => {
  for (const [name, before, after] of enterCases) {
    await start(before);
    await page.keyboard.press('Enter');
    await expectMarked(after, name);
  }
});

test('Enter on an empty line after ending a list, and Shift+Enter, are ordinary line breaks', async () => {
  await start('- ‸');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await expectMarked('\n‸');
  await start('- foo‸');
  await page.keyboard.press('Shift+Enter');
  await expectMarked('- foo\n‸');
});

test('program edits reach the preview and the editor can undo them', async () => {
  await start('- foo‸');
  await page.keyboard.press('Enter');
  await page.keyboard.type('b');
  await caughtUp(page);
  assert.deepEqual(await page.locator('#md-preview li').allTextContents(), ['foo', 'b']);
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  assert.equal((await editorState(page)).value, '- foo');
  await caughtUp(page);
  assert.deepEqual(await page.locator('#md-preview li').allTextContents(), ['foo']);
  await start('«w»');
  await page.click('#md-toolbar [data-act="bold"]');
  await page.keyboard.press('Control+z');
  assert.equal((await editorState(page)).value, 'w');
});

const toolbarCases = [
  ['bold with nothing selected', 'bold', 'x‸', 'x**«加粗文字»**'],
  ['bold keeps the selection', 'bold', 'a«abc»b', 'a**«abc»**b'],
  ['italic', 'italic', '‸', '*«斜体文字»*'],
  ['inline code', 'code', '«v»', '`«v»`'],
  ['link', 'link', '‸', '[«链接文字»](https://)'],
  ['rule before the selection', 'hr', '«x»', '---\n\n«x»'],
  ['rule at the caret stands apart from the line above', 'hr', 'a‸', 'a\n\n---\n\n‸'],
  ['rule on a new line under text', 'hr', 'a\n‸b', 'a\n\n---\n\n‸b'],
  ['rule after a blank line', 'hr', 'a\n\n‸', 'a\n\n---\n\n‸'],
  ['rule before a line break adds one more below', 'hr', 'a‸\nb', 'a\n\n---\n\n‸b'],
  ['rule before a blank line adds none below', 'hr', 'a‸\n\nb', 'a\n\n---\n\n‸b'],
  ['rule between blank lines adds no line break', 'hr', 'a\n\n‸\n\nb', 'a\n\n---\n\n‸b'],
  ['code block marked js', 'codeblock', '‸', '\n```js\n«// 代码»\n```\n'],
  ['table', 'table', '‸', '\n| 列1 | 列2 | 列3 |\n| --- | --- | --- |\n|  |  |  |\n‸'],
  ['numbering replaces markers', 'ol', '«a\n- b\n3. c»', '1. a\n2. b\n3. c‸'],
  ['heading replaces a bullet', 'h2', '- it‸em', '## item‸'],
  ['heading keeps indentation', 'h1', '  - ‸x', '#   x‸'],
  ['no toggling', 'h1', '# t‸', '# # t‸'],
  ['a selection ending at a line start takes that line', 'quote', '«a\n»b\nc', '> a\n> b‸\nc'],
  ['empty line gets the prefix', 'ul', 'a\n‸', 'a\n- ‸'],
  ['h3 on the caret line only', 'h3', 'a\nb‸\nc', 'a\n### b‸\nc'],
];

test('toolbar actions wrap the selection or prefix its lines', async () => {
  for (const [name, act, before, after] of toolbarCases) {
    await start(before);
    await page.click(`#md-toolbar [data-act="${act}"]`);
    await expectMarked(after, name);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'md-editor', name);
  }
  await start('‸');
  await page.click('#md-toolbar [data-act="bold"] b');
  await expectMarked('**«加粗文字»**', 'a click on the button text runs its action');
});

test('the rule button leaves the paragraph above it a paragraph, in one undo step', async () => {
  await start('第一段‸\n第二段');
  await page.click('#md-toolbar [data-act="hr"]');
  await page.waitForFunction(() => document.querySelector('#md-preview hr'));
  assert.deepEqual(await page.$$eval('#md-preview > *', (els) => els.map((e) => [e.tagName, e.textContent])),
    [['P', '第一段'], ['HR', ''], ['P', '第二段']]);
  await page.keyboard.press('Control+z');
  await expectMarked('第一段‸\n第二段');
});

test('Tab and Shift+Tab replace the selection with two spaces', async () => {
  await start('«a\nb\nc»');
  await page.keyboard.press('Tab');
  await expectMarked('  ‸');
  await page.keyboard.press('Shift+Tab');
  await expectMarked('    ‸');
});

test('shortcuts: Ctrl+B, Ctrl+I, Ctrl+K and Ctrl+E', async () => {
  const cases = [
    ['Control+b', '«w»', '**«w»**'],
    ['Control+B', '«w»', '**«w»**'],
    ['Control+i', '‸', '*«斜体文字»*'],
    ['Meta+k', '«site»', '[«site»](https://)'],
  ];
  for (const [keys, before, after] of cases) {
    await start(before);
    await page.keyboard.press(keys);
    await expectMarked(after, keys);
  }
  await start('«w»');
  await page.keyboard.press('Control+Shift+B');
  await expectMarked('«w»', 'Shift turns a shortcut off');
  const mode = () => page.evaluate(() => document.getElementById('md-split').className);
  await page.keyboard.press('Control+e');
  assert.equal(await mode(), 'md-split mode-edit');
  await page.keyboard.press('Control+e');
  assert.equal(await mode(), 'md-split');
});

test('the font size list works as an action and goes back to 字号', async () => {
  await start('«大字»');
  await page.selectOption('#md-fontsize', '24');
  await expectMarked('<span style="font-size:24px">«大字»</span>');
  assert.equal(await page.inputValue('#md-fontsize'), '');
  await caughtUp(page);
  assert.equal(await page.locator('#md-preview span[style="font-size:24px"]').textContent(), '大字');
  await start('‸');
  await page.selectOption('#md-fontsize', '16');
  await expectMarked('<span style="font-size:16px">«文字»</span>');
  await page.selectOption('#md-fontsize', '');
  await expectMarked('<span style="font-size:16px">«文字»</span>', 'the empty entry does nothing');
});

test('Enter and Tab that confirm an input method composition are left to the input method', async () => {
  await start('- foo‸');
  const handled = await page.evaluate(() => ['Enter', 'Tab'].map((key) => {
    const e = new KeyboardEvent('keydown', { key, isComposing: true, bubbles: true, cancelable: true });
    document.getElementById('md-editor').dispatchEvent(e);
    return e.defaultPrevented;
  }));
  assert.deepEqual(handled, [false, false]);
  await expectMarked('- foo‸');
});
