// A real X file drop onto the host window reaches the page as drag events carrying real files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, dragFiles, sleep, START_URL } from './harness.mjs';

test('two Markdown files and a folder dropped from another program arrive as files', async () => {
  const host = await startHost();
  let source;
  try {
    const drop = join(host.dirs.home, 'drop');
    mkdirSync(join(drop, 'site', 'img'), { recursive: true });
    writeFileSync(join(drop, 'readme.MD'), '# 说明\n');
    writeFileSync(join(drop, 'notes.md'), 'notes\r\n');
    writeFileSync(join(drop, 'site', 'index.html'), '<link rel="stylesheet" href="theme.css"><p>页</p>');
    writeFileSync(join(drop, 'site', 'theme.css'), 'p{color:red}');
    writeFileSync(join(drop, 'site', 'img', 'dot.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2]));

    await host.navigate(START_URL);
    await host.execute(`window.__drops = []; window.__types = [];
      addEventListener('dragover', (e) => { __types.push(e.dataTransfer.types.join()); e.preventDefault(); });
      addEventListener('drop', (e) => {
        e.preventDefault();
        __drops.push(Promise.all([...e.dataTransfer.files].map(async (f) =>
          [f.name, f.type, f.size, 'diskPath' in f, btoa(String.fromCharCode(...new Uint8Array(await f.arrayBuffer())))])));
      });
      return 1`);

    source = await dragFiles([join(drop, 'readme.MD'), join(drop, 'notes.md'), join(drop, 'site')]);

    let files = null;
    for (let i = 0; i < 100 && !files; i++) {
      await sleep(100);
      files = await host.execute('return __drops.length ? __drops[0] : null');
    }
    assert.ok(files, 'no drop reached the page');
    // Dropped files stay unbound: no diskPath, exactly as a browser hands them over.
    const expected = [
      ['readme.MD', 'text/markdown', '# 说明\n'],
      ['notes.md', 'text/markdown', 'notes\r\n'],
      ['dot.png', 'image/png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2])],
      ['index.html', 'text/html', '<link rel="stylesheet" href="theme.css"><p>页</p>'],
      ['theme.css', 'text/css', 'p{color:red}'],
    ].map(([name, type, content]) => {
      const bytes = Buffer.from(content);
      return [name, type, bytes.length, false, bytes.toString('base64')];
    });
    assert.deepEqual(files, expected);
    const types = await host.execute('return __types');
    assert.ok(types.length > 0 && types.every((t) => t === 'Files'), `drag-over types ${types}`);
    assert.equal(await host.execute('return location.href'), START_URL);
  } finally {
    source?.kill('SIGKILL');
    await host.close();
  }
});
