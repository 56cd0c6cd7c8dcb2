// Injected at document start: links meant for a new window open in the desktop's browser instead.
(function () {
  'use strict';
  var ALLOWED = /^(https?|mailto|tel):/i;

  function linkOf(event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      if (path[i].nodeType === 1 && path[i].localName === 'a') return path[i];
    }
    return null;
  }

  // Bubble phase on window, registered before any page script: handlers of the page's own
  // elements run first, so a click the page cancels is left alone.
  window.addEventListener('click', function (event) {
    if (event.button !== 0 || event.defaultPrevented || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link || !link.hasAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url = link.href;
    if (!ALLOWED.test(url)) return;
    event.preventDefault();
    window.__HOST__.invoke('open_url', { url: url }).catch(function (error) {
      console.error('open_url: ' + error.message);
    });
  });
})();
