// Library storage: a real local-storage quota failure, unreadable stored values, and libraries that fit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

// The library alone, with the dialogs it tells the user through.
const LIBRARY = ['assets/js/dialogs.js', 'assets/js/text-diff.js', 'assets/js/doc-library.js'];

const alertTexts = (page) => page.locator('.ui-overlay .ui-msg').allTextContents();
const dismissAlerts = async (page) => {
  while (await page.locator('.ui-overlay').count()) await page.keyboard.press('Enter');
};

// The raw IndexedDB copy of a library, or null.
const dbCopy = (page, key) =>
  page.evaluate((k) => new Promise((resolve, reject) => {
    const open = indexedDB.open('qorn_libraries_v1');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('libraries')) return resolve(null);
      const get = db.transaction('libraries').objectStore('libraries').get(k);
      get.onsuccess = () => resolve(get.result === undefined ? null : get.result);
    };
  }), key);

test('a library larger than local storage survives a reload, and a small one stays in local storage', async () => {
  const { page } = await browser.openModule(LIBRARY);
  const stored = await page.evaluate(async () => {
    const big = [];
    for (let i = 0; i < 60; i++) big.push({ id: 'd' + i, name: '文档 ' + i, content: String(i % 10).repeat(100000) + '尾' + i });
    let refused = false;
    try {
      localStorage.setItem('probe', JSON.stringify(big));
    } catch (e) {
      refused = e.name === 'QuotaExceededError';
    }
    await DocLibrary.open('test_small_v1').store([{ id: 's1', name: '小' }]);
    await DocLibrary.open('test_big_v1').store(big);
    big[59].content += '再改一次';
    await DocLibrary.open('test_big_v1').store(big);
    return { refused, size: JSON.stringify(big).length };
  });
  assert.equal(stored.refused, true, 'local storage itself refuses this library');
  assert.ok(stored.size > 5 * 1024 * 1024);
  const told = await alertTexts(page);
  assert.equal(told.length, 1, 'the move is told once per page life');
  assert.match(told[0], /本地存储空间已满/);
  await dismissAlerts(page);

  await page.reload();
  const loaded = await page.evaluate(async () => {
    const big = await DocLibrary.open('test_big_v1').load();
    const small = await DocLibrary.open('test_small_v1').load();
    return {
      count: big.length,
      ids: big.map((r) => r.id).join(','),
      last: big[59].content.slice(-8),
      lengths: big.reduce((n, r) => n + r.content.length, 0),
      small,
      smallRaw: localStorage.getItem('test_small_v1'),
    };
  });
  assert.equal(loaded.count, 60);
  assert.equal(loaded.ids, Array.from({ length: 60 }, (_, i) => 'd' + i).join(','));
  assert.equal(loaded.last, '9尾59再改一次');
  assert.equal(loaded.lengths, 60 * 100000 + 10 * 2 + 50 * 3 + 4);
  assert.deepEqual(loaded.small, [{ id: 's1', name: '小' }]);
  assert.equal(loaded.smallRaw, '[{"id":"s1","name":"小"}]');
  assert.deepEqual(await alertTexts(page), []);

  // Once it fits again it moves back to local storage and the IndexedDB copy goes.
  await page.evaluate(() => DocLibrary.open('test_big_v1').store([{ id: 'd0', name: '只剩一篇' }]));
  assert.equal(await page.evaluate(() => localStorage.getItem('test_big_v1')), '[{"id":"d0","name":"只剩一篇"}]');
  assert.equal(await dbCopy(page, 'test_big_v1'), null);
  await page.reload();
  assert.deepEqual(await page.evaluate(() => DocLibrary.open('test_big_v1').load()), [{ id: 'd0', name: '只剩一篇' }]);
});

