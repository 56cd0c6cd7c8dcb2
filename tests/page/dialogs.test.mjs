// In-page dialogs: answers by key and pointer, prompt focus, stacking and the look of the buttons.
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

// Starts a dialog in the page and keeps its promise for `answer()`.
function openDialog(call) {
  return page.evaluate((src) => {
    window.__answer = (0, eval)(src);
  }, call);
}
const answer = () => page.evaluate(() => window.__answer);
const overlays = () => page.locator('.ui-overlay').count();

const cases = [
  { name: 'alert confirmed by Enter', call: 'UI.alert("好了")', act: ['key', 'Enter'], want: true },
  { name: 'alert dismissed by Escape', call: 'UI.alert("好了")', act: ['key', 'Escape'], want: false },
  { name: 'alert confirmed by its one button', call: 'UI.alert("好了")', act: ['click', '知道了'], want: true },
  { name: 'confirm cancelled by the button', call: 'UI.confirm("删?")', act: ['click', '取消'], want: false },
  { name: 'confirm cancelled by a press beside the box', call: 'UI.confirm("删?")', act: ['beside'], want: false },
  { name: 'confirm: Enter confirms with the focus on 取消', call: 'UI.confirm("删?", {danger: true, okText: "删除"})', act: ['tabEnter'], want: true },
  { name: 'prompt answered with blanks only', call: 'UI.prompt("名字", "")', act: ['type', '   ', 'Enter'], want: null },
  { name: 'prompt: typing replaces the selected default', call: 'UI.prompt("链接", "https://")', act: ['type', 'a.example ', 'Enter'], want: 'a.example' },
  { name: 'prompt cancelled by Escape', call: 'UI.prompt("链接", "https://")', act: ['key', 'Escape'], want: null },
  { name: 'prompt confirmed keeps the default', call: 'UI.prompt("链接", "  https://x  ")', act: ['click', '确定'], want: 'https://x' },
];

for (const c of cases) {
  test(c.name, async () => {
    await openDialog(c.call);
    assert.equal(await overlays(), 1);
    const [kind, arg, arg2] = c.act;
    if (kind === 'key') await page.keyboard.press(arg);
    if (kind === 'click') await page.getByRole('button', { name: arg, exact: true }).click();
    if (kind === 'beside') await page.mouse.click(10, 10);
    if (kind === 'tabEnter') {
      await page.getByRole('button', { name: '取消', exact: true }).focus();
      await page.keyboard.press('Enter');
    }
    if (kind === 'type') {
      await page.waitForFunction(() => document.activeElement && document.activeElement.className === 'ui-input');
      await page.keyboard.type(arg);
      await page.keyboard.press(arg2);
    }
    assert.equal(await answer(), c.want);
    assert.equal(await overlays(), 0, 'the dialog is removed once answered');
  });
}

test('an alert stays open on a press beside the box', async () => {
  await openDialog('UI.alert("只能按按钮")');
  await page.mouse.click(10, 10);
  assert.equal(await overlays(), 1);
  assert.deepEqual(await page.locator('.ui-btns .ui-btn').allTextContents(), ['知道了']);
  await page.keyboard.press('Escape');
  assert.equal(await answer(), false);
});

test('a prompt selects its default after opening; confirm and alert move no focus', async () => {
  await openDialog('UI.prompt("链接", "https://")');
  await page.waitForFunction(() => document.activeElement.className === 'ui-input');
  const sel = await page.evaluate(() => {
    const f = document.activeElement;
    return [f.value, f.selectionStart, f.selectionEnd];
  });
  assert.deepEqual(sel, ['https://', 0, 8]);
  await page.keyboard.press('Escape');
  await answer();

  await page.evaluate(() => document.body.focus());
  await openDialog('UI.confirm("焦点?")');
  await page.waitForTimeout(60);
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  await page.keyboard.press('Escape');
  await answer();
});

