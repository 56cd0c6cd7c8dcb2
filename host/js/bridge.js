// Injected at document start into the workbench document: window.__HOST__.invoke(command, args) -> Promise of the
// host's answer. The host's message handler exists only in the relay's own script world (relay.js), which no page
// script and no frame can enter; calls and answers cross to it as JSON text in events on this document.
(function () {
  'use strict';
  var CALL = 'dovetome-host-call';
  var ANSWER = 'dovetome-host-answer';
  var pending = new Map();
  var last = 0;

  document.addEventListener(ANSWER, function (event) {
    var answer = JSON.parse(event.detail);
    var call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if ('error' in answer) call.reject(new Error(answer.error));
    else call.resolve(answer.value);
  });

  var host = Object.freeze({
    invoke: function (command, args) {
      var id = ++last;
      var detail = JSON.stringify({ id: id, cmd: String(command), args: args == null ? {} : args });
      return new Promise(function (resolve, reject) {
        pending.set(id, { resolve: resolve, reject: reject });
        document.dispatchEvent(new CustomEvent(CALL, { detail: detail }));
      });
    }
  });
  Object.defineProperty(window, '__HOST__', { value: host, writable: false, configurable: false, enumerable: false });
})();
