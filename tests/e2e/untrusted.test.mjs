// Documents inside the real host: no frame but the workbench reaches the host's message handler, and no link of a
// document takes the window off the workbench.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, until, xdotool, START_URL, SET_MD_TEXT } from './harness.mjs';

// A relative link and an SVG link, each followed by a real click.
const LINKS = '<p><a id="rel" href="other.md">相对链接</a></p>' +
  '<p><svg width="160" height="40"><a id="svg" href="docs/guide.md"><rect width="160" height="40" fill="#09f"></rect>' +
  '</a></svg></p>';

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

  // Clicks the element with the pointer, then a marker button; once the marker's click arrived, the link's click was
  // handled, and a window that had left the workbench would not hold the marker any more.
  async function clickThenMark(selector) {
    const rect = await host.windowRect();
    const centre = await host.execute(`const mark = document.getElementById('e2e-mark') || document.body.appendChild(
        Object.assign(document.createElement('button'), { id: 'e2e-mark', textContent: '标',
          onclick() { window.__marks = (window.__marks || 0) + 1; } }));
      Object.assign(mark.style, { position: 'fixed', left: '4px', bottom: '4px', zIndex: 99999 });
      const at = (el) => { el.scrollIntoView({ block: 'center' }); const r = el.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
      return [at(document.querySelector(arguments[0])), at(mark), window.__marks || 0]`, [selector]);
    const [[x, y], [mx, my], marks] = centre;
    await xdotool('mousemove', '--sync', rect.x + x, rect.y + y, 'click', 1);
    await xdotool('mousemove', '--sync', rect.x + mx, rect.y + my, 'click', 1);
    await until(() => host.execute('return (window.__marks || 0) > arguments[0]', [marks]), `the click on ${selector}`);
    return host.execute('return [location.href, typeof App, typeof MD, document.querySelectorAll("#doc-items li").length > 0]');
  }

  const onWorkbench = [START_URL, 'object', 'object', true];

  test('links in the Markdown preview leave the window on the workbench', async () => {
    await host.execute(`document.getElementById('tab-md').click(); ${SET_MD_TEXT} return 1`, ['# 链接\n\n' + LINKS]);
    await until(() => host.execute("return !!document.querySelector('#md-preview #svg')"), 'the preview');
    for (const id of ['#md-preview #rel', '#md-preview #svg rect']) assert.deepEqual(await clickThenMark(id), onWorkbench, id);
  });

  test('links in the HTML region leave the window on the workbench', async () => {
    await host.execute(`document.getElementById('tab-html').click();
      HTMLEditor.loadDoc('链接', arguments[0], ''); return 1`, [LINKS]);
    await until(() => host.execute("return !!document.querySelector('#html-editor #svg')"), 'the region');
    for (const id of ['#html-editor #rel', '#html-editor #svg rect']) assert.deepEqual(await clickThenMark(id), onWorkbench, id);
  });

  test('the host alone refuses a link the page does not hold', async () => {
    await host.execute(`const box = document.createElement('div'); box.id = 'bare';
      Object.assign(box.style, { position: 'fixed', left: '300px', top: '300px', zIndex: 99999, background: '#fff' });
      box.innerHTML = arguments[0]; document.body.appendChild(box); return 1`, [LINKS]);
    for (const id of ['#bare #rel', '#bare #svg rect']) assert.deepEqual(await clickThenMark(id), onWorkbench, id);
  });
});
