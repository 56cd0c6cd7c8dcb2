// Documents inside the real host: no frame but the workbench reaches the host's message handler.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, until, START_URL } from './harness.mjs';

describe('untrusted documents in the host', () => {
  let host;
  before(async () => {
    host = await startHost();
    await host.navigate(START_URL);
    await until(() => host.execute('return !!window.App && document.readyState === "complete"'), 'the workbench');
  });
  after(() => host?.close());

  test('the workbench calls the host; its own scripts and every frame find no message handler', async () => {
    assert.deepEqual(await host.invoke('no_such_command', {}),
      { ok: false, error: 'unknown command `no_such_command`', isError: true });
    // A frame that may run scripts, with a nested blank frame of its own: each reports what it can reach.
    const reached = await host.executeAsync(`const done = arguments[0];
      const frame = document.createElement('iframe');
      frame.srcdoc = '<script>' +
        'const inner = document.createElement("iframe"); document.documentElement.appendChild(inner);' +
        'const seen = [window, parent, inner.contentWindow].map((w) => typeof (w.webkit && w.webkit.messageHandlers' +
        ' && w.webkit.messageHandlers.dovetome));' +
        'parent.postMessage({ probe: seen }, "*");<\\/script>';
      window.addEventListener('message', function on(e) {
        if (!e.data || !e.data.probe) return;
        window.removeEventListener('message', on);
        frame.remove();
        done({ frames: e.data.probe, top: typeof (window.webkit && window.webkit.messageHandlers &&
          window.webkit.messageHandlers.dovetome) });
      });
      document.body.appendChild(frame);`);
    assert.deepEqual(reached, { frames: ['undefined', 'undefined', 'undefined'], top: 'undefined' });
  });
});
