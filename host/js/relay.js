// Injected at document start into the workbench document, in the host's own script world: the only script that can
// reach the host's message handler. It posts the calls of window.__HOST__ (bridge.js) and sends back the answers.
(function () {
  'use strict';
  var CALL = 'dovetome-host-call';
  var ANSWER = 'dovetome-host-answer';
  var handler = window.webkit.messageHandlers.dovetome;

  function answer(reply) {
    document.dispatchEvent(new CustomEvent(ANSWER, { detail: JSON.stringify(reply) }));
  }

  document.addEventListener(CALL, function (event) {
    var call;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      // Not a call of bridge.js: there is nobody to answer.
      return;
    }
    handler.postMessage({ cmd: call.cmd, args: call.args }).then(function (value) {
      answer({ id: call.id, value: value === undefined ? null : value });
    }, function (error) {
      answer({ id: call.id, error: error && error.message ? error.message : String(error) });
    });
  });
})();
