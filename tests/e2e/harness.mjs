// End-to-end harness: drives the real host through WebKitWebDriver under the current X display.
import { spawn, execFile as execFileCb } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const execFile = promisify(execFileCb);

export const REPO_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const HOST_BIN = join(REPO_ROOT, 'build', 'dovetome');
export const BUILD_DIR = join(REPO_ROOT, 'build');
export const ARTIFACTS = join(REPO_ROOT, 'test-artifacts');
export const START_URL = 'dovetome://app/index.html';
// Page-side pieces of the scripts given to `execute` for the Markdown editor: its view, and a statement that writes
// `arguments[0]` over its whole text as one edit the view takes for typing.
export const MD_VIEW = "CM.EditorView.findFromDOM(document.getElementById('md-editor'))";
export const SET_MD_TEXT = `const view = ${MD_VIEW};
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } });`;

// A fresh HOME with its own XDG folders; a test may reuse one to start the host again on the same data.
export function freshHome(label = 'e2e') {
  const home = mkdtempSync(join(tmpdir(), `dovetome-${label}-`));
  const dirs = {
    home,
    data: join(home, '.local', 'share'),
    cache: join(home, '.cache'),
    config: join(home, '.config'),
    runtime: join(home, '.run'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

// Makes user folders below HOME and tells GTK where they are: `folders` maps an XDG name (DOWNLOAD, DOCUMENTS) to a
// folder name; answers the paths by the same names.
export function userFolders(dirs, folders) {
  const entries = Object.entries(folders);
  for (const [, name] of entries) mkdirSync(join(dirs.home, name));
  writeFileSync(join(dirs.config, 'user-dirs.dirs'), entries.map(([key, name]) => `XDG_${key}_DIR="$HOME/${name}"\n`).join(''));
  return Object.fromEntries(entries.map(([key, name]) => [key, join(dirs.home, name)]));
}

export function hostEnv(dirs) {
  return {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY ?? '',
    XAUTHORITY: process.env.XAUTHORITY ?? '',
    LANG: 'C.UTF-8',
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every process below `pid`, read from /proc, so the host the driver launched can be ended too.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* the process ended while we looked */ }
  }
  const out = [];
  const walk = (p) => (children.get(p) || []).forEach((c) => { out.push(c); walk(c); });
  walk(pid);
  return out;
}

// A process that has ended but not yet been reaped counts as gone.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

function killTree(pid) {
  for (const p of [...descendants(pid), pid]) {
    try { process.kill(p, 'SIGKILL'); } catch { /* already gone */ }
  }
  try { process.kill(-pid, 'SIGKILL'); } catch { /* group already gone */ }
}

// Runs xdotool against the test display.
export async function xdotool(...args) {
  const { stdout } = await execFile('xdotool', args.map(String), { env: process.env });
  return stdout.trim();
}

// The id of the first visible window whose title matches `pattern`, waiting up to `timeoutMs`.
export async function findWindow(pattern, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const ids = await xdotool('search', '--onlyvisible', '--name', pattern);
      if (ids) return ids.split('\n')[0];
    } catch { /* xdotool exits 1 when nothing matches yet */ }
    if (Date.now() > deadline) throw new Error(`no window named ${pattern} appeared`);
    await sleep(100);
  }
}

