// One instance per profile: a second start hands its files to the running window and ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, hostEnv, until, HOST_BIN, START_URL } from './harness.mjs';

test('a second start on the same profile hands its file to the first window and ends', async () => {
  const host = await startHost();
  try {
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li').length > 0"), 'the Markdown list');
    const notes = join(host.dirs.home, 'second.md');
    writeFileSync(notes, '# 第二次启动带来的\n');
    const second = spawn(HOST_BIN, [notes], { env: hostEnv(host.dirs), stdio: 'ignore' });
    const code = await new Promise((resolve) => second.on('exit', resolve));
    assert.equal(code, 0, 'the second start ends at once');
    const bound = await until(() => host.execute(`return JSON.parse(localStorage.getItem('qorn_md_docs_v1') || '[]')
      .filter((d) => d.filePath === arguments[0]).map((d) => d.content)`, [notes]).then((list) => list.length && list),
    'the handed file in the first window');
    assert.deepEqual(bound, ['# 第二次启动带来的\n']);
    assert.equal(await host.execute("return document.getElementById('md-saved-to').textContent"), '已关联 second.md');
  } finally {
    await host.close();
  }
});
