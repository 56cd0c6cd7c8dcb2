// The workbench shell: start-up, view switching, the support dialog and the web-site link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { editorText } from './md-helpers.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

// Records window.open calls instead of opening anything.
function recordOpens() {
  window.__opened = [];
  window.open = (...args) => { window.__opened.push(args); return null; };
}

// A stand-in for the host bridge that records calls and answers open_url by the given verdict.
function standInHost(verdict) {
  window.__calls = [];
  window.__opened = [];
  window.open = (...args) => { window.__opened.push(args); return null; };
  Object.defineProperty(window, '__HOST__', { value: Object.freeze({
    invoke(cmd, args) {
      window.__calls.push([cmd, args]);
      if (cmd === 'open_url') return verdict === 'ok' ? Promise.resolve(null) : Promise.reject(new Error('scheme not allowed'));
      return Promise.reject(new Error('unexpected command ' + cmd));
    },
  }) });
}

const visibility = () => ({
  md: !document.getElementById('view-md').classList.contains('hidden'),
  html: !document.getElementById('view-html').classList.contains('hidden'),
  active: [...document.querySelectorAll('.tab.active')].map((t) => t.dataset.view),
});

test('the workbench starts with the Markdown view and no console errors', async () => {
  const { page, errors } = await browser.openPage();
  await page.waitForLoadState('load');
  assert.deepEqual(await page.evaluate(visibility), { md: true, html: false, active: ['md'] });
  assert.equal(await page.title(), 'Dovetome · 本地离线 · 免费');
  for (const id of ['support-root', 'drop-overlay', 'toast']) {
    assert.ok(await page.locator('#' + id).evaluate((el) => el.classList.contains('hidden')), id + ' hidden');
  }
  assert.equal(await page.evaluate(() => typeof App.toMdEditor), 'function');
  assert.deepEqual(errors, []);
});

test('tabs switch views and clicking the active tab changes nothing', async () => {
  const { page } = await browser.openPage();
  const steps = [
    ['#tab-html', { md: false, html: true, active: ['html'] }],
    ['#tab-html', { md: false, html: true, active: ['html'] }],
    ['#tab-md', { md: true, html: false, active: ['md'] }],
    ['#tab-md', { md: true, html: false, active: ['md'] }],
  ];
  for (const [tab, expected] of steps) {
    await page.click(tab);
    assert.deepEqual(await page.evaluate(visibility), expected, 'after clicking ' + tab);
  }
});

test('support dialog: opens with focus on the card, Tab reaches ×, closes by ×, mask and Escape only', async () => {
  const { page } = await browser.openPage();
  const shown = () => page.evaluate(() => !document.getElementById('support-root').classList.contains('hidden'));

  await page.keyboard.press('Escape');
  assert.equal(await shown(), false, 'Escape while hidden leaves it hidden');

  await page.click('#btn-support');
  assert.equal(await shown(), true);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('support-card')), true);
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'support-close');

  await page.click('.support-hint');
  assert.equal(await shown(), true, 'a click inside the card keeps it open');

  const closers = [
    ['×', () => page.click('#support-close')],
    ['mask', () => page.mouse.click(5, 790)],
    ['Escape', () => page.keyboard.press('Escape')],
  ];
  for (const [name, close] of closers) {
    await page.evaluate(() => App.toggleSupport(true));
    assert.equal(await shown(), true);
    await close();
    assert.equal(await shown(), false, 'closed by ' + name);
  }
});

test('the web-site link opens one browser window, through the host where there is one', async () => {
  const cases = [
    { name: 'browser', init: recordOpens, calls: undefined, opened: 1 },
    // The page asks the host once at start for the files named on its command line.
    { name: 'host accepts', init: standInHost, arg: 'ok', calls: [['take_start_files', {}], ['open_url', { url: 'https://dovetome.example/' }]], opened: 0 },
    { name: 'host refuses', init: standInHost, arg: 'no', calls: [['take_start_files', {}], ['open_url', { url: 'https://dovetome.example/' }]], opened: 1 },
  ];
  for (const c of cases) {
    const { page } = await browser.openPage('index.html', { init: c.init, initArg: c.arg });
    await page.click('#site-link');
    await page.waitForTimeout(50);
    const seen = await page.evaluate(() => ({ calls: window.__calls, opened: window.__opened, url: location.href }));
    assert.deepEqual(seen.calls, c.calls, c.name);
    assert.equal(seen.opened.length, c.opened, c.name);
    if (c.opened) assert.deepEqual(seen.opened[0].slice(0, 2), ['https://dovetome.example/', '_blank'], c.name);
    assert.match(seen.url, /index\.html$/, c.name + ': the page stays');
  }
});

test('the editor bridge opens a new document in the other view, with the default names', async () => {
  const { page, errors } = await browser.openPage();
  await page.waitForFunction(() => document.querySelectorAll('#doc-items li').length > 0);
  const cases = [
    { call: () => App.toHtmlEditor(), view: 'html', title: '#html-title', name: '未命名网页' },
    { call: () => App.toMdEditor('', ''), view: 'md', title: '#doc-title', name: '未命名文档' },
    { call: () => App.toHtmlEditor('周报', '<p>本周</p>'), view: 'html', title: '#html-title', name: '周报' },
    { call: () => App.toMdEditor('来自 HTML', '# 标题'), view: 'md', title: '#doc-title', name: '来自 HTML' },
  ];
  for (const c of cases) {
    await page.evaluate(c.call);
    await page.waitForFunction((name) => document.querySelector(name[0]).value === name[1], [c.title, c.name]);
    assert.deepEqual((await page.evaluate(visibility)).active, [c.view], c.name);
  }
  assert.equal(await editorText(page), '# 标题');
  assert.equal(await page.locator('#doc-items li').count(), 3, 'the first document and two new ones');
  assert.equal(await page.locator('#html-editor').innerHTML(), '<p>本周</p>');
  assert.deepEqual(errors, []);
});

test('a page the host loaded again after its process ended tells the user once', async () => {
  const cases = [
    ['crash', '工作台页面意外退出了，已经重新载入。\n文档库里存过的内容都在；退出前最后一两秒的输入可能没来得及保存，请看一眼当前文档。'],
    ['memory', '工作台页面因为内存不足被系统结束了，已经重新载入。\n文档库里存过的内容都在；退出前最后一两秒的输入可能没来得及保存，请看一眼当前文档。'],
  ];
  for (const [reason, message] of cases) {
    const { page } = await browser.openPage('index.html?recovered=' + reason);
    await page.waitForSelector('.ui-overlay .ui-msg');
    assert.deepEqual(await page.locator('.ui-overlay .ui-msg').allTextContents(), [message]);
    assert.equal(await page.evaluate(() => location.search), '');
    await page.keyboard.press('Enter');
    await page.reload();
    await page.waitForSelector('#doc-items li');
    assert.equal(await page.locator('.ui-overlay').count(), 0, reason + ': told only once');
  }
});
