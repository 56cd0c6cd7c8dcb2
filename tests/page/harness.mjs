// Page-test harness: serves ui/ on 127.0.0.1 and drives Debian's Chromium through playwright-core.
import { chromium } from 'playwright-core';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer, UI_ROOT } from '../../scripts/serve.mjs';

export const REPO_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const FIXTURES = join(REPO_ROOT, 'tests', 'fixtures');

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// One browser and one server per test file. Every openPage gets a fresh context, so storage starts empty.
export async function startBrowser() {
  const { server, port } = await startStaticServer({ mounts: { '/': UI_ROOT, '/fixtures/': FIXTURES } });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const base = `http://127.0.0.1:${port}/`;

  async function close() {
    await browser.close();
    server.close();
  }

  // Opens a page (the workbench by default) and records console errors and uncaught exceptions.
  // `init` runs before the page's own scripts on every load (to seed storage or stand in for the host).
  async function openPage(path = 'index.html', { init, initArg, viewport = { width: 1220, height: 800 } } = {}) {
    const context = await browser.newContext({ viewport, acceptDownloads: true });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => {
      // The browser asks for /favicon.ico on its own; the page never refers to one.
      if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url)) errors.push(m.text());
    });
    page.on('pageerror', (e) => errors.push(String(e)));
    if (init) await page.addInitScript(init, initArg);
    await page.goto(base + path);
    return { page, context, errors };
  }

  return { browser, base, openPage, close };
}
