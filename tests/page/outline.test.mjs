// The outline beside both editors: its tree, moving the views to a heading, the marked section, folding, hiding, hostile titles.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';
import { openView, setText } from './md-helpers.mjs';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// Each view by its ids: the tab, the toggle, the outline's tree, the scrolling pane and how a page gets its body.
const VIEWS = {
  md: { tab: '#tab-md', toggle: '#btn-md-outline', tree: '#md-outline-tree', pane: '#md-preview-pane' },
  html: { tab: '#tab-html', toggle: '#btn-html-outline', tree: '#html-outline-tree', pane: '#html-edit-pane' },
};

async function openWith(name, { show = true, viewport } = {}) {
  const opened = await openView(browser, viewport ? { viewport } : {});
  const v = VIEWS[name];
  await opened.page.click(v.tab);
  if (show) await opened.page.click(v.toggle);
  return opened;
}

// Gives the view a body: Markdown text into the editor (caret at `caret`), HTML into the editing region as typed.
function fill(page, name, body, caret = 0) {
  if (name === 'md') return setText(page, body, caret);
  return page.evaluate((html) => {
    const region = document.getElementById('html-editor');
    region.innerHTML = html;
    region.dispatchEvent(new Event('input', { bubbles: true }));
  }, body);
}

// The tree as [label, children] pairs, read from the outline's own list.
function treeOf(page, name) {
  return page.evaluate((sel) => {
    const read = (ul) => [...ul.children].filter((li) => li.matches('.outline-node')).map((li) => {
      const kids = li.querySelector(':scope > .outline-kids');
      return kids ? [li.querySelector('.outline-label').textContent, read(kids)] : [li.querySelector('.outline-label').textContent];
    });
    return read(document.querySelector(sel));
  }, VIEWS[name].tree);
}

