// Markdown view, split view: line anchors, the incremental preview, caret and scroll synchronisation, splitter, modes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { openView, setText, longDoc } from './md-helpers.mjs';

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await openView(browser));
});
after(() => browser.close());

const frames = (n = 3) => page.evaluate((k) => new Promise((done) => {
  const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : done());
  step(k);
}), n);

// The element that scrolls the editor's text.
const SCROLLER = '#md-edit-pane .cm-scroller';

const scrolls = () => page.evaluate((scroller) => {
  const ta = document.querySelector(scroller);
  const pane = document.getElementById('md-preview-pane');
  return {
    ed: ta.scrollTop, maxE: ta.scrollHeight - ta.clientHeight,
    pv: pane.scrollTop, maxP: pane.scrollHeight - pane.clientHeight, paneH: pane.clientHeight,
  };
}, SCROLLER);

// Top of the preview block for a source line, measured from the pane's visible top.
const blockTopInPane = (line) => page.evaluate((l) => {
  const pane = document.getElementById('md-preview-pane');
  const el = [...document.getElementById('md-preview').children].filter((e) => Number(e.dataset.line) <= l).pop();
  return el.getBoundingClientRect().top - pane.getBoundingClientRect().top;
}, line);

test('line anchors: a raw HTML block of two divs, then a paragraph and a heading', async () => {
  await setText(page, '<div>a</div>\n<div>b</div>\n\npara\n\n# end');
  const lines = await page.$$eval('#md-preview > *', (els) => els.map((e) => [e.tagName, e.dataset.line]));
  assert.deepEqual(lines, [['DIV', '0'], ['DIV', '5'], ['P', '3'], ['H1', '5']]);
});

// Raw HTML roots of any name pair with their block, so the blocks after them keep their own lines.
const rootNameCases = [
  {
    name: 'an SVG root and a MathML root',
    text: '<svg width="10" height="10">\n<rect width="5" height="5"></rect>\n</svg>\n\npara\n\n<math>\n<mi>x</mi>\n</math>\n\n# end',
    want: [['svg', '0'], ['P', '4'], ['math', '6'], ['H1', '10']],
  },
  {
    name: 'raw blocks that draw no element: a comment, a declaration, a lone end tag',
    text: '<!-- 注 -->\n\npara\n\n<!DOCTYPE x>\n\n段\n\n</div>\n\n# end',
    want: [['P', '2'], ['P', '6'], ['H1', '10']],
  },
  {
    name: 'roots named outside HTML after a comment',
    text: '<!-- 注 --><x_y>甲</x_y>\n\npara\n\n<!-- 注 --><x段>乙</x段>\n\n# end',
    want: [['X_Y', '0'], ['P', '2'], ['X段', '4'], ['H1', '6']],
  },
];
for (const c of rootNameCases) {
  test(`line anchors: blocks after ${c.name} keep their lines`, async () => {
    await setText(page, c.text);
    const lines = await page.$$eval('#md-preview > *', (els) => els.map((e) => [e.tagName, e.dataset.line]));
    assert.deepEqual(lines, c.want);
  });
}

test('a task box clicked in the preview keeps the state the text gives it', async () => {
  await setText(page, '- [ ] 待办\n- [x] 完成\n\n段落');
  const boxes = page.locator('#md-preview input[type="checkbox"]');
  await boxes.nth(0).click();
  await page.locator('#md-preview label').nth(1).click();
  await page.locator('#md-editor').press('End');
  await page.keyboard.type('再写');
  await page.waitForFunction(() => document.querySelector('#md-preview > p').textContent.endsWith('再写'));
  assert.deepEqual(await boxes.evaluateAll((els) => els.map((b) => b.checked)), [false, true]);
});

