// Markdown view, the code editor itself: input methods, one undo step per command, find and replace, highlighting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { openView, setText, typeText, editorState, editorText, caughtUp } from './md-helpers.mjs';

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await openView(browser));
});
after(() => browser.close());

test('an input method composes into the text, and the Enter that confirms it does not continue the list', async () => {
  await setText(page, '- 项目');
  // The browser's own input-method path: composition events around the text, and a keydown of 229 for Enter.
  const ime = await page.context().newCDPSession(page);
  await ime.send('Input.imeSetComposition', { text: 'zh', selectionStart: 2, selectionEnd: 2 });
  await ime.send('Input.imeSetComposition', { text: 'zhong', selectionStart: 5, selectionEnd: 5 });
  await ime.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
  await ime.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
  await ime.send('Input.insertText', { text: '中' });
  await ime.detach();
  await page.waitForFunction(() => document.querySelector('#md-preview li')?.textContent === '项目中');
  assert.deepEqual(await editorState(page), { value: '- 项目中', start: 5, end: 5 });
  // After the composition Enter is the view's own again.
  await page.keyboard.press('Enter');
  assert.equal(await editorText(page), '- 项目中\n- ');
});

test('text put in by the system (insertText) is typing like any other', async () => {
  await setText(page, '# 标题\n\n');
  await page.keyboard.insertText('拼音输入的一句话');
  assert.equal(await editorText(page), '# 标题\n\n拼音输入的一句话');
  await caughtUp(page);
  assert.equal(await page.locator('#md-preview p').textContent(), '拼音输入的一句话');
});

// Each command, after typing right before it, is taken back by one undo and leaves the typing in place.
const TOOLBAR_ACTS = ['bold', 'italic', 'h1', 'h2', 'h3', 'ul', 'ol', 'quote', 'code', 'codeblock', 'link', 'table', 'hr'];
const UNDO_CASES = [
  ...TOOLBAR_ACTS.map((act) => [act, (p) => p.click(`#md-toolbar [data-act="${act}"]`)]),
  ['font size', (p) => p.selectOption('#md-fontsize', '20')],
  ['Ctrl+B', (p) => p.keyboard.press('Control+b')],
  ['Tab', (p) => p.keyboard.press('Tab')],
  ['Enter continuing a list', (p) => p.keyboard.press('Enter')],
];

test('every command is one undo step of its own, and redo brings it back', async () => {
  for (const [name, run] of UNDO_CASES) {
    await setText(page, '- 第一项\n+ ');
    await typeText(page, '第二');
    await run(page);
    const done = await editorText(page);
    assert.notEqual(done, '- 第一项\n+ 第二', `${name} changed the text`);
    await page.keyboard.press('Control+z');
    assert.equal(await editorText(page), '- 第一项\n+ 第二', name);
    await caughtUp(page);
    assert.equal(await page.locator('#md-preview li').last().textContent(), '第二', `${name}: the preview follows the undo`);
    await page.keyboard.press('Control+y');
    assert.equal(await editorText(page), done, `${name} redone`);
  }
});

const panel = (sel) => page.locator(`#md-edit-pane .cm-search ${sel}`);

test('Ctrl+F opens the search panel in Chinese, Ctrl+H opens it at the replace field', async () => {
  await setText(page, '甲乙甲', 0);
  await page.keyboard.press('Control+f');
  await panel('input[name="search"]').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.name), 'search');
  const labels = await page.evaluate(() => {
    const box = document.querySelector('#md-edit-pane .cm-search');
    return {
      fields: [...box.querySelectorAll('input.cm-textfield')].map((f) => [f.placeholder, f.getAttribute('aria-label')]),
      buttons: [...box.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') || b.textContent.trim()),
      boxes: [...box.querySelectorAll('label')].map((l) => l.textContent.trim()),
    };
  });
  assert.deepEqual(labels, {
    fields: [['查找', '查找'], ['替换', '替换']],
    buttons: ['下一个', '上一个', '全部', '替换', '全部替换', '关闭'],
    boxes: ['区分大小写', '正则表达式', '全词匹配'],
  });
  await page.keyboard.press('Escape');
  await panel('').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'md-editor', 'Escape gives the text back the caret');
  await page.keyboard.press('Control+h');
  await panel('input[name="replace"]').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.name), 'replace');
  await page.keyboard.press('Escape');
  await panel('').waitFor({ state: 'detached' });
});

