// The page bridge inside the real host: file commands, rejections, native dialogs, the URL opener.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, findWindow, xdotool, sleep, START_URL } from './harness.mjs';

const SCHEMES = ['http', 'https', 'mailto', 'tel'];

// A desktop handler for the four schemes that writes each URL it gets into a file.
function installUrlSink(dirs) {
  const sink = join(dirs.home, 'opened.txt');
  const script = join(dirs.home, 'urlsink.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${sink}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(dirs.data, 'applications'), { recursive: true });
  writeFileSync(join(dirs.data, 'applications', 'e2e-urlsink.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=URL sink', `Exec=${script} %u`, 'NoDisplay=true',
    `MimeType=${SCHEMES.map((s) => `x-scheme-handler/${s};`).join('')}`, '',
  ].join('\n'));
  writeFileSync(join(dirs.config, 'mimeapps.list'), ['[Default Applications]',
    ...SCHEMES.map((s) => `x-scheme-handler/${s}=e2e-urlsink.desktop`), ''].join('\n'));
  return sink;
}

async function linesOf(file, count) {
  for (let i = 0; i < 50; i++) {
    if (existsSync(file)) {
      const lines = readFileSync(file, 'utf8').split('\n').filter(Boolean);
      if (lines.length >= count) return lines;
    }
    await sleep(100);
  }
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

describe('page bridge', () => {
  let host;
  let sink;
  before(async () => {
    host = await startHost({ prepare: (dirs) => { sink = installUrlSink(dirs); } });
    await host.navigate(START_URL);
  });
  after(() => host?.close());

  test('save, read as text and read as Base64 give the same content', async () => {
    const path = join(host.dirs.home, '笔记.md');
    const text = '\uFEFF# 标题\r\nline2\n中文 😀 \u0000 nul\n';
    const saved = await host.invoke('save_text_file', { path, contents: text });
    const onDisk = statSync(path);
    assert.deepEqual(saved, { ok: true, value: { mtimeMs: saved.value.mtimeMs, size: Buffer.byteLength(text) } });
    assert.ok(Math.abs(saved.value.mtimeMs - onDisk.mtimeMs) < 0.01, 'the stamp is the file\'s modification time');
    assert.deepEqual(readFileSync(path), Buffer.from(text, 'utf8'));
    assert.deepEqual(await host.invoke('read_text_file', { path, stamped: true }), { ok: true, value: { content: text, ...saved.value } });
    assert.deepEqual(await host.invoke('stat_file', { path }), { ok: true, value: saved.value });
    assert.deepEqual(await host.invoke('read_text_file', { path }), { ok: true, value: text });
    assert.deepEqual(await host.invoke('read_file_base64', { path }),
      { ok: true, value: Buffer.from(text, 'utf8').toString('base64') });
  });

  test('failures reach the page as rejected promises with the host text', async () => {
    const home = host.dirs.home;
    writeFileSync(join(home, 'gbk.txt'), Buffer.from([0xd6, 0xd0, 0xce, 0xc4]));
    const cases = [
      ['read_text_file', { path: join(home, 'gbk.txt') }, 'stream did not contain valid UTF-8'],
      ['save_text_file', { path: join(home, 'no', 'x.md'), contents: '' }, 'No such file or directory (os error 2)'],
      ['save_text_file', { path: 7, contents: '' }, 'argument `path` of command `save_text_file` must be a string'],
      ['open_url', { url: 'file:///etc/passwd' }, 'URL not allowed: only http, https, mailto and tel open'],
      ['no_such_command', {}, 'unknown command `no_such_command`'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await host.invoke(command, args), { ok: false, error, isError: true }, command);
    }
    assert.equal(existsSync(join(home, 'no')), false);
  });

  test('the bridge object cannot be replaced by the page', async () => {
    const kept = await host.execute(`const before = window.__HOST__;
      try { window.__HOST__ = null; } catch (e) {}
      return window.__HOST__ === before && Object.isFrozen(before) && typeof before.invoke === 'function'`);
    assert.equal(kept, true);
  });

  test('alert and confirm do not block the page', async () => {
    const [value, ms] = await host.execute(`const t = Date.now(); alert('提示'); const c = confirm('继续？');
      return [c, Date.now() - t]`);
    assert.equal(value, false);
    assert.ok(ms < 1000, `alert and confirm took ${ms} ms`);
  });

  test('the URL opener hands allowed URLs to the desktop handler, also from the link rule', async () => {
    const urls = ['https://dovetome.example/a?q=中', 'mailto:help@dovetome.example', 'tel:+8612345'];
    for (const url of urls) assert.deepEqual(await host.invoke('open_url', { url }), { ok: true, value: null }, url);
    const clicked = await host.execute(`const a = document.createElement('a');
      a.href = 'https://dovetome.example/link'; a.target = '_blank'; a.textContent = 'x'; document.body.appendChild(a);
      const cancelled = !a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
      const plain = document.createElement('a'); plain.href = 'https://dovetome.example/same-window';
      document.body.appendChild(plain);
      plain.addEventListener('click', (e) => e.preventDefault());
      plain.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
      a.remove(); plain.remove();
      return [cancelled, location.href]`);
    assert.deepEqual(clicked, [true, START_URL]);
    const opened = await linesOf(sink, 4);
    assert.deepEqual(opened.sort(), ['https://dovetome.example/a?q=中', 'https://dovetome.example/link',
      'mailto:help@dovetome.example', 'tel:+8612345'].sort());
  });

  test('the native save dialog answers the chosen path, and null when cancelled', async () => {
    // xdotool types ASCII reliably; Chinese paths are covered by the file round trip above.
    const target = join(host.dirs.home, 'saved-note.md');
    const options = { title: '保存笔记', defaultPath: '笔记.md', filters: [{ name: 'MD 文件', extensions: ['md'] }] };
    const answer = host.invoke('dialog_save', { options });
    const dialog = await findWindow('^保存笔记$');
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', 'ctrl+a');
    await xdotool('type', '--delay', 20, target);
    await xdotool('key', 'Return');
    assert.deepEqual(await answer, { ok: true, value: target });

    const cancelled = host.invoke('dialog_open', { options: { title: '打开文件', multiple: true } });
    const open = await findWindow('^打开文件$');
    // While the dialog is open the page keeps answering.
    assert.equal(await host.execute('return 1 + 1'), 2);
    await xdotool('windowfocus', '--sync', open);
    await xdotool('key', 'Escape');
    assert.deepEqual(await cancelled, { ok: true, value: null });
  });
});