// Runs in the page: the paper against a full rendering of the text (anchors aside) and against a paper rebuilt from
// nothing (anchors included). Task ids are random per rendering, so both sides get them numbered in order; a
// checkbox whose label does not name it is reported before that. The rebuilt paper comes from the view's follow-up of
// an edit, so the page waits for it.
async function paperState(src) {
  const paper = document.getElementById('md-preview');
  const sameIds = (box) => {
    const boxes = [...box.querySelectorAll('input.task-list-item-checkbox')];
    const bound = boxes.every((input) => input.nextElementSibling && input.nextElementSibling.htmlFor === input.id);
    boxes.forEach((input, i) => {
      input.id = `task-item-${i}`;
      input.nextElementSibling.htmlFor = input.id;
    });
    return { bound, unique: new Set(boxes.map((input) => input.id)).size === boxes.length };
  };
  const full = document.implementation.createHTMLDocument('').createElement('div');
  full.innerHTML = MD.render(src);
  const shown = paper.cloneNode(true);
  const ids = sameIds(shown);
  sameIds(full);
  const withAnchors = shown.cloneNode(true);
  shown.querySelectorAll('[data-line]').forEach((el) => el.removeAttribute('data-line'));
  // Emptied, the paper no longer mirrors the last rendering, and the next edit (the text written over itself) rebuilds
  // it whole.
  paper.textContent = '';
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: view.state.doc.toString() } });
  // The anchors follow in the task after the frame that shows the edit.
  await new Promise((done) => {
    const settled = () => requestAnimationFrame(() => setTimeout(done, 0));
    const wait = () => (paper.hasAttribute('aria-busy') ? requestAnimationFrame(wait) : settled());
    wait();
  });
  const rebuilt = paper.cloneNode(true);
  sameIds(rebuilt);
  // Node by node, so a text split in two or an element moved into another differs even where the markup reads alike.
  const same = (a, b) => a.childNodes.length === b.childNodes.length &&
    [...a.childNodes].every((node, i) => node.isEqualNode(b.childNodes[i]));
  return { ...ids, asFull: same(shown, full), asRebuilt: same(withAnchors, rebuilt) };
}

// Each case is a run of texts typed one after the other into one document.
const EDIT_CASES = [
  { name: 'paragraphs around one that becomes a heading, a quote, code and a list',
    texts: [longDoc(40), longDoc(40).replace('第 20 段', '# 第 20 段'),
      longDoc(40).replace('第 20 段', '> 第 20 段\n\n```js\nlet a = 1;\n```\n\n- x\n- y')] },
  { name: 'edits inside a list: an item added, the list made loose, an item ended',
    texts: ['头\n\n- a\n- b\n- c\n\n尾', '头\n\n- a\n- b\n- b2\n- c\n\n尾', '头\n\n- a\n\n- b\n- b2\n- c\n\n尾',
      '头\n\n- a\n\n- b\n\nb2\n- c\n\n尾'] },
  { name: 'a fenced block opened without its close swallows the rest, then closed',
    texts: ['一\n\nlet a\n\n# 二\n\n三', '一\n\n```js\nlet a\n\n# 二\n\n三', '一\n\n```js\nlet a\n```\n\n# 二\n\n三'] },
  { name: 'a raw HTML block spanning blank lines, its close removed and put back',
    texts: ['头\n\n<div class="box">\n\n**粗**\n\n</div>\n\n尾', '头\n\n<div class="box">\n\n**粗**\n\n\n\n尾',
      '头\n\n<div class="box">\n\n**粗**\n\n</div>\n\n尾 <span style="font-size:20px">大</span>'] },
  { name: 'raw inline markup left open in a paragraph, then closed',
    texts: ['<b>粗\n\n段\n\n尾', '<b>粗</b>\n\n段\n\n尾', '段\n\n<table><tr><td>格\n\n段\n\n尾'] },
  { name: 'raw HTML that sanitises to nothing or starts with text',
    texts: ['段\n\n<script>alert(1)</script>\n\n尾', '段落\n\n<script>alert(1)</script>\n\n尾',
      '段落\n\n  <!-- 注 -->\n\n尾', '段\n\n  <!-- 注 -->\n\n尾'] },
  { name: 'footnotes added and removed',
    texts: ['甲[^1]\n\n乙\n\n[^1]: 一', '丙[^2]\n\n甲[^1]\n\n乙\n\n[^1]: 一\n[^2]: 二', '甲[^1]\n\n乙\n\n[^1]: 一',
      '甲\n\n乙', '脚注[^1] 与 [^2]\n\n[^1]: 一\n[^2]: 二\n\n| a | b |\n|---|---|\n| 1 | 2 |'] },
  { name: 'duplicate headings whose slugs shift when one above changes',
    texts: ['# 概述\n\n段\n\n# 概述\n\n# 概述', '# 概述\n\n# 概述\n\n段\n\n# 概述\n\n# 概述',
      '# 总览\n\n# 概述\n\n段\n\n# 概述\n\n# 概述'] },
  { name: 'task items edited, added and kept while text around them changes',
    texts: ['- [ ] 一\n- [x] 二\n\n段', '- [ ] 一\n- [x] 二\n\n段落', '- [ ] 一\n- [x] 二\n- [ ] 三\n\n段落',
      '段落\n\n- [ ] 一\n- [x] 二\n- [ ] 三'] },
  { name: 'empty text and a single line', texts: ['', '# 只有一行'] },
];