test('find steps through the matches; 全部替换 changes them all and one undo takes it back', async () => {
  const text = '# Apple\n\napple 与 APPLE 与 pineapple\n';
  await setText(page, text, 0);
  await page.keyboard.press('Control+f');
  await page.keyboard.type('apple');
  await page.keyboard.press('Enter');
  const sel = async () => {
    const { value, start, end } = await editorState(page);
    return [start, value.slice(start, end)];
  };
  assert.deepEqual(await sel(), [2, 'Apple'], 'the first match, case ignored by default');
  await panel('input[name="case"]').check();
  await panel('input[name="search"]').press('Enter');
  assert.deepEqual(await sel(), [9, 'apple'], 'with 区分大小写 the next match of the same case');
  await panel('input[name="word"]').check();
  await panel('input[name="replace"]').fill('梨');
  await panel('button[name="replaceAll"]').click();
  assert.equal(await editorText(page), '# Apple\n\n梨 与 APPLE 与 pineapple\n', 'whole words of the same case only');
  await panel('input[name="case"]').uncheck();
  await panel('input[name="word"]').uncheck();
  await panel('button[name="replaceAll"]').click();
  const replaced = '# 梨\n\n梨 与 梨 与 pine梨\n';
  assert.equal(await editorText(page), replaced);
  await caughtUp(page);
  assert.equal(await page.locator('#md-preview h1').textContent(), '梨', 'the preview follows');
  await page.click('#md-edit-pane .cm-content');
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), '# Apple\n\n梨 与 APPLE 与 pineapple\n', 'the second 全部替换 undone in one step');
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), text, 'the first one too');
  await page.keyboard.press('Control+y');
  await page.keyboard.press('Control+y');
  assert.equal(await editorText(page), replaced);
  await panel('button[name="close"]').click();
});

test('a regular expression replaces with its groups', async () => {
  await setText(page, '2024-01-05 与 2025-12-31', 0);
  await page.keyboard.press('Control+h');
  await panel('input[name="re"]').check();
  await panel('input[name="search"]').fill('(\\d+)-(\\d+)-(\\d+)');
  await panel('input[name="replace"]').fill('$1年$2月$3日');
  await panel('button[name="replaceAll"]').click();
  assert.equal(await editorText(page), '2024年01月05日 与 2025年12月31日');
  await panel('input[name="re"]').uncheck();
  await panel('button[name="close"]').click();
});

test('the app keeps its file keys while the editor has the find keys', async () => {
  await setText(page, 'x');
  const shown = () => page.evaluate(() => !!document.querySelector('#md-edit-pane .cm-search'));
  await page.keyboard.press('Control+f');
  assert.equal(await shown(), true);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+n');
  await page.waitForFunction(() => document.activeElement.id === 'doc-title');
  assert.equal(await editorText(page), '# 未命名文档\n\n开始写…\n', 'Ctrl+N in the editor still makes a new document');
});

// Source pieces and the class the editor paints them with.
const HIGHLIGHTS = [
  ['heading', '## 小节', 'dt-hl-heading'],
  ['code span', '`代码`', 'dt-hl-code'],
  ['emphasis', '*斜*', 'dt-hl-emphasis'],
  ['strong', '**粗**', 'dt-hl-strong'],
  ['link', '[链接](https://x.example/)', 'dt-hl-link'],
  ['quote', '> 引文', 'dt-hl-quote'],
  ['list marker', '- 项', 'dt-hl-list'],
];

test('Markdown source is highlighted: headings, emphasis, code, links, quotes and lists', async () => {
  await setText(page, HIGHLIGHTS.map(([, src]) => src).join('\n\n'));
  await page.waitForSelector('#md-editor .dt-hl-list');
  const painted = await page.evaluate((rows) => rows.map(([, , cls]) =>
    [...document.querySelectorAll(`#md-editor .${cls}`)].map((el) => el.textContent).join('')), HIGHLIGHTS);
  HIGHLIGHTS.forEach(([name, src], i) => {
    const words = src.match(/[\u4e00-\u9fa5]+/)[0];
    assert.ok(painted[i].includes(words), `${name}: "${painted[i]}"`);
  });
});

