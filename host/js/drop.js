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

  // A dropped file is read only when the workbench imports its content, and only up to this size.
  var MAX_FILE_BYTES = 16 * 1024 * 1024;

  // Does the workbench use this file's content? Markdown and pages always; style sheets and images only as
  // the resources of a page dropped with them. Anything else is handed over empty, by name, so that the
  // drop router can still count and name it.
  function kindOf(entry) {
    return window.App && App.classify ? App.classify(entry) : 'md';
  }

  function contentNeeded(entry, withPage) {
    var kind = kindOf(entry);
    if (kind === 'md' || kind === 'html') return true;
    return kind === 'asset' && withPage && (entry.type === 'text/css' || entry.type.indexOf('image/') === 0);
  }

  // Files are read one after another. What is not read is listed on the DataTransfer as `hostSkipped`:
  // { name, reason: 'size', size, limit } or { name, reason: 'error', error }; the list also marks a host drop.
  async function droppedFiles() {
    var data = new DataTransfer();
    var skipped = [];
    data.hostSkipped = skipped;
    var entries = await window.__HOST__.invoke('take_drop', {});
    var withPage = entries.some(function (entry) {
      return kindOf(entry) === 'html';
    });
    for (var i = 0; i < entries.length; i++) {
      var entry = entries[i];
      var meta = { type: entry.type, lastModified: entry.lastModified };
      if (!contentNeeded(entry, withPage)) {
        data.items.add(new File([], entry.name, meta));
      } else if (entry.size > MAX_FILE_BYTES) {
        skipped.push({ name: entry.name, reason: 'size', size: entry.size, limit: MAX_FILE_BYTES });
      } else {
        try {
          var base64 = await window.__HOST__.invoke('read_file_base64', { path: entry.path });
          data.items.add(new File([bytesOf(base64)], entry.name, meta));
        } catch (error) {
          skipped.push({ name: entry.name, reason: 'error', error: error.message });
        }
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
      var data = new DataTransfer();
      data.hostSkipped = [{ name: '', reason: 'error', error: error.message }];
      replay(event, 'drop', data);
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