for (const c of EDIT_CASES) {
  test(`after each edit the preview is exactly a full rendering: ${c.name}`, async () => {
    for (const text of c.texts) {
      await setText(page, text);
      const state = await page.evaluate(paperState, text);
      assert.deepEqual(state, { bound: true, unique: true, asFull: true, asRebuilt: true }, text);
    }
  });
}

// [case, text before, text after, whether the paper's first block is still the same element]
const IN_PLACE_CASES = [
  ['a word typed into a paragraph', '段落\n\n尾', '段落字\n\n尾', true],
  ['text typed into a list item', '- 甲\n- 乙', '- 甲\n- 乙丙', true],
  ['text typed into a table cell', '| a | b |\n|---|---|\n| 1 | 2 |', '| a | b |\n|---|---|\n| 1 | 23 |', true],
  ['an author\'s style sheet changed, still scoped to the paper', '<style>p { color: red; }</style>\n\n段',
    '<style>p { color: blue; }</style>\n\n段', true],
  ['emphasis added', '段落\n\n尾', '*段*落\n\n尾', false],
  ['a paragraph made a heading', '段落\n\n尾', '# 段落\n\n尾', false],
  ['text typed beside a raw form field, whose typed value only a new node clears', '<input> 甲\n\n尾',
    '<input> 甲乙\n\n尾', false],
];

test('an edit that changes only text rewrites the paper\'s text nodes in place; any other builds new nodes', async () => {
  for (const [name, before, after, kept] of IN_PLACE_CASES) {
    await setText(page, before);
    await page.evaluate(() => { window.firstBlock = document.getElementById('md-preview').firstElementChild; });
    await setText(page, after);
    const got = await page.evaluate((text) => {
      const paper = document.getElementById('md-preview');
      const full = document.createElement('div');
      full.innerHTML = MD.render(text);
      full.querySelectorAll('style').forEach((style) => {
        style.textContent = StyleScoper.scopeCss(style.textContent, '#md-preview');
      });
      const shown = paper.cloneNode(true);
      shown.querySelectorAll('[data-line]').forEach((el) => el.removeAttribute('data-line'));
      const asFull = shown.childNodes.length === full.childNodes.length &&
        [...shown.childNodes].every((node, i) => node.isEqualNode(full.childNodes[i]));
      return { kept: paper.firstElementChild === window.firstBlock, asFull };
    }, after);
    assert.deepEqual(got, { kept, asFull: true }, name);
  }
});

test('a click on a line whose block is hidden brings it to one third of the pane; a visible one stays', async () => {
  await setText(page, longDoc(150), 0);
  await page.evaluate((scroller) => {
    document.getElementById('md-preview-pane').scrollTop = 0;
    document.querySelector(scroller).scrollTop = 0;
  }, SCROLLER);
  await frames();
  // A visible block: a click on the third paragraph leaves the preview where it is.
  await page.locator(SCROLLER).click({ position: { x: 40, y: 50 } });
  await frames();
  assert.equal((await scrolls()).pv, 0);
  // Scroll the editor by program (not the user's scroll), then click a far line.
  await page.evaluate((scroller) => { document.querySelector(scroller).scrollTop = 9000; }, SCROLLER);
  await frames();
  assert.equal((await scrolls()).pv, 0, 'a scroll that is not the user\'s does not move the preview');
  await page.locator(SCROLLER).click({ position: { x: 40, y: 200 } });
  await frames();
  const line = await page.evaluate(() => {
    const state = CM.EditorView.findFromDOM(document.getElementById('md-editor')).state;
    return state.doc.lineAt(state.selection.main.head).number - 1;
  });
  const { paneH, pv } = await scrolls();
  assert.ok(pv > 0);
  assert.ok(Math.abs((await blockTopInPane(line)) - paneH / 3) < 2, 'block at one third');
});