// `setAside` is what the backup holds: the whole value, or only the records that cannot be read.
const valueCases = [
  { name: 'not JSON', raw: '{"id":1', setAside: '{"id":1', want: [], told: /无法读取，已原样备份为 (\S+)，这次从空文档库开始/ },
  { name: 'a JSON object', raw: '{"id":1}', setAside: '{"id":1}', want: [], told: /已原样备份为 (\S+)，这次从空文档库开始/ },
  { name: 'an array of numbers', raw: '[1,2]', setAside: '[1,2]', want: [], told: /有 2 条记录无法读取，已原样备份为 (\S+)；其余 0 份/ },
  { name: 'an array holding null', raw: '[{"id":1},null]', setAside: '[null]', want: [{ id: 1 }], told: /有 1 条记录无法读取，已原样备份为 (\S+)；其余 1 份/ },
  { name: 'an array holding an array', raw: '[[]]', setAside: '[[]]', want: [], told: /有 1 条记录无法读取，已原样备份为 (\S+)；其余 0 份/ },
  {
    name: 'good records among bad ones of every kind',
    raw: '[{"id":"a","name":"甲"},null,3,"文字",true,[{"id":"x"}],{"id":"b","content":"乙"}]',
    setAside: '[null,3,"文字",true,[{"id":"x"}]]',
    want: [{ id: 'a', name: '甲' }, { id: 'b', content: '乙' }],
    told: /有 5 条记录无法读取，已原样备份为 (\S+)；其余 2 份文档照常打开。/,
  },
  { name: 'an empty array', raw: '[]', want: [] },
  { name: 'records', raw: '[{"id":"a","name":"甲"},{"id":"b"}]', want: [{ id: 'a', name: '甲' }, { id: 'b' }] },
  { name: 'nothing stored', raw: null, want: [] },
];

test('stored values: every readable record loads, only what cannot be read is backed up, and the user is told where', async () => {
  const { page } = await browser.openModule(LIBRARY);
  for (const c of valueCases) {
    const got = await page.evaluate(async (raw) => {
      localStorage.clear();
      if (raw !== null) localStorage.setItem('test_lib_v1', raw);
      const records = await DocLibrary.open('test_lib_v1').load();
      const backups = Object.keys(localStorage).filter((k) => /^test_lib_v1_backup_\d+$/.test(k));
      return { records, backups: backups.map((k) => [k, localStorage.getItem(k)]), stored: localStorage.getItem('test_lib_v1') };
    }, c.raw);
    const told = await alertTexts(page);
    await dismissAlerts(page);
    assert.deepEqual(got.records, c.want, c.name);
    if (c.setAside) {
      assert.deepEqual(got.backups.map(([, v]) => v), [c.setAside], c.name);
      assert.equal(told.length, 1, c.name);
      assert.equal(told[0].match(c.told)?.[1], got.backups[0][0], c.name + ': the message names the backup key');
      assert.deepEqual(JSON.parse(got.stored), c.want, c.name + ': what was kept is stored, so the next start meets it no more');
    } else {
      assert.deepEqual(got.backups, [], c.name);
      assert.deepEqual(told, [], c.name);
    }
  }
});

test('the journal replays only onto the text it was made against; what no longer fits is backed up and told', async () => {
  const { page } = await browser.openModule(LIBRARY);
  await page.evaluate(async () => {
    const lib = DocLibrary.open('test_j_v1');
    await lib.store([{ id: 'a', content: '甲原文' }, { id: 'b', content: '乙原文' }]);
    lib.note('a', { content: '甲原文加字' });
    lib.note('b', { content: '乙改' });
    lib.note('n', { content: '新的', name: '新' });
    // Another writer changed b after the journal was made against it.
    localStorage.setItem('test_j_v1', JSON.stringify([{ id: 'a', content: '甲原文' }, { id: 'b', content: '乙别处改过' }]));
  });
  const want = [{ id: 'n', content: '新的', name: '新' }, { id: 'a', content: '甲原文加字' }, { id: 'b', content: '乙别处改过' }];
  await page.reload();
  const got = await page.evaluate(async () => {
    const records = await DocLibrary.open('test_j_v1').load();
    const backup = Object.keys(localStorage).find((k) => /^test_j_v1_journal_backup_\d+$/.test(k));
    return { records, backup, kept: JSON.parse(localStorage.getItem(backup)), stored: JSON.parse(localStorage.getItem('test_j_v1')),
      journal: localStorage.getItem('test_j_v1_journal') };
  });
  assert.deepEqual(got.records, want);
  assert.deepEqual(got.stored, want, 'the replayed library is stored at once');
  assert.equal(got.journal, null, 'and the journal is spent');
  assert.deepEqual(got.kept.map((e) => e.id), ['a', 'b', 'n'], 'the backup holds the journal as it was');
  assert.deepEqual(await alertTexts(page), [`上次关闭前的最后改动有 1 处没能补回文档库，已原样备份为 ${got.backup}。`]);
  await dismissAlerts(page);
  await page.reload();
  assert.deepEqual(await page.evaluate(() => DocLibrary.open('test_j_v1').load()), want);
  assert.deepEqual(await alertTexts(page), []);
});