test('the highlight colours come from the palette, so the dark frame changes them', async () => {
  await setText(page, '# 标题');
  const colours = () => page.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--dt-primary)';
    document.body.appendChild(probe);
    const primary = getComputedStyle(probe).color;
    probe.remove();
    const heading = document.querySelector('#md-editor .dt-hl-heading:not(.dt-hl-mark)');
    return { heading: getComputedStyle(heading).color, primary,
      background: getComputedStyle(document.querySelector('#md-edit-pane .cm-editor')).backgroundColor };
  });
  await page.emulateMedia({ colorScheme: 'light' });
  const light = await colours();
  await page.emulateMedia({ colorScheme: 'dark' });
  const dark = await colours();
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(light.heading, light.primary);
  assert.equal(dark.heading, dark.primary);
  assert.notEqual(light.heading, dark.heading);
  assert.notEqual(light.background, dark.background);
});

test('an empty editor shows the hint, which is not text', async () => {
  await setText(page, '');
  assert.equal(await page.locator('#md-editor .cm-placeholder').textContent(),
    '用 Markdown 写点什么…\n也可以把 .md / .html 文件直接拖进窗口。');
  assert.equal(await editorText(page), '');
  await page.keyboard.type('写');
  assert.equal(await page.locator('#md-editor .cm-placeholder').count(), 0);
});

test('a document opened from elsewhere shows its text with an empty undo history', async () => {
  await setText(page, '旧的');
  await page.evaluate(() => MD.loadExternal('外来', '# 外来的文字\n'));
  assert.equal(await editorText(page), '# 外来的文字\n');
  await page.click('#md-edit-pane .cm-content');
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), '# 外来的文字\n', 'nothing of the document before comes back');
  assert.equal(await page.locator('#md-preview h1').textContent(), '外来的文字');
  assert.equal(await page.locator('#doc-items li.active').textContent(), '外来');
});

// A page whose clock moves only where the code under test works: when the preview renders (`render` ms), and when the
// editor puts its caret into the page after drawing a key, where the browser lays out what changed (`draw` ms). `key`
// types a character at the costs given, which hold until the next key, and tells how the preview stands when the
// keystroke's task ends.
async function openTimedView() {
  const { page: timed } = await openView(browser);
  await timed.evaluate(() => {
    let clock = 0;
    performance.now = () => clock;
    window.costs = { render: 1, draw: 0 };
    const renderParts = MdEngine.renderParts;
    MdEngine.renderParts = (...args) => {
      clock += window.costs.render;
      return renderParts(...args);
    };
    for (const name of ['collapse', 'setBaseAndExtent', 'addRange']) {
      const put = Selection.prototype[name];
      Selection.prototype[name] = function (...args) {
        clock += window.costs.draw;
        return put.apply(this, args);
      };
    }
    MD.loadExternal('计时', '起');
    CM.EditorView.findFromDOM(document.getElementById('md-editor')).dispatch({ selection: { anchor: 1 } });
  });
  const key = (ch, costs) => timed.evaluate(([c, given]) => {
    const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
    view.focus();
    window.costs = { render: 1, draw: 0, ...given };
    view.dispatch(view.state.replaceSelection(c), { userEvent: 'input.type' });
    const paper = document.getElementById('md-preview');
    return { shown: paper.textContent.includes(c), behind: paper.hasAttribute('aria-busy') };
  }, [ch, costs]);
  return { timed, key };
}

const AT_ONCE = { shown: true, behind: false };
const AFTER_PAINT = { shown: false, behind: true };

// Types each step's key, checks how the preview stands after its task, and that the preview catches up.
async function typeSteps({ timed, key }, steps) {
  let text = '起';
  for (const [i, [costs, expected, why]] of steps.entries()) {
    const ch = String.fromCharCode(0x4e00 + i);
    assert.deepEqual(await key(ch, costs), expected, `key ${i}: ${why}`);
    text += ch;
    await caughtUp(timed);
    assert.equal(await timed.locator('#md-preview p').textContent(), text);
  }
  await timed.close();
}

test('a cheap follow-up shows the key in the preview before the editor draws it; a costly one follows the paint', async () => {
  const render = (ms) => ({ render: ms });
  // [what the key's follow-up costs, how the preview stands when the keystroke's task ends]
  await typeSteps(await openTimedView(), [
    [render(1), AFTER_PAINT, 'a document just shown has no cost to go by'],
    [render(1), AT_ONCE, 'cheap'],
    [render(40), AT_ONCE, 'the costly one is not known before it runs'],
    [render(1), AT_ONCE, 'one costly follow-up among cheap ones'],
    [render(40), AT_ONCE, 'still cheap by the middle of the last three'],
    [render(40), AFTER_PAINT, 'two of the last three costly'],
    [render(1), AFTER_PAINT, 'all of the last three costly'],
    [render(1), AFTER_PAINT, 'still two of the last three costly'],
    [render(1), AT_ONCE, 'cheap again'],
  ]);
});

