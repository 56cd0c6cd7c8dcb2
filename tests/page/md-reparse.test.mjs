// The engine's parse of an edit: only the blocks around it are parsed again, and the result is the whole parse's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, MD_VENDOR } from './harness.mjs';

const LIBS = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/md-math.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js'];

let browser;
// `edited` renders each text of a run after the one before, as typing does; `fresh` renders each text from nothing.
let edited;
let fresh;
before(async () => {
  browser = await startBrowser();
  [{ page: edited }, { page: fresh }] = await Promise.all([browser.openModule(LIBS), browser.openModule(LIBS)]);
});
after(() => browser.close());

// Runs in the page: the rendering and the anchors of each text, task ids numbered in order, and how many characters
// markdown-it was given for it. `hints[i]`, where given, tells the engine where text i differs from the text before.
function renderRun({ texts, fromNothing, hints = [] }) {
  const parse = MdEngine.md.parse;
  let parsed = 0;
  MdEngine.md.parse = function (src) {
    parsed += src.length;
    return parse.apply(this, arguments);
  };
  try {
    return texts.map((text, i) => {
      // A text rendered a second time is parsed whole, for fresh task ids.
      if (fromNothing) MdEngine.render(text);
      parsed = 0;
      let n = 0;
      const hint = hints[i] && { before: hints[i].before ?? texts[i - 1], from: hints[i].from, tail: hints[i].tail };
      // Each task id stands twice, in its box and in its label.
      const html = MdEngine.renderParts(text, hint).map((part) => part.html).join('').replace(/task-item--?\d+/g, () => `t${n++ >> 1}`);
      const anchors = MdEngine.blockAnchors(text).map((a) => `${a.line} ${a.re.source}`);
      return { html, anchors, parsed };
    });
  } finally {
    MdEngine.md.parse = parse;
  }
}

async function compare(texts, hints) {
  const [got, want] = await Promise.all([
    edited.evaluate(renderRun, { texts, fromNothing: false, hints }),
    fresh.evaluate(renderRun, { texts, fromNothing: true }),
  ]);
  texts.forEach((text, i) => {
    assert.deepEqual([got[i].html, got[i].anchors], [want[i].html, want[i].anchors], JSON.stringify(text));
  });
  return got.map((r, i) => r.parsed < texts[i].length);
}

const para = (i) => `第 ${i} 段：` + '文字'.repeat(8);
const BASE = [
  para(0), para(1), '- 甲\n- 乙\n- 丙', para(3), '> 引用\n> 第二行', para(5),
  '| a | b |\n|---|---|\n| 1 | 2 |', para(7), '    缩进代码', para(9), '- [ ] 待办\n- [x] 完成', para(11), para(12), para(13),
].join('\n\n');

// Each case is a run of edits, each a text replaced in the text before it, with whether markdown-it may be given less
// than the whole text for it.
const EDIT_CASES = [
  { name: 'typing inside a paragraph, a line break and a blank line',
    edits: [[para(5), para(5) + 'x', true], ['x', 'xy', true], ['xy', 'xy\n下一行', true], ['\n下一行', '\n\n新段', true]] },
  { name: 'typing in a list, an item added, the list made loose',
    edits: [['- 乙', '- 乙x', true], ['- 乙x', '- 乙x\n- 新', true], ['- 乙x\n- 新', '- 乙x\n\n- 新', true]] },
  { name: 'a paragraph after a list and after indented code becomes part of them',
    edits: [[para(3), '- ' + para(3), true], [para(9), '    ' + para(9), true]] },
  { name: 'a code fence opened, typed in and closed',
    edits: [[para(5), '```js\n' + para(5), false], [para(5), para(5) + ';', true], [para(7), para(7) + '\n```', true]] },
  { name: 'a paragraph turned into a heading and back',
    edits: [[para(11), '# ' + para(11), false], ['# ' + para(11), para(11), false]] },
  { name: 'a link reference defined under its use and changed',
    edits: [[para(1), para(1) + ' [甲]', true], [para(12), '[甲]: /a', false], ['[甲]: /a', '[甲]: /b', false]] },
  { name: 'a formula opened and closed',
    edits: [[para(5), '$$\nx', false], [para(7), para(7) + '\n$$', false]] },
  { name: 'deleting across blocks, then undoing it',
    edits: [[para(5).slice(4) + '\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n' + para(7).slice(0, 6), '', true], [null, BASE, true]] },
  { name: 'a carriage return and a NUL typed in and taken out again',
    edits: [[para(5), para(5) + '\r\n续', false], ['\r\n续', '\n续', false], [para(7), para(7) + '\0', false],
      [para(7) + '\0', para(7), false], [para(9), para(9) + 'x', true]] },
  { name: 'task items ticked and a raw HTML block opened and closed',
    edits: [['- [ ] 待办', '- [x] 待办', true], [para(12), '<div>\n' + para(12), true], [para(13), para(13) + '\n</div>', true]] },
];

for (const c of EDIT_CASES) {
  test(`after each edit the rendering and anchors are the whole parse's: ${c.name}`, async () => {
    const texts = [BASE];
    for (const [find, replace] of c.edits) {
      const text = texts[texts.length - 1];
      assert.ok(find === null || text.includes(find), find);
      texts.push(find === null ? replace : text.replace(find, () => replace));
    }
    const partial = await compare(texts);
    assert.deepEqual(partial.slice(1), c.edits.map((e) => e[2]));
  });
}

