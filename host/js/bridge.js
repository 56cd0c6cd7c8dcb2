// Injected at document start: window.__HOST__.invoke(command, args) -> Promise of the host's answer.
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dovetome;
  if (!handler) return;
  var host = Object.freeze({
    invoke: function (command, args) {
      return handler.postMessage({ cmd: String(command), args: args == null ? {} : args });
    }
  });
  Object.defineProperty(window, '__HOST__', { value: host, writable: false, configurable: false, enumerable: false });
})();