test('a keystroke whose preview made its drawing costly sends the next ones after the paint; tries come back later',
  async () => {
    const run = (n, draw, expected, why) => Array.from({ length: n }, () => [{ draw }, expected, why]);
    // [how many keys, what the drawing after the follow-up costs (ms), how the preview stands]
    await typeSteps(await openTimedView(), [
      ...run(1, 0, AFTER_PAINT, 'a document just shown has no cost to go by'),
      ...run(1, 30, AT_ONCE, 'a costly drawing is not known before it happens'),
      ...run(7, 0, AFTER_PAINT, 'the keys after a costly drawing'),
      ...run(1, 30, AT_ONCE, 'the eighth tries again, and finds the drawing still costly'),
      ...run(15, 0, AFTER_PAINT, 'the next try waits twice as long'),
      ...run(1, 0, AT_ONCE, 'the sixteenth tries again, and finds the drawing cheap'),
      ...run(2, 0, AT_ONCE, 'the preview comes along at once again'),
    ]);
  });

test('a keystroke leaves the preview\'s line anchors to its next read: a caret move in the same task finds them painted',
  async () => {
    await setText(page, '# 一\n\n段\n\n# 二');
    // Cheap follow-ups before, so the next one runs before the editor draws.
    await typeText(page, '甲乙');
    await caughtUp(page);
    const lines = await page.evaluate(() => {
      const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
      const read = () => [...document.getElementById('md-preview').children].map((el) => el.getAttribute('data-line'));
      view.dispatch({ changes: { from: 0, insert: '新段\n\n' }, userEvent: 'input.type' });
      const owed = read();
      view.dispatch({ selection: { anchor: 0 } });
      return { owed, read: read() };
    });
    assert.deepEqual(lines.owed, [null, '0', '2', '4'], 'the keystroke itself leaves the anchors as they were');
    assert.deepEqual(lines.read, ['0', '2', '4', '6']);
    await caughtUp(page);
    assert.equal(await page.locator('#md-preview p').first().textContent(), '新段');
  });

test('the editor tells where its text changed since it was last read, until a text is set afresh', async () => {
  const got = await page.evaluate(() => {
    const editor = CodeEditor.create(document.body.appendChild(document.createElement('div')), { language: 'markdown' });
    const view = CM.EditorView.findFromDOM(editor.dom);
    const steps = [];
    const step = (name, ...specs) => {
      specs.forEach((spec) => view.dispatch(spec));
      const { text, edit } = editor.readText();
      steps.push([name, text, edit && { before: edit.before, from: edit.from, tail: edit.tail }]);
    };
    editor.setText('甲乙丙丁戊己庚');
    step('first read');
    step('one insertion', { changes: { from: 2, insert: 'x' } });
    step('nothing since');
    step('two edits apart', { changes: { from: 1, to: 2 } }, { changes: { from: 5, insert: 'yz' } });
    step('two changes in one', { changes: [{ from: 0, insert: '<' }, { from: 9, insert: '>' }] });
    editor.setText('新');
    step('after a text set afresh', { changes: { from: 1, insert: '字' } });
    editor.dom.parentNode.remove();
    return steps;
  });
  assert.deepEqual(got, [
    ['first read', '甲乙丙丁戊己庚', null],
    ['one insertion', '甲乙x丙丁戊己庚', { before: '甲乙丙丁戊己庚', from: 2, tail: 5 }],
    ['nothing since', '甲乙x丙丁戊己庚', { before: '甲乙x丙丁戊己庚', from: 8, tail: 0 }],
    ['two edits apart', '甲x丙丁戊yz己庚', { before: '甲乙x丙丁戊己庚', from: 1, tail: 2 }],
    ['two changes in one', '<甲x丙丁戊yz己庚>', { before: '甲x丙丁戊yz己庚', from: 0, tail: 0 }],
    ['after a text set afresh', '新字', null],
  ]);
});