// The number of the first paragraph (第 n 段) reaching below the top of the editor and of the preview.
const topParagraphs = () => page.evaluate((scroller) => {
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  const el = document.querySelector(scroller);
  const doc = view.state.doc;
  let line = doc.lineAt(view.lineBlockAtHeight(el.getBoundingClientRect().top - view.documentTop + 1).from).number;
  while (!doc.line(line).text) line++;
  const pane = document.getElementById('md-preview-pane').getBoundingClientRect();
  const shown = [...document.getElementById('md-preview').children].find((e) => e.getBoundingClientRect().bottom > pane.top + 1);
  const n = (text) => Number(/第 (\d+) 段/.exec(text)[1]);
  return { ed: n(doc.line(line).text), pv: n(shown.textContent) };
}, SCROLLER);

test('wheel scrolling of either side brings the other to the same source line, and program writes do not bounce', async () => {
  await setText(page, longDoc(150), 0);
  await page.evaluate((scroller) => {
    document.querySelector(scroller).scrollTop = 0;
    document.getElementById('md-preview-pane').scrollTop = 0;
  }, SCROLLER);
  await frames();
  const edBox = await page.locator(SCROLLER).boundingBox();
  await page.mouse.move(edBox.x + 100, edBox.y + 100);
  await page.mouse.wheel(0, 1200);
  await page.waitForTimeout(400);
  let s = await scrolls();
  assert.ok(s.ed > 0 && s.pv > 0, JSON.stringify(s));
  let tops = await topParagraphs();
  assert.ok(tops.ed > 0 && Math.abs(tops.pv - tops.ed) <= 1, JSON.stringify(tops));
  const edAfterWheel = s.ed;
  await page.waitForTimeout(300);
  assert.equal((await scrolls()).ed, edAfterWheel, 'the editor stays where the wheel left it');

  const pvBox = await page.locator('#md-preview-pane').boundingBox();
  await page.mouse.move(pvBox.x + pvBox.width / 2, pvBox.y + 200);
  await page.mouse.wheel(0, 2500);
  await page.waitForTimeout(400);
  s = await scrolls();
  tops = await topParagraphs();
  assert.ok(tops.pv > 0 && Math.abs(tops.pv - tops.ed) <= 1, JSON.stringify(tops));
  const pvAfterWheel = s.pv;
  await page.waitForTimeout(300);
  assert.equal((await scrolls()).pv, pvAfterWheel, 'the preview stays where the wheel left it');
});

// Documents whose tall blocks hold a line marked 标记; the text after each gives both sides room to bring it to the top.
const TAIL = '\n\n' + longDoc(40);
const rows = (n, line) => Array.from({ length: n }, (_, i) => line(i, i === 100 ? '标记' : ''));
const SYNC_DOCS = [
  { name: 'a long list with nested items',
    text: rows(120, (i, m) => `- ${m}第 ${i} 项` + (i % 10 ? '' : '\n  - 内层\n  - 内层')).join('\n') },
  { name: 'a long paragraph written with single line breaks',
    text: rows(120, (i, m) => `${m}第 ${i} 行：` + '文字'.repeat(12)).join('\n') },
  { name: 'images, then code',
    text: Array.from({ length: 12 }, (_, i) => `## 图 ${i}\n\n<img src="assets/img/wecom-qr.png" width="300" height="300">`)
      .join('\n\n') + '\n\n' + Array.from({ length: 12 }, (_, i) =>
      `## 码 ${i}\n\n\`\`\`js\n` + rows(20, (k, m) => `${i === 8 && k === 10 ? '标记' : ''}let a${k} = ${k};`).join('\n') + '\n```')
      .join('\n\n') },
  { name: 'a long table',
    text: '| 甲 | 乙 |\n|---|---|\n' + rows(120, (i, m) => `| ${m}第 ${i} 行 | 文字 |`).join('\n') },
  { name: 'a long code block',
    text: '```js\n' + rows(150, (i, m) => `${m}let v${i} = ${i};`).join('\n') + '\n```' },
];

// The marked text's top and height, measured from the top of the preview pane, with the pane's height.
const markInPane = () => page.evaluate(() => {
  const paper = document.getElementById('md-preview');
  const walker = document.createTreeWalker(paper, NodeFilter.SHOW_TEXT);
  let node = walker.nextNode();
  while (node && node.data.indexOf('标记') === -1) node = walker.nextNode();
  const range = document.createRange();
  range.setStart(node, node.data.indexOf('标记'));
  range.setEnd(node, node.data.indexOf('标记') + 2);
  const rect = range.getBoundingClientRect();
  const pane = document.getElementById('md-preview-pane');
  return { top: rect.top - pane.getBoundingClientRect().top, height: rect.height, paneH: pane.clientHeight };
});