// Edits told by where they changed, as the source editor tells them. Each row runs its steps on a 100,000-character
// record: `edit` [from, to, insert] notes a change, `store` stores the text as it stands, `behind` changes the text
// without a note, as a writer the journal never heard of would. `reads` bounds what the journal read of the text after
// the first note, which reads it whole.
const changeCases = [
  { name: 'keys typed and deleted in the middle', steps: [['edit', 50000, 50000, '一'], ['edit', 50001, 50001, '二'], ['edit', 50001, 50002, '']], reads: 8 },
  { name: 'two edits far apart', steps: [['edit', 10, 10, '头'], ['edit', 99990, 99991, '尾']], reads: 100000 },
  { name: 'typing on after a store', steps: [['edit', 500, 500, '甲'], ['store'], ['edit', 600, 600, '乙'], ['edit', 601, 601, '丙']], reads: 8 },
  { name: 'typed back to the stored text', steps: [['edit', 7, 7, 'x'], ['edit', 7, 8, '']], reads: 8, spent: true },
  { name: 'a change to a text the journal did not note', steps: [['edit', 3, 3, 'a'], ['behind', 20, 30, '别处'], ['edit', 40, 40, 'b']], reads: 100000 },
  { name: 'a record never stored', fresh: true, steps: [['edit', 0, 0, '新'], ['edit', 1, 1, '的']], reads: 100000 },
];

test('an edit noted by where it changed comes back at the next start, and typing reads only what it changed', async () => {
  const { page } = await browser.openModule(LIBRARY);
  for (const c of changeCases) {
    const got = await page.evaluate(async (c) => {
      localStorage.clear();
      const lib = DocLibrary.open('test_c_v1');
      let text = Array.from({ length: 10000 }, (_, i) => String(i % 10)).join('#'.repeat(9)).slice(0, 100000);
      await lib.store(c.fresh ? [] : [{ id: 'a', content: text }]);
      if (c.fresh) text = '';
      let widest = 0;
      let notes = 0;
      for (const [op, from, to, insert] of c.steps) {
        if (op === 'store') {
          await lib.store([{ id: 'a', content: text }]);
          continue;
        }
        const before = text.length;
        text = text.slice(0, from) + insert + text.slice(to);
        if (op === 'behind') continue;
        const now = text;
        lib.noteChange('a', 'content', {
          from, to: from + insert.length, length: now.length, before,
          slice: (a, b) => {
            if (notes) widest = Math.max(widest, b - a);
            return now.slice(a, b);
          },
        });
        notes++;
      }
      const journal = localStorage.getItem('test_c_v1_journal');
      return { text, widest, journal };
    }, c);
    await page.reload();
    const records = await page.evaluate(() => DocLibrary.open('test_c_v1').load());
    assert.equal(records.find((r) => r.id === 'a').content, got.text, c.name + ': the edited text comes back');
    assert.ok(got.widest <= c.reads, `${c.name}: read ${got.widest} characters at most`);
    if (c.spent) assert.equal(got.journal, null, c.name + ': nothing unstored, no journal');
    else assert.ok(got.journal.length < 2000 || c.reads === 100000, c.name + ': the journal holds the splice only');
  }
});

const badJournals = [
  { name: 'not JSON', journal: '[{"id"' },
  { name: 'not a list', journal: '{"id":"a"}' },
  { name: 'a splice reaching past its text', journal: '[{"id":"a","fields":{"content":{"at":2,"cut":2,"text":"x","length":2,"sum":0}}}]' },
  { name: 'markup made against another text', journal: '[{"id":"a","fields":{"content":{"at":0,"cut":0,"text":"<img src=x onerror=alert(1)>","length":2,"sum":1}}}]' },
];

test('a journal that cannot be replayed is backed up as it was and the library stays as stored', async () => {
  const { page } = await browser.openModule(LIBRARY);
  for (const c of badJournals) {
    const got = await page.evaluate(async (journal) => {
      localStorage.clear();
      localStorage.setItem('test_bad_v1', '[{"id":"a","content":"原文"}]');
      localStorage.setItem('test_bad_v1_journal', journal);
      const records = await DocLibrary.open('test_bad_v1').load();
      const backup = Object.keys(localStorage).find((k) => /^test_bad_v1_journal_backup_\d+$/.test(k));
      return { records, backup, kept: localStorage.getItem(backup), journal: localStorage.getItem('test_bad_v1_journal') };
    }, c.journal);
    assert.deepEqual(got.records, [{ id: 'a', content: '原文' }], c.name);
    assert.equal(got.kept, c.journal, c.name);
    assert.equal(got.journal, null, c.name);
    assert.deepEqual(await alertTexts(page), [`上次关闭前的最后改动有 1 处没能补回文档库，已原样备份为 ${got.backup}。`], c.name);
    await dismissAlerts(page);
  }
});