// Pieces of Markdown that change what the lines around them are, put in and taken out at random places.
const PIECES = ['x', '\n', '\n\n', '- ', '1. ', '> ', '# ', '    ', '```', '~~~', '$$', '---', '|', '| a |\n|---|\n', '<div>',
  '</div>', '<!--', '-->', '[a]', '[a]: /u', '[^1]', ': ', '***', '=', '\t', '[ ] ', '<pre>', '</pre>'];

// A long run of random edits, each with where it happened: the unchanged start and end of the text, as the editor
// tells them.
function randomEdits(seed) {
  const random = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const texts = [BASE];
  const hints = [null];
  for (let i = 0; i < 240; i++) {
    const text = texts[texts.length - 1];
    const at = random(text.length + 1);
    const cut = random(3) ? 0 : Math.min(text.length - at, 1 + random(12));
    const next = text.slice(0, at) + (cut ? '' : PIECES[random(PIECES.length)]) + text.slice(at + cut);
    texts.push(next);
    hints.push({ from: at, tail: text.length - at - cut });
  }
  return { texts, hints, random };
}

test('a long run of random edits renders as the whole parse after every one of them', async () => {
  const { texts } = randomEdits(20240601);
  const partial = await compare(texts);
  assert.ok(partial.filter(Boolean).length > texts.length / 4, 'most edits parse only part of the text');
});

test('edits told where they happened, exactly or with room to spare, render as the whole parse; a word about another '
  + 'text is not taken', async () => {
  const { texts, hints, random } = randomEdits(20241216);
  const told = hints.map((hint, i) => {
    if (!hint) return null;
    // Every fifth says the text did not change since one it never was.
    if (i % 5 === 0) return { before: `${texts[i - 1]}!`, from: texts[i].length, tail: 0 };
    return i % 2 ? hint : { from: Math.max(0, hint.from - random(5)), tail: Math.max(0, hint.tail - random(5)) };
  });
  const partial = await compare(texts, told);
  assert.ok(partial.filter(Boolean).length > texts.length / 4, 'most edits parse only part of the text');
});

// Rules that reach back over a blank line or across blocks: definition lists, footnotes, reference definitions, setext
// headings and lazy continuation lines.
const REACH_BASE = [
  para(0), '术语', para(2), '词条\n: 释义', para(4), para(5) + '[^1]', '[^1]: 脚注', para(7), para(8), '[参考]: /ref "题"',
  para(10) + ' [参考]', '标题\n===', '> 引用\n懒惰续行', '- 项\n懒惰续项', para(15), '- 末项', para(17), para(18),
].join('\n\n');

const REACH_CASES = [
  { name: 'a definition typed under a term across a blank line', edits: [[para(2), ': ' + para(2), true]] },
  { name: 'a list before a paragraph turned into the term of a definition typed there',
    edits: [[para(17), ': ' + para(17), true], ['- 末项', '末项', true]] },
  { name: 'a paragraph after a definition indented into it', edits: [[para(4), '    ' + para(4), false]] },
  { name: 'a paragraph after a footnote indented into it', edits: [[para(7), '    ' + para(7), false]] },
  { name: 'lazy lines typed in and an underline typed under a paragraph', edits: [['懒惰续行', '懒惰续行x', true],
    ['懒惰续项', '懒惰续项\n更多', true], [para(18), para(18) + '\n---', false]] },
  { name: 'a reference used far from its definition', edits: [[para(17), para(17) + ' [参考]', true]] },
];

for (const c of REACH_CASES) {
  test(`after an edit that a rule reaches back over, the rendering is the whole parse's: ${c.name}`, async () => {
    const texts = [REACH_BASE];
    for (const [find, replace] of c.edits) {
      const text = texts[texts.length - 1];
      assert.ok(text.includes(find), find);
      texts.push(text.replace(find, () => replace));
    }
    const partial = await compare(texts);
    assert.deepEqual(partial.slice(1), c.edits.map((e) => e[2]));
  });
}

// Pieces that make or unmake terms, definitions, footnote and definition bodies, underlines and lazy lines.
const REACH_PIECES = ['x', '\n', '\n\n', ': ', '~ ', ':', '\n: ', '\n\n: ', '    ', '  ', '- ', '> ', '===', '---', '[参考]',
  '[^1]', '[^1]: ', '[参考]: /b', '短'];

// Short runs from the same text, so that most edits stay where these rules meet plain paragraphs.
test('random edits around definition lists, footnotes, references, setext headings and lazy lines render as the whole parse',
  async () => {
    let seed = 20250314;
    const random = (n) => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return (seed >>> 8) % n;
    };
    let partial = 0;
    let edits = 0;
    for (let run = 0; run < 12; run++) {
      const texts = [REACH_BASE];
      for (let i = 0; i < 50; i++) {
        const text = texts[i];
        // Half the edits land at the start of a line, where these rules look.
        const starts = [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)];
        const at = random(2) ? random(text.length + 1) : starts[random(starts.length)];
        const cut = random(4) ? 0 : Math.min(text.length - at, 1 + random(8));
        texts.push(text.slice(0, at) + (cut ? '' : REACH_PIECES[random(REACH_PIECES.length)]) + text.slice(at + cut));
      }
      partial += (await compare(texts)).slice(1).filter(Boolean).length;
      edits += texts.length - 1;
    }
    assert.ok(partial > edits / 4, 'most edits parse only part of the text');
  });