// Brings the marked line to the top of the editor as the user's wheel would, or reports where its top sits.
const markInEditor = (scrollTo) => page.evaluate(([scroller, go]) => {
  const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
  const el = document.querySelector(scroller);
  const pos = view.state.doc.toString().indexOf('标记');
  if (go) {
    el.dispatchEvent(new WheelEvent('wheel', { deltaY: 1 }));
    view.dispatch({ effects: CM.EditorView.scrollIntoView(pos, { y: 'start', yMargin: 0 }) });
  }
  return { top: view.lineBlockAt(pos).top + view.documentTop - el.getBoundingClientRect().top, height: view.defaultLineHeight };
}, [SCROLLER, scrollTo]);

const resetScrolls = () => page.evaluate((scroller) => {
  document.querySelector(scroller).scrollTop = 0;
  document.getElementById('md-preview-pane').scrollTop = 0;
}, SCROLLER);

// Each row starts from both sides at the top, with the syncs of that reset run out before its text is set.
for (const doc of SYNC_DOCS) {
  test(`the preview scrolled to a line deep in ${doc.name} brings that line to the editor's top`, async () => {
    await resetScrolls();
    await frames();
    await setText(page, doc.text + TAIL, 0);
    await frames();
    await page.evaluate((top) => {
      const pane = document.getElementById('md-preview-pane');
      pane.dispatchEvent(new WheelEvent('wheel', { deltaY: 1 }));
      pane.scrollTop += top;
    }, (await markInPane()).top);
    await frames();
    const mark = await markInEditor(false);
    assert.ok(Math.abs(mark.top) <= mark.height, JSON.stringify(mark));
  });

  test(`the editor scrolled to a line deep in ${doc.name} brings that line to the preview's top`, async () => {
    await resetScrolls();
    await frames();
    await setText(page, doc.text + TAIL, 0);
    await frames();
    await markInEditor(true);
    await frames();
    const line = await markInEditor(false);
    assert.ok(Math.abs(line.top) <= line.height, 'the editor shows the line at its top');
    const mark = await markInPane();
    assert.ok(Math.abs(mark.top) <= mark.height, JSON.stringify(mark));
  });

  test(`the caret's line deep in ${doc.name} comes to one third of the preview`, async () => {
    await setText(page, '');
    await resetScrolls();
    await frames();
    const text = doc.text + TAIL;
    await setText(page, text, text.indexOf('标记'));
    await frames();
    const mark = await markInPane();
    assert.ok(Math.abs(mark.top - mark.paneH / 3) <= mark.height, JSON.stringify(mark));
  });
}

test('a caret move right after the editor followed a preview scroll still brings its line to one third', async () => {
  await resetScrolls();
  await frames();
  const text = SYNC_DOCS[0].text + TAIL;
  await setText(page, text, 0);
  await frames();
  // The caret moves in the frame the editor follows the preview, well inside the fence of that program scroll.
  await page.evaluate(([scroller, at]) => new Promise((done) => {
    const el = document.querySelector(scroller);
    const pane = document.getElementById('md-preview-pane');
    pane.dispatchEvent(new WheelEvent('wheel', { deltaY: 1 }));
    pane.scrollTop = 400;
    const wait = () => {
      if (!el.scrollTop) return requestAnimationFrame(wait);
      CM.EditorView.findFromDOM(document.getElementById('md-editor')).dispatch({ selection: { anchor: at } });
      done();
    };
    requestAnimationFrame(wait);
  }), [SCROLLER, text.indexOf('标记')]);
  const mark = await markInPane();
  assert.ok(Math.abs(mark.top - mark.paneH / 3) <= mark.height, JSON.stringify(mark));
});