async function until(page, fn, arg, what) {
  for (let i = 0; i < 200; i++) {
    const got = await page.evaluate(fn, arg);
    if (got.ok) return got;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const currentLabel = (page, name) => page.evaluate((sel) => {
  const row = document.querySelector(sel + ' .outline-row.current');
  return row ? row.querySelector('.outline-label').textContent : null;
}, VIEWS[name].tree);

const count = (tree) => tree.reduce((n, [, kids]) => n + 1 + (kids ? count(kids) : 0), 0);
const md = (...blocks) => blocks.join('\n\n');
const html = (...blocks) => blocks.join('');
const filler = (word, n) => word.repeat(n);

const TREES = [
  {
    name: 'nested and skipped levels',
    md: md('# 甲', '### 乙', '## 丙', '#### 丁', '# 戊'),
    html: html('<h1>甲</h1>', '<h3>乙</h3>', '<h2>丙</h2>', '<h4>丁</h4>', '<h1>戊</h1>'),
    want: [['甲', [['乙'], ['丙', [['丁']]]]], ['戊']],
  },
  {
    name: 'Chinese titles with markup inside',
    md: md('# 第一章 **总述**', '## 第一节 `代码` 与 <em>强调</em>', '段落'),
    html: html('<h1>第一章 <b>总述</b></h1>', '<h2>第一节 <code>代码</code> 与 <em>强调</em></h2>', '<p>段落</p>'),
    want: [['第一章 总述', [['第一节 代码 与 强调']]]],
  },
  {
    name: 'a document that starts below its top level',
    md: md('### 小节', '# 大章', '## 中节'),
    html: html('<h3>小节</h3>', '<h1>大章</h1>', '<h2>中节</h2>'),
    want: [['小节'], ['大章', [['中节']]]],
  },
];

for (const name of Object.keys(VIEWS)) {
  for (const c of TREES) {
    test(`${name} view tree: ${c.name}`, async () => {
      const { page, context, errors } = await openWith(name);
      await fill(page, name, c[name]);
      await until(page, ([sel, n]) => ({ ok: document.querySelectorAll(sel + ' .outline-node').length === n }),
        [VIEWS[name].tree, count(c.want)], 'the tree');
      assert.deepEqual(await treeOf(page, name), c.want);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
}

// Long sections, so that every heading but the last can reach the pane's top.
const LONG_MD = md('# 开篇', filler('正文', 600), '## 第一节', filler('内容', 600), '### 细目', filler('文字', 600),
  '# 第二章', filler('尾声', 600));
const LONG_HTML = html('<h1>开篇</h1>', `<p>${filler('正文', 600)}</p>`, '<h2>第一节</h2>', `<p>${filler('内容', 600)}</p>`,
  '<h3>细目</h3>', `<p>${filler('文字', 600)}</p>`, '<h1>第二章</h1>', `<p>${filler('尾声', 600)}</p>`);
const LONG = { md: LONG_MD, html: LONG_HTML };

// Where the n-th heading stands in its pane, measured from the pane's top.
const headingTop = (page, name, n) => page.evaluate(([sel, i]) => {
  const pane = document.querySelector(sel);
  const h = pane.querySelectorAll('h1, h2, h3, h4, h5, h6')[i];
  return h.getBoundingClientRect().top - pane.getBoundingClientRect().top;
}, [VIEWS[name].pane, n]);

for (const name of Object.keys(VIEWS)) {
  test(`${name} view: a click on a heading brings it to the top of the pane`, async () => {
    const { page, context } = await openWith(name);
    await fill(page, name, LONG[name]);
    await page.locator(VIEWS[name].tree + ' .outline-label', { hasText: '细目' }).click();
    await until(page, ([sel]) => {
      const pane = document.querySelector(sel);
      const h = pane.querySelectorAll('h1, h2, h3')[2];
      return { ok: Math.abs(h.getBoundingClientRect().top - pane.getBoundingClientRect().top) < 4 };
    }, [VIEWS[name].pane], 'the heading at the top of the pane');
    assert.equal(await currentLabel(page, name), '细目');
    await context.close();
  });
}

test('md view: a click puts the caret on the heading line and that line at the top of the editor', async () => {
  const { page, context } = await openWith('md');
  await fill(page, 'md', LONG_MD);
  await page.locator('#md-outline-tree .outline-label', { hasText: '第二章' }).click();
  const got = await until(page, () => {
    const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
    const { head, empty } = view.state.selection.main;
    // An independent measure: where the browser draws the caret's line against the top of the scroll area.
    const at = view.domAtPos(head).node;
    const row = (at.nodeType === Node.TEXT_NODE ? at.parentElement : at).closest('.cm-line');
    const lineTop = row.getBoundingClientRect().top - view.scrollDOM.getBoundingClientRect().top;
    return { ok: Math.abs(lineTop) < 3, line: view.state.doc.lineAt(head).number - 1, focused: view.hasFocus, empty };
  }, null, 'the heading line at the top of the editor');
  assert.equal(got.line, 12);
  assert.ok(got.focused && got.empty);
  assert.ok(Math.abs(await headingTop(page, 'md', 3)) < 4, 'the preview follows');
  await context.close();
});

// Caret moves: in the editor by setting the caret, in the region by a selection and a key.
const CARETS = [
  { name: 'md', at: (text) => [text.indexOf('文字'), text.indexOf('内容'), text.indexOf('尾声')],
    put: (page, pos) => page.evaluate((p) => {
      const view = CM.EditorView.findFromDOM(document.getElementById('md-editor'));
      view.focus();
      view.dispatch({ selection: { anchor: p } });
    }, pos) },
  { name: 'html', at: () => [2, 1, 3],
    put: (page, i) => page.evaluate((k) => {
      const region = document.getElementById('html-editor');
      region.focus();
      const p = region.querySelectorAll('p')[k];
      getSelection().collapse(p.firstChild, 5);
      region.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true }));
    }, i) },
];

for (const c of CARETS) {
  test(`${c.name} view: the marked section follows the caret`, async () => {
    const { page, context } = await openWith(c.name);
    await fill(page, c.name, LONG[c.name]);
    const want = ['细目', '第一节', '第二章'];
    const spots = c.at(LONG[c.name]);
    for (let i = 0; i < spots.length; i++) {
      await c.put(page, spots[i]);
      assert.equal(await currentLabel(page, c.name), want[i]);
    }
    await context.close();
  });
}

test('md view: typing a new heading above the caret marks it at once', async () => {
  const { page, context } = await openWith('md');
  await fill(page, 'md', md('# 一', '正文', '# 二', '正文'), 0);
  await page.locator('#md-editor').press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.type('## 新节');
  assert.deepEqual(await treeOf(page, 'md'), [['一', [['新节']]], ['二']]);
  assert.equal(await currentLabel(page, 'md'), '新节');
  await context.close();
});

for (const name of Object.keys(VIEWS)) {
  test(`${name} view: the marked section follows the pane as the user scrolls it`, async () => {
    const { page, context } = await openWith(name);
    await fill(page, name, LONG[name]);
    const box = await page.locator(VIEWS[name].pane).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const seen = new Set();
    for (let step = 0; step < 40 && !seen.has('第二章'); step++) {
      await page.mouse.wheel(0, 400);
      // The mark is the last heading above the pane's top third, measured here on its own.
      const got = await until(page, ([sel, tree]) => {
        const pane = document.querySelector(sel);
        const line = pane.getBoundingClientRect().top + pane.clientHeight / 3;
        const above = [...pane.querySelectorAll('h1, h2, h3')].filter((h) => h.getBoundingClientRect().top <= line);
        const want = above.length ? above[above.length - 1].textContent : null;
        const row = document.querySelector(tree + ' .outline-row.current');
        const cur = row ? row.querySelector('.outline-label').textContent : null;
        return { ok: cur === want, cur };
      }, [VIEWS[name].pane, VIEWS[name].tree], 'the mark to follow the scroll');
      seen.add(got.cur);
    }
    assert.deepEqual([...seen].filter(Boolean), ['开篇', '第一节', '细目', '第二章']);
    await context.close();
  });
}

for (const name of Object.keys(VIEWS)) {
  test(`${name} view: a heading folds its children away and opens them again, across a rebuild`, async () => {
    const { page, context } = await openWith(name);
    await fill(page, name, TREES[0][name]);
    const kidsShown = () => page.evaluate((sel) => {
      const kid = [...document.querySelectorAll(sel + ' .outline-label')].find((l) => l.textContent === '丁');
      return kid.getClientRects().length > 0;
    }, VIEWS[name].tree);
    const fold = page.locator(VIEWS[name].tree + ' .outline-node', { hasText: '丙' }).last().locator('.outline-fold').first();
    assert.equal(await kidsShown(), true);
    await fold.click();
    assert.equal(await kidsShown(), false);
    assert.equal(await fold.getAttribute('aria-expanded'), 'false');
    await fill(page, name, name === 'md' ? TREES[0].md + '\n\n# 己' : TREES[0].html + '<h1>己</h1>');
    await until(page, (sel) => ({ ok: document.querySelectorAll(sel + ' .outline-node').length === 6 }), VIEWS[name].tree, 'the rebuilt tree');
    assert.equal(await kidsShown(), false, 'the fold outlives the rebuild');
    await fold.click();
    assert.equal(await kidsShown(), true);
    await context.close();
  });
}

// The frame's measures that the outline must give back when it is hidden.
const FRAME = {
  md: ['#md-toolbar', '#md-split', '.pane-edit', '#md-editor', '#md-splitter', '#md-preview-pane', '#md-preview'],
  html: ['#html-toolbar', '#html-split', '#html-edit-pane', '#html-editor'],
};
const measure = (page, name) => page.evaluate((sels) => sels.map((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return [s, Math.round(r.left * 100), Math.round(r.top * 100), Math.round(r.width * 100), Math.round(r.height * 100)];
}), FRAME[name]);

for (const name of Object.keys(VIEWS)) {
  for (const width of [1220, 960]) {
    test(`${name} view at ${width}: hiding the outline gives the frame back its measures`, async () => {
      const viewport = { width, height: 800 };
      const plain = await openWith(name, { show: false, viewport });
      await fill(plain.page, name, TREES[1][name]);
      const before = await measure(plain.page, name);
      await plain.context.close();
      const { page, context } = await openWith(name, { viewport });
      await fill(page, name, TREES[1][name]);
      assert.notDeepEqual(await measure(page, name), before, 'the shown outline takes room');
      await page.click(VIEWS[name].toggle);
      assert.equal(await page.locator(VIEWS[name].toggle).getAttribute('aria-pressed'), 'false');
      assert.deepEqual(await measure(page, name), before);
      await context.close();
    });
  }
}

test('md view: with the outline shown the two panes still share the rest half and half', async () => {
  const { page, context } = await openWith('md');
  const w = await page.evaluate(() => [document.querySelector('.pane-edit').getBoundingClientRect().width,
    document.getElementById('md-preview-pane').getBoundingClientRect().width + document.getElementById('md-splitter').getBoundingClientRect().width]);
  assert.ok(Math.abs(w[0] - w[1]) < 2, `editor ${w[0]}, preview ${w[1]}`);
  await context.close();
});

// Titles that look like markup stay text; markup in a title never reaches the outline.
const HOSTILE = [
  { name: 'md markup', view: 'md', body: '# 标题 <img src=x onerror="window.__ran=1">', want: '标题' },
  { name: 'md escaped text', view: 'md', body: '# 标题 \\<img src=x onerror="window.__ran=1"\\>', want: '标题 <img src=x onerror="window.__ran=1">' },
  { name: 'html text', view: 'html', text: '<img src=x onerror="window.__ran=1">', want: '<img src=x onerror="window.__ran=1">' },
  { name: 'html markup through the import path', view: 'html', load: '<h2>标题<img src=x onerror="window.__ran=1"></h2>', want: '标题' },
];

for (const c of HOSTILE) {
  test(`a hostile title never runs (${c.name})`, async () => {
    const { page, context, errors } = await openWith(c.view);
    if (c.body) await fill(page, c.view, c.body);
    if (c.text) {
      await page.evaluate((t) => {
        const h = document.createElement('h2');
        h.textContent = t;
        document.getElementById('html-editor').replaceChildren(h);
      }, c.text);
    }
    if (c.load) await page.evaluate((b) => HTMLEditor.loadDoc('页', b, ''), c.load);
    const sel = VIEWS[c.view].tree + ' .outline-label';
    await until(page, ([s, want]) => ({ ok: [...document.querySelectorAll(s)].some((l) => l.textContent === want) }), [sel, c.want], 'the label');
    // A broken image of our own reports its error; by then a planted one would have run too.
    await page.evaluate(() => new Promise((done) => {
      const img = new Image();
      img.onerror = done;
      img.src = 'x?control';
    }));
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.locator(VIEWS[c.view].tree + ' img').count(), 0);
    assert.deepEqual(errors.filter((e) => !/404|Failed to load/.test(e)), []);
    await context.close();
  });
}