// Starts WebKitWebDriver (own process group) and a session that launches build/dovetome --automation.
// `prepare(dirs)` runs before the start, to place handlers or folder settings into the fresh HOME.
// `args` are passed to the host after the automation switch (files named on its command line); `env` adds
// variables to the host's environment.
export async function startHost({ dirs = freshHome(), prepare, args = [], env = {} } = {}) {
  if (prepare) prepare(dirs);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...hostEnv(dirs), ...env }, detached: true, stdio: ['ignore', 'ignore', process.env.E2E_DEBUG ? 'inherit' : 'pipe'],
  });
  let driverLog = '';
  driver.stderr?.on('data', (d) => { driverLog += d; });
  const base = `http://127.0.0.1:${port}`;
  let sessionId = null;

  // A host that cannot start leaves the driver waiting for ever, so every call has a deadline.
  async function call(method, path, body, timeoutMs = 60000) {
    const response = await fetch(base + path, {
      method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json().catch(() => ({}));
    if (!response.ok) {
      const v = json.value || {};
      throw new Error(`${method} ${path}: ${response.status} ${v.error || ''} ${v.message || ''}`);
    }
    return json.value;
  }
  const session = (path) => `/session/${sessionId}${path}`;

  async function close() {
    // The host's helper processes outlive it for a moment and are then no longer its children, so they
    // are noted before the window closes.
    const helpers = descendants(driver.pid);
    try {
      if (sessionId) await Promise.race([call('DELETE', session('')), sleep(3000)]);
    } catch { /* the host may already be gone; it is killed below either way */ }
    // A closed window ends the host and its web processes on their own; killing them at once could
    // lose local storage that the network process has not yet written, and a host started next on
    // the same folders would not find it.
    const alive = () => [...helpers, ...descendants(driver.pid)].filter(running);
    for (let i = 0; i < 200 && alive().length > 0; i++) await sleep(100);
    for (const p of alive()) {
      try { process.kill(p, 'SIGKILL'); } catch { /* already gone */ }
    }
    killTree(driver.pid);
  }

  try {
    for (let i = 0; ; i++) {
      try { await call('GET', '/status'); break; } catch (e) {
        if (i > 100) throw new Error(`WebKitWebDriver did not start: ${e.message}\n${driverLog}`);
        await sleep(50);
      }
    }
    const created = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: HOST_BIN, args: ['--automation', ...args] } } },
    });
    sessionId = created.sessionId;
  } catch (error) {
    await close();
    throw error;
  }

  const host = {
    dirs,
    capabilities: null,
    call,
    close,
    navigate: (url = START_URL) => call('POST', session('/url'), { url }),
    // Runs a function body in the page; a returned promise is awaited.
    execute: (script, args = []) => call('POST', session('/execute/sync'), { script, args }),
    // Runs a function body that ends by calling arguments[arguments.length - 1](value).
    executeAsync: (script, args = []) => call('POST', session('/execute/async'), { script, args }),
    windowRect: () => call('GET', session('/window/rect')),
    // Types `text` into the element `selector` names through WebDriver key input, which focuses it first.
    async sendKeys(selector, text) {
      const found = await call('POST', session('/element'), { using: 'css selector', value: selector });
      await call('POST', session(`/element/${Object.values(found)[0]}/value`), { text });
    },
    async screenshot(name) {
      const png = Buffer.from(await call('GET', session('/screenshot')), 'base64');
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `${name}.png`);
      writeFileSync(file, png);
      return file;
    },
    // Calls the host bridge from the page: { ok, value } or { ok: false, error }.
    invoke: (command, args) => call('POST', session('/execute/async'), {
      script: `const done = arguments[2];
        window.__HOST__.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: true, value }), (e) => done({ ok: false, error: e.message, isError: e instanceof Error }));`,
      args: [command, args],
    }),
  };
  return host;
}

// Polls `probe` until it gives a truthy value, which is returned.
export async function until(probe, label, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${label}`);
    await sleep(150);
  }
}

// Starts the host as a user does, without WebDriver: a page under automation never reaches the print
// dialog, so that path is driven with xdotool alone. `close()` ends the host and its web processes.
export function startPlainHost({ dirs }) {
  const child = spawn(HOST_BIN, [], {
    env: hostEnv(dirs), detached: true, stdio: ['ignore', 'ignore', process.env.E2E_DEBUG ? 'inherit' : 'ignore'],
  });
  // `processes()`: the host and every helper process it started (web, network), by pid.
  return { dirs, pid: child.pid, processes: () => descendants(child.pid), close: async () => killTree(child.pid) };
}

// Standard deviation of a screenshot's grey levels (0 for a blank image), through ImageMagick.
export async function greyDeviation(pngFile) {
  const { stdout } = await execFile('convert', [pngFile, '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:']);
  return Number(stdout.trim());
}

// Drags `paths` onto the host window as a file manager would: a small GTK drag source at the screen's top
// left offers them, and the pointer carries them over. Returns the source, which the caller kills.
export async function dragFiles(paths) {
  const source = spawn(join(BUILD_DIR, 'dragsrc'), paths, { env: process.env, stdio: 'ignore' });
  try {
    await findWindow('^dragsrc$');
    await xdotool('mousemove', '--sync', 100, 100);
    await xdotool('mousedown', 1);
    for (let i = 1; i <= 30; i++) {
      await xdotool('mousemove', '--sync', 100 + i * 25, 100 + i * 13);
      await sleep(20);
    }
    await xdotool('mouseup', 1);
  } catch (e) {
    source.kill('SIGKILL');
    throw e;
  }
  return source;
}

export { execFile, sleep };