// A press on the preview's scroll bar makes its scrolls the user's until the drag ends; the row without an ending
// shows the editor following, the others that a cancelled drag has let go.
for (const ending of [null, 'pointercancel', 'lostpointercapture']) {
  test(`a preview scroll-bar drag ${ending ? `ended by ${ending} no longer moves` : 'still held moves'} the editor`, async () => {
    await resetScrolls();
    await frames();
    await setText(page, longDoc(150), 0);
    await frames();
    const t0 = await page.evaluate((end) => {
      const pane = document.getElementById('md-preview-pane');
      const box = pane.getBoundingClientRect();
      pane.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: box.left + pane.clientWidth - 2, clientY: box.top + 50 }));
      if (end) pane.dispatchEvent(new PointerEvent(end, { bubbles: true }));
      return performance.now();
    }, ending);
    // Past the short window a press itself opens, only a held drag makes a scroll the user's.
    await page.waitForFunction((t) => performance.now() > t + 500, t0);
    await page.evaluate(() => { document.getElementById('md-preview-pane').scrollTop = 3000; });
    await frames();
    const moved = (await scrolls()).ed > 0;
    await page.evaluate(() => window.dispatchEvent(new PointerEvent('pointerup')));
    assert.equal(moved, !ending);
  });
}

test('a document too short to scroll moves nothing', async () => {
  await setText(page, '# 短\n\n一段', 3);
  await page.locator(SCROLLER).click({ position: { x: 40, y: 10 } });
  await frames();
  const s = await scrolls();
  assert.deepEqual([s.ed, s.pv, s.maxP <= 0], [0, 0, true]);
});

test('the splitter stops at 18 % and 82 % and a double click goes back to half', async () => {
  const width = () => page.evaluate(() => document.getElementById('md-split').style.getPropertyValue('--dt-edit-w'));
  const total = await page.evaluate(() => document.getElementById('md-split').clientWidth);
  const drag = async (dx) => {
    const box = await page.locator('#md-splitter').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + 100, { steps: 4 });
    await page.mouse.up();
  };
  await drag(-5000);
  assert.equal(await width(), Math.round(0.18 * total) + 'px');
  await drag(5000);
  assert.equal(await width(), Math.round(0.82 * total) + 'px');
  const edW = await page.locator('.pane-edit').evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(Math.abs(edW - 0.82 * total) < 2, 'the editor pane takes the width');
  await drag(-100);
  assert.equal(await width(), Math.round(0.82 * total - 100) + 'px');
  await page.locator('#md-splitter').dblclick();
  assert.equal(await width(), '');
});

for (const ending of ['pointercancel', 'lostpointercapture']) {
  test(`a splitter drag ended by ${ending} lets go of the pointer`, async () => {
    const width = () => page.evaluate(() => document.getElementById('md-split').style.getPropertyValue('--dt-edit-w'));
    const box = await page.locator('#md-splitter').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 40, box.y + 100, { steps: 2 });
    const held = await width();
    await page.locator('#md-splitter').dispatchEvent(ending, { pointerId: 1 });
    await page.mouse.move(box.x + box.width / 2 - 200, box.y + 100, { steps: 2 });
    await page.mouse.up();
    assert.equal(await width(), held);
    await page.locator('#md-splitter').dblclick();
  });
}

test('edit, split and preview modes; back to split shows the caret passage', async () => {
  const text = longDoc(150);
  const caret = text.indexOf('第 120 段');
  await setText(page, text, caret);
  const state = () => page.evaluate(() => ({
    cls: document.getElementById('md-split').className,
    active: [...document.querySelectorAll('#md-view-mode .active')].map((b) => b.dataset.mode),
    edVisible: document.getElementById('md-editor').offsetWidth > 0,
    pvVisible: document.getElementById('md-preview-pane').offsetWidth > 0,
  }));
  await page.click('#md-view-mode [data-mode="edit"]');
  assert.deepEqual(await state(), { cls: 'md-split mode-edit', active: ['edit'], edVisible: true, pvVisible: false });
  await page.evaluate(() => { document.getElementById('md-preview-pane').scrollTop = 0; });
  await page.click('#md-view-mode [data-mode="split"]');
  await frames();
  assert.deepEqual(await state(), { cls: 'md-split', active: ['split'], edVisible: true, pvVisible: true });
  const top = await blockTopInPane(text.slice(0, caret).split('\n').length - 1);
  const { paneH } = await scrolls();
  assert.ok(top >= 0 && top < paneH, 'the caret block is in view');
  await page.click('#md-view-mode [data-mode="preview"]');
  assert.deepEqual(await state(), { cls: 'md-split mode-preview', active: ['preview'], edVisible: false, pvVisible: true });
  await page.click('#md-view-mode [data-mode="split"]');
});
