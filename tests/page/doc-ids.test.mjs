// A document's ids and classes inside the workbench: they stay as the document has them, and the workbench still finds
// its own elements; the outline reads only the words of a heading.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { openView, setText } from './md-helpers.mjs';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Headings whose ids are the workbench's own, and raw elements named like its dialogs, all shown in the preview.
const LOOKALIKE = ['# support-root', '# drop-overlay', '# ex-close', '# ex-go', '# ex-overlay', '# support-close',
  '<div class="ui-overlay">层</div>', '<p><input type="radio" name="ex-mode" value="print" checked></p>', '正文'].join('\n\n');

async function openWithLookalikes() {
  const opened = await openView(browser);
  await setText(opened.page, LOOKALIKE);
  const ids = await opened.page.evaluate(() => [...document.querySelectorAll('#md-preview h1')].map((h) => h.id));
  assert.deepEqual(ids, ['support-root', 'drop-overlay', 'ex-close', 'ex-go', 'ex-overlay', 'support-close'],
    'the document keeps its ids');
  return opened;
}

const shownLayer = (page, sel) => page.evaluate((s) => {
  const layer = document.querySelector('body > ' + s);
  return !!layer && !layer.classList.contains('hidden');
}, sel);

// Each row does what a user does and waits for the workbench's own element to answer.
const FRAME_CASES = [
  { name: '添加客服 opens the support dialog and Escape closes it', run: async (page) => {
    await page.click('#btn-support');
    assert.equal(await shownLayer(page, '#support-root'), true);
    await page.keyboard.press('Escape');
    assert.equal(await shownLayer(page, '#support-root'), false);
  } },
  { name: 'a drag of files shows the drop overlay', run: async (page) => {
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['# x'], 'a.md', { type: 'text/markdown' }));
      document.getElementById('md-editor').dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: dt }));
    });
    assert.equal(await shownLayer(page, '#drop-overlay'), true);
  } },
  { name: 'Ctrl+N adds a document: no dialog is up', run: async (page) => {
    const count = () => page.evaluate(() => document.querySelectorAll('#doc-items li').length);
    const before = await count();
    await page.keyboard.press('Control+N');
    await page.waitForFunction((n) => document.querySelectorAll('#doc-items li').length === n + 1, before);
  } },
  { name: 'the export dialog closes by its own ×, its mode read from its own choice', run: async (page) => {
    await page.click('#btn-print-pdf');
    await page.locator('body > #ex-overlay').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.querySelector('body > #ex-overlay .ex-side input[name="ex-mode"]:checked').value), 'raster');
    await page.click('body > #ex-overlay #ex-close');
    await page.locator('body > #ex-overlay').waitFor({ state: 'hidden' });
  } },
  { name: 'Escape closes the export dialog: no in-page dialog stands above it', run: async (page) => {
    await page.click('#btn-print-pdf');
    await page.locator('body > #ex-overlay').waitFor({ state: 'visible' });
    await page.keyboard.press('Escape');
    await page.locator('body > #ex-overlay').waitFor({ state: 'hidden' });
  } },
];

for (const c of FRAME_CASES) {
  test(`with the workbench's ids in the document: ${c.name}`, async () => {
    const { page, errors, context } = await openWithLookalikes();
    await c.run(page);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// The outline lists what a reader sees of each heading.
test('the outline leaves out the text of a style inside a heading', async () => {
  const { page, context } = await openView(browser);
  await page.click('#btn-md-outline');
  await setText(page, '## 样式<style>.x{color:red}</style>标题\n\n## 其次');
  await page.waitForFunction(() => document.querySelectorAll('#md-outline-tree .outline-label').length === 2);
  const got = await page.evaluate(() => ({
    labels: [...document.querySelectorAll('#md-outline-tree .outline-label')].map((l) => l.textContent),
    id: document.querySelector('#md-preview h2').id,
  }));
  assert.deepEqual(got, { labels: ['样式标题', '其次'], id: '样式标题' });
  await context.close();
});
