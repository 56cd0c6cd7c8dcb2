// Injected at document start: replays native file drops, which this webview delivers without files,
// as drag events whose DataTransfer holds real File objects read through the host.
(function () {
  'use strict';
  var active = false;
  var webviewHasFiles = false;  // once the webview delivers files itself, the replay stays off

  function placeholder() {
    var data = new DataTransfer();
    data.items.add(new File([], ''));
    return data;
  }

  function replay(event, type, data) {
    var target = event.target && event.target.isConnected ? event.target
      : (document.elementFromPoint(event.clientX, event.clientY) || document.body || document.documentElement);
    target.dispatchEvent(new DragEvent(type, {
      bubbles: true, cancelable: true, composed: true,
      clientX: event.clientX, clientY: event.clientY, screenX: event.screenX, screenY: event.screenY,
      ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey,
      dataTransfer: data
    }));
  }

  function bytesOf(base64) {
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // Files are read one after another; one that cannot be read is left out, as a browser would.
  async function droppedFiles() {
    var data = new DataTransfer();
    var entries = await window.__HOST__.invoke('take_drop', {});
    for (var i = 0; i < entries.length; i++) {
      var entry = entries[i];
      try {
        var base64 = await window.__HOST__.invoke('read_file_base64', { path: entry.path });
        data.items.add(new File([bytesOf(base64)], entry.name, { type: entry.type, lastModified: entry.lastModified }));
      } catch (error) {
        console.error('drop: ' + entry.name + ': ' + error.message);
      }
    }
    return data;
  }

  function intercept(event) {
    if (!active || !event.isTrusted || webviewHasFiles) return;
    var native = event.dataTransfer;
    if (native && native.files && native.files.length > 0) {
      webviewHasFiles = true;
      return;
    }
    event.stopImmediatePropagation();
    event.preventDefault();
    if (event.type !== 'drop') return replay(event, event.type, placeholder());
    active = false;
    droppedFiles().then(function (data) { replay(event, 'drop', data); }, function (error) {
      console.error('drop: ' + error.message);
      replay(event, 'drop', new DataTransfer());
    });
  }

  ['dragenter', 'dragover', 'dragleave', 'drop'].forEach(function (type) {
    window.addEventListener(type, intercept, true);
  });

  // Called by the host: begin when a native drag carries local files, end when it leaves undropped.
  Object.defineProperty(window, '__HOST_DND__', {
    value: Object.freeze({
      begin: function () { active = !webviewHasFiles; },
      end: function () { active = false; }
    })
  });
})();
