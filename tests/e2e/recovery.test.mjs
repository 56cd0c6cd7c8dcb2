// A killed web process: the host loads the workbench again and the page tells the user. WebDriver ends its
// session when the page's process dies, so a session only notes where to look and a plain host is watched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startHost, startPlainHost, findWindow, screenPixel, until, xdotool, START_URL } from './harness.mjs';

const webProcesses = (host) => host.processes().filter((pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
  } catch {
    return false;
  }
});

test('after its web process is killed the host loads the workbench again and the alert is up', async () => {
  let host = await startHost();
  const dirs = host.dirs;
  let spot;
  let pageColour;
  let alertColour;
  try {
    await host.navigate(START_URL);
    await until(() => host.execute("return document.querySelectorAll('#doc-items li.active').length > 0"), 'the list');
    await host.execute("MD.loadExternal('崩溃前', '# 已经存好的'); return 1");
    await until(() => host.execute("return (localStorage.getItem('qorn_md_docs_v1') || '').includes('已经存好的')"),
      'the stored document');
    // A corner of the document list, where nothing moves: the page's colour, then the colour under an alert.
    const rect = await host.windowRect();
    spot = [rect.x + 12, rect.y + rect.height - 12];
    await xdotool('mousemove', 5, 5);
    const steady = async (unlike) => {
      let last = null;
      return until(async () => {
        const colour = await screenPixel(...spot);
        const settled = colour === last && colour !== unlike;
        last = colour;
        return settled && colour;
      }, 'a steady colour');
    };
    pageColour = await steady(null);
    await host.execute("UI.alert('量一下遮罩的颜色'); return 1");
    alertColour = await steady(pageColour);
    const sum = (c) => c.split(',').map(Number).reduce((a, b) => a + b, 0);
    assert.ok(sum(alertColour) < sum(pageColour), `the alert darkens the page: ${pageColour} -> ${alertColour}`);
  } finally {
    await host.close();
  }
  host = startPlainHost({ dirs });
  try {
    await findWindow('^Dovetome$');
    await xdotool('mousemove', 5, 5);
    await until(async () => (await screenPixel(...spot)) === pageColour, 'the workbench', 30000);
    const victims = webProcesses(host);
    assert.ok(victims.length > 0, 'a web process runs');
    for (const pid of victims) process.kill(pid, 'SIGKILL');
    await until(() => webProcesses(host).some((pid) => !victims.includes(pid)), 'a new web process', 30000);
    await until(async () => (await screenPixel(...spot)) === alertColour, 'the alert over the reloaded workbench', 30000);
  } finally {
    await host.close();
  }
});