test('an open dialog holds the keyboard: keys miss the button behind, Tab circles inside, the focus comes back', async () => {
  await page.evaluate(() => {
    window.__pressed = 0;
    const behind = document.createElement('button');
    behind.id = 'behind';
    behind.textContent = '删除';
    behind.addEventListener('click', () => { window.__pressed++; });
    document.body.appendChild(behind);
    behind.focus();
  });
  await openDialog('UI.confirm("删?", {danger: true, okText: "删除"})');
  await page.keyboard.press('Space');
  await page.keyboard.press('x');
  assert.equal(await page.evaluate(() => window.__pressed), 0, 'Space does not press the button behind');
  assert.equal(await overlays(), 1);
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  const walk = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    walk.push(await focused());
  }
  assert.deepEqual(walk, ['取消', '删除', '取消', '删除']);
  assert.equal(await page.evaluate(() => document.activeElement.closest('.ui-box') !== null), true);
  await page.keyboard.press('Escape');
  assert.equal(await answer(), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'behind');

  await openDialog('UI.prompt("名字", "甲")');
  await page.waitForFunction(() => document.activeElement.className === 'ui-input');
  const promptWalk = [];
  for (const key of ['Tab', 'Tab', 'Tab']) {
    await page.keyboard.press(key);
    promptWalk.push(await page.evaluate(() => document.activeElement.className || document.activeElement.textContent));
  }
  assert.deepEqual(promptWalk, ['ui-btn', 'ui-btn primary', 'ui-input']);
  await page.keyboard.press('Enter');
  assert.equal(await answer(), '甲');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'behind');
  assert.equal(await page.evaluate(() => window.__pressed), 0);
  await page.evaluate(() => document.getElementById('behind').remove());
});

test('the message is plain text with one line per break', async () => {
  await openDialog('UI.alert("第一行\\n<b>第二行</b>\\n第三行")');
  const msg = page.locator('.ui-msg');
  assert.equal(await msg.textContent(), '第一行\n<b>第二行</b>\n第三行');
  assert.equal(await page.locator('.ui-msg b').count(), 0);
  const lines = await msg.evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
  assert.equal(lines, 3);
  await page.keyboard.press('Enter');
  await answer();
});

test('button order, labels and colours', async () => {
  await openDialog('UI.confirm("删除这篇？", {danger: true, okText: "删除"})');
  const btns = await page.locator('.ui-btns .ui-btn').evaluateAll((els) =>
    els.map((b) => [b.textContent, b.className, getComputedStyle(b).backgroundColor]));
  assert.deepEqual(btns, [
    ['取消', 'ui-btn', 'rgb(255, 255, 255)'],
    ['删除', 'ui-btn danger', 'rgb(220, 38, 38)'],
  ]);
  await page.keyboard.press('Escape');
  assert.equal(await answer(), false);

  await openDialog('UI.confirm("继续？")');
  const ok = page.locator('.ui-btn.primary');
  assert.equal(await ok.textContent(), '确定');
  assert.equal(await ok.evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(29, 78, 216)');
  await page.keyboard.press('Enter');
  await answer();
});

test('dialogs lie above the export dialog layer and the newest answers first', async () => {
  await page.evaluate(() => {
    const ex = document.createElement('div');
    ex.id = 'fake-export';
    ex.style.cssText = 'position:fixed;inset:0;z-index:1100;background:#eee';
    document.body.appendChild(ex);
    window.__first = UI.confirm('第一个');
    window.__second = UI.alert('第二个');
  });
  const topText = await page.evaluate(() => {
    const el = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    return el.closest('.ui-box') && el.closest('.ui-box').querySelector('.ui-msg').textContent;
  });
  assert.equal(topText, '第二个');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.__second), true);
  assert.equal(await overlays(), 1, 'one Enter answers only the newest dialog');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__first), false);
  await page.evaluate(() => document.getElementById('fake-export').remove());
});
