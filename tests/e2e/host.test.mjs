// The real host window under Xvfb: size and minimum, the embedded page, persistence, zoom, start failure.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  startHost, freshHome, hostEnv, findWindow, xdotool, greyDeviation, sleep, HOST_BIN, START_URL,
} from './harness.mjs';

const pageSize = 'return { w: innerWidth, h: innerHeight, dpr: devicePixelRatio }';

describe('main window', () => {
  let host;
  let windowId;
  before(async () => {
    host = await startHost();
    await host.navigate(START_URL);
    windowId = await findWindow('^Dovetome$');
  });
  after(() => host?.close());

  test('opens centred at 1220 × 800 with the product name and version', async () => {
    assert.deepEqual(await host.execute(pageSize), { w: 1220, h: 800, dpr: 1 });
    const rect = await host.windowRect();
    assert.equal(rect.width, 1220);
    assert.equal(rect.height, 800);
    // Without a window manager the client itself is centred on the 1920 × 1080 screen.
    assert.deepEqual([rect.x, rect.y], [350, 140]);
    const version = spawnSync(HOST_BIN, ['--version'], { encoding: 'utf8' });
    assert.equal(version.stdout.trim(), 'Dovetome 1.8.5');
  });

  test('shows the embedded workbench page', async () => {
    assert.equal(await host.execute('return document.title'), 'Dovetome · 本地离线 · 免费');
    assert.equal(await host.execute("return document.getElementById('tab-md').textContent"), 'Markdown 编辑器');
    const shot = await host.screenshot('host-workbench');
    assert.ok(await greyDeviation(shot) > 0.02, `screenshot ${shot} looks blank`);
  });

  test('serves text with its content type and answers unknown paths with the workbench', async () => {
    const types = await host.execute(`return Promise.all(['assets/js/app.js', 'vendor/md/markdown-it.min.js', 'assets/img/wecom-qr.png']
      .map((p) => fetch(p).then((r) => r.status + ' ' + r.headers.get('content-type'))))`);
    assert.deepEqual(types, ['200 text/javascript; charset=utf-8', '200 text/javascript; charset=utf-8', '200 image/png']);
    // The window itself only ever loads the workbench document; the scheme still answers any path with it.
    const fallback = await host.execute(`return fetch('nope/missing.txt').then((r) => r.text().then((t) =>
      [r.status, r.headers.get('content-type'), t.includes('id="tab-html"')]))`);
    assert.deepEqual(fallback, [200, 'text/html; charset=utf-8', true]);
  });

  test('Ctrl + plus, Ctrl + minus and Ctrl + wheel do not zoom', async () => {
    const before = await host.execute(pageSize);
    await host.execute("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key)); return 1");
    await xdotool('windowfocus', '--sync', windowId);
    await xdotool('mousemove', '--window', windowId, 600, 400);
    await xdotool('key', '--window', windowId, 'ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+KP_Add');
    await xdotool('keydown', 'ctrl');
    await xdotool('click', '--repeat', 3, 4);
    await xdotool('keyup', 'ctrl');
    await sleep(300);
    assert.deepEqual(await host.execute(pageSize), before);
    // The keys reached the page, so the check above saw real key presses.
    assert.ok((await host.execute('return __keys')).includes('-'));
  });

  test('refuses to shrink below 960 × 640', async () => {
    await xdotool('windowsize', windowId, 500, 400);
    let size;
    for (let i = 0; i < 30; i++) {
      await sleep(100);
      size = await host.execute(pageSize);
      if (size.w === 960 && size.h === 640) break;
    }
    assert.deepEqual([size.w, size.h], [960, 640]);
  });
});

test('local storage survives closing and starting again', async () => {
  const dirs = freshHome('storage');
  const first = await startHost({ dirs });
  try {
    await first.navigate(START_URL);
    await first.execute("localStorage.setItem('e2e_probe', '保留 ✓'); return 1");
  } finally {
    await first.close();
  }
  const second = await startHost({ dirs });
  try {
    await second.navigate(START_URL);
    assert.equal(await second.execute("return localStorage.getItem('e2e_probe')"), '保留 ✓');
  } finally {
    await second.close();
  }
});

test('without a display the start fails with the start-up line and no window', () => {
  const env = hostEnv(freshHome('nodisplay'));
  delete env.DISPLAY;
  const run = spawnSync(HOST_BIN, [], { env, encoding: 'utf8', timeout: 15000 });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /^启动失败：Dovetome .+/m);
});
