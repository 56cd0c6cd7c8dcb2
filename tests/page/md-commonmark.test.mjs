// The engine against the CommonMark examples: every example renders to the structure, text, link targets and picture
// sources its expected HTML holds, but for what the engine's settings change on purpose (raw scripts are removed,
// bare addresses become links).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startBrowser, MD_VENDOR } from './harness.mjs';

const LIBS = [...MD_VENDOR, 'assets/js/clean.js', 'assets/js/md-math.js', 'assets/js/text-diff.js', 'assets/js/md-engine.js'];
// The examples write a tab as →.
const EXAMPLES = createRequire(import.meta.url)('commonmark-spec').tests
  .map((t) => ({ number: t.number, section: t.section, markdown: t.markdown.replace(/→/g, '\t'), html: t.html.replace(/→/g, '\t') }));

let browser, page;
before(async () => {
  browser = await startBrowser();
  ({ page } = await browser.openModule(LIBS));
});
after(() => browser.close());

// Runs in the page: for each example, what differs between its expected HTML and the engine's rendering.
function differences(examples) {
  // Elements that mark structure; paragraphs, breaks and the engine's own additions (task labels, ids) are left out.
  const STRUCTURE = 'h1,h2,h3,h4,h5,h6,pre,code,blockquote,ul,ol,li,table,tr,th,td,em,strong,a,img,hr';
  const boxOf = (html) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    box.querySelectorAll('script').forEach((s) => s.remove());
    return box;
  };
  // A link the engine made of a bare address, where the example has none to that address, goes back to its text.
  const unlinkBare = (box, expected) => {
    const left = [...expected.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    box.querySelectorAll('a').forEach((a) => {
      const href = a.getAttribute('href');
      const at = left.indexOf(href);
      if (at >= 0) left.splice(at, 1);
      else if ([a.textContent, `http://${a.textContent}`, `mailto:${a.textContent}`].includes(href)) a.replaceWith(...a.childNodes);
    });
    return box;
  };
  const read = (box) => ({
    tags: [...box.querySelectorAll(STRUCTURE)].map((e) => e.tagName).join(' '),
    text: box.textContent.replace(/\s+/g, ''),
    links: [...box.querySelectorAll('a')].map((a) => a.getAttribute('href')),
    pictures: [...box.querySelectorAll('img')].map((i) => i.getAttribute('src')),
  });
  return examples.map((ex) => {
    const expected = boxOf(ex.html);
    const want = read(expected);
    const got = read(unlinkBare(boxOf(MdEngine.render(ex.markdown)), expected));
    const keys = Object.keys(want).filter((k) => JSON.stringify(want[k]) !== JSON.stringify(got[k]));
    return keys.length ? { number: ex.number, section: ex.section, keys, want, got } : null;
  }).filter(Boolean);
}

test('the 652 CommonMark examples render their structure, text, link targets and pictures', async () => {
  assert.equal(EXAMPLES.length, 652);
  assert.deepEqual(await page.evaluate(differences, EXAMPLES), []);
});
