// The document library through the real host: typing closed at once survives with the library in IndexedDB.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, freshHome, until, START_URL, MD_VIEW } from './harness.mjs';

const KEY = 'qorn_md_docs_v1';
// Local storage holds about 5 MiB; this filler leaves it too little room for the library below.
const FILLER = 5000000;
const DOC = 200000;

// Where the Markdown library is kept, and name, length and end of each document, read from the store itself.
const STORED = `const key = arguments[0];
  const raw = localStorage.getItem(key);
  if (raw === null || !raw.startsWith('{"qornLibraryIn"')) return { where: raw === null ? 'none' : 'local' };
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('qorn_libraries_v1');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('libraries').objectStore('libraries').get(key);
      get.onerror = () => reject(get.error);
      get.onsuccess = () => {
        open.result.close();
        resolve({ where: 'indexeddb', docs: JSON.parse(get.result).map((d) => [d.name, d.content.length, d.content.slice(-8)]) });
      };
    };
  });`;

const listShown = (host) => until(() => host.execute("return document.querySelectorAll('#doc-items li').length"), 'the document list');

test('typing closed at once with the library in IndexedDB is there after the next start', { timeout: 300000 }, async () => {
  const dirs = freshHome('journal');
  const first = await startHost({ dirs });
  try {
    await first.navigate(START_URL);
    await listShown(first);
    await first.execute(`localStorage.setItem('other_v1', 'x'.repeat(${FILLER})); return 1`);
    await first.execute(`MD.loadExternal('大文档', '长'.repeat(${DOC}) + 'BASE'); return 1`);
    await until(async () => (await first.execute(STORED, [KEY])).where === 'indexeddb', 'the move to IndexedDB');
    await first.execute("document.querySelector('.ui-overlay .ui-btn').click(); return 1");
    const typed = await first.execute(`const view = ${MD_VIEW};
      view.focus();
      view.dispatch({ changes: { from: view.state.doc.length, insert: 'MARK' }, userEvent: 'input.type' });
      setTimeout(() => window.close());
      return view.state.doc.toString().slice(-8);`);
    assert.equal(typed, 'BASEMARK');
    // The page closes its own window right after the keystroke: the host ends with the window.
    await until(async () => {
      try {
        await first.execute('return 1');
        return false;
      } catch {
        return true;
      }
    }, 'the window to close');
  } finally {
    await first.close();
  }
  const second = await startHost({ dirs });
  try {
    await second.navigate(START_URL);
    await listShown(second);
    assert.equal(await second.execute(`return ${MD_VIEW}.state.doc.toString().slice(-8)`), 'BASEMARK');
    const stored = await until(async () => {
      const s = await second.execute(STORED, [KEY]);
      return s.docs && s.docs[0][2] === 'BASEMARK' && s;
    }, 'the replayed edit in IndexedDB');
    assert.deepEqual(stored.docs, [['大文档', DOC + 8, 'BASEMARK'], ['未命名文档', 14, '档\n\n开始写…\n']]);
    assert.equal(await second.execute("return localStorage.getItem('qorn_md_docs_v1_journal')"), null);
  } finally {
    await second.close();
  }
});
