// A killed web process: the host loads the workbench again. WebDriver ends its session when the page's process
// dies, so a plain host is watched from outside: its processes and what its window shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startPlainHost, freshHome, findWindow, greyDeviation, until, xdotool, execFile, ARTIFACTS } from './harness.mjs';

const webProcesses = (host) => host.processes().filter((pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
  } catch {
    return false;
  }
});

// How much the window's picture varies: a view with no page left is one flat colour.
async function windowDeviation(id, name) {
  const geometry = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', id)).split('\n').map((l) => l.split('=')));
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, `${name}.png`);
  await execFile('import', ['-silent', '-window', 'root', '-crop',
    `${geometry.WIDTH}x${geometry.HEIGHT}+${geometry.X}+${geometry.Y}`, file]);
  return greyDeviation(file);
}

test('after its web process is killed the host loads the workbench again', async () => {
  const host = startPlainHost({ dirs: freshHome('recovery') });
  try {
    const id = await findWindow('^Dovetome$');
    await xdotool('mousemove', 5, 5);
    await until(async () => (await windowDeviation(id, 'recovery-before')) > 0.02, 'the workbench', 30000);
    const victims = await until(() => webProcesses(host).length && webProcesses(host), 'a web process');
    for (const pid of victims) process.kill(pid, 'SIGKILL');
    await until(() => webProcesses(host).some((pid) => !victims.includes(pid)), 'a new web process', 30000);
    await until(async () => (await windowDeviation(id, 'recovery-after')) > 0.02, 'the workbench again', 30000);
  } finally {
    await host.close();
  }
});
