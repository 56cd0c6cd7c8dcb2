// Downloads of the real host: named files in the user's download folder, never overwritten.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, sleep, START_URL } from './harness.mjs';

async function waitForFiles(folder, count, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const names = existsSync(folder) ? readdirSync(folder).filter((n) => !n.startsWith('.')) : [];
    if (names.length >= count || Date.now() > deadline) return names.sort();
    await sleep(100);
  }
}

describe('downloads', () => {
  let host;
  let downloads;
  before(async () => {
    host = await startHost({
      prepare(dirs) {
        downloads = join(dirs.home, '下载');
        mkdirSync(downloads);
        writeFileSync(join(dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
      },
    });
    await host.navigate(START_URL);
  });
  after(() => host?.close());

  test('a page download lands in the download folder and a second one does not replace it', async () => {
    for (const text of ['first', 'second!']) {
      await host.execute(`const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([arguments[0]], { type: 'application/pdf' }));
        a.download = '报告.pdf'; document.body.appendChild(a); a.click(); a.remove(); return 1`, [text]);
      await waitForFiles(downloads, text === 'first' ? 1 : 2);
    }
    assert.deepEqual(await waitForFiles(downloads, 2), ['报告 (1).pdf', '报告.pdf']);
    assert.equal(readFileSync(join(downloads, '报告.pdf'), 'utf8'), 'first');
    assert.equal(readFileSync(join(downloads, '报告 (1).pdf'), 'utf8'), 'second!');
    assert.equal(await host.execute('return location.href'), START_URL);
  });

  test("the page's own downloads start from a link never put in the document, and the page learns where they went", async () => {
    const got = await host.execute(`const before = document.getElementsByTagName('*').length;
      return FileSaver.download('报告.pdf', 'third', 'application/pdf').then((res) =>
        ({ res, gained: document.getElementsByTagName('*').length - before }))`);
    const path = join(downloads, '报告 (2).pdf');
    assert.deepEqual(got, { res: { ok: true, name: '报告 (2).pdf', path }, gained: 0 });
    assert.equal(readFileSync(path, 'utf8'), 'third');
  });
});
