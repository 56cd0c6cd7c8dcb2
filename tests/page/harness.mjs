// Page-test harness: serves ui/ on 127.0.0.1 and drives Debian's Chromium through playwright-core.
import { chromium } from 'playwright-core';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer, UI_ROOT } from '../../scripts/serve.mjs';

export const REPO_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const FIXTURES = join(REPO_ROOT, 'tests', 'fixtures');

// The Markdown libraries, in the order the workbench loads them.
export const MD_VENDOR = [
  'vendor/md/markdown-it.min.js', 'vendor/md/markdown-it-cjk-friendly.min.js', 'vendor/md/markdown-it-task-lists.min.js',
  'vendor/md/markdown-it-footnote.min.js', 'vendor/md/markdown-it-deflist.min.js', 'vendor/md/markdown-it-anchor.umd.js',
  'vendor/md/highlight.min.js', 'vendor/purify.min.js', 'vendor/katex/katex.min.js',
];

// A blank page that loads only `scripts` (paths under ui/) after `head` and `body`, so a module is tested on its own.
export function modulePage(scripts, { head = '', body = '' } = {}) {
  return '<!DOCTYPE html><html lang="zh-CN"><head><meta charset="UTF-8">' + head + '</head><body>' + body +
    scripts.map((src) => `<script src="/${src}"></script>`).join('') + '</body></html>';
}

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// The host's word on each download the page starts, as the real host sends it: like the host it learns of the
// download from the browser, however the page started it, and takes the browser's name for it. The file lands in
// `folder` under that name, or under "name (1)" once that name was used; `window.__downloadError` (a reason) makes
// the next downloads fail instead. The browser still downloads the file, so its content can be checked too.
function standInDownloads(page, folder) {
  const used = new Set();
  page.on('download', async (download) => {
    const url = download.url();
    const name = download.suggestedFilename();
    try {
      let detail = { url, name, folder, error: await page.evaluate(() => window.__downloadError) };
      if (!detail.error) {
        const dot = name.lastIndexOf('.');
        const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
        let final = name;
        for (let n = 1; used.has(final); n++) final = `${stem} (${n})${ext}`;
        used.add(final);
        detail = { url, name, path: `${folder}/${final}` };
      }
      await page.evaluate((d) => window.dispatchEvent(new CustomEvent('dovetome-download', { detail: d })), detail);
    } catch (err) {
      // A page closed before its download was answered has nobody left to tell.
      if (!page.isClosed()) throw err;
    }
  });
}

// Starts watching the page's document for elements it gains; the returned function stops the watch and answers
// { passing, gained }: the outer HTML of elements put in and taken out again meanwhile, and how many more elements
// the document holds than at the start. A part the page repaints swaps its elements and gains nothing.
export async function watchGainedElements(page) {
  await page.evaluate(() => {
    const count = () => document.getElementsByTagName('*').length;
    const start = count();
    const added = [];
    const note = (records) => records.forEach((r) => r.addedNodes.forEach((n) => {
      if (n.nodeType === Node.ELEMENT_NODE) added.push(n);
    }));
    const watch = new MutationObserver(note);
    watch.observe(document, { childList: true, subtree: true });
    window.__stopWatching = () => {
      note(watch.takeRecords());
      watch.disconnect();
      return { passing: added.filter((n) => !n.isConnected).map((n) => n.outerHTML), gained: count() - start };
    };
  });
  return () => page.evaluate(() => window.__stopWatching());
}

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
  // `init` runs before the page's own scripts on every load (to seed storage or stand in for the host);
  // `hostDownloads` (a folder) answers each download as the host does, see standInDownloads; `html` is served at
  // `path` in place of a file.
  async function openPage(path = 'index.html', { init, initArg, hostDownloads, html, viewport = { width: 1220, height: 800 } } = {}) {
    const context = await browser.newContext({ viewport, acceptDownloads: true });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => {
      // The browser asks for /favicon.ico on its own; the page never refers to one.
      if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location().url)) errors.push(m.text());
    });
    page.on('pageerror', (e) => errors.push(String(e)));
    if (init) await page.addInitScript(init, initArg);
    if (hostDownloads) standInDownloads(page, hostDownloads);
    if (html != null) await context.route(base + path, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: html }));
    await page.goto(base + path);
    return { page, context, errors };
  }

  // Opens modulePage(scripts, parts) in a fresh context, with openPage's error record.
  function openModule(scripts, parts) {
    return openPage('module.html', { html: modulePage(scripts, parts) });
  }

  return { browser, base, openPage, openModule, close };
}
