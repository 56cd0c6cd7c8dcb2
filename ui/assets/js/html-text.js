// Shared reading of HTML for the page engines: its white space, an element's classes, and what a copy leaves out.
'use strict';

var HtmlText = (function () {
  // ---- Constants ----
  // HTML's white space, which leaves a no-break space alone.
  var WS = /[ \t\n\r\f]+/g;
  // Elements a cleaned copy never keeps: they run, load or style rather than hold content.
  var STRIPPED = 'script,style,noscript,iframe,object,embed,link,meta,base';

  // ---- Helpers ----

  function trimWs(s) {
    return s.replace(/^[ \t\n\r\f]+|[ \t\n\r\f]+$/g, '');
  }

  function collapse(s) { return String(s).replace(WS, ' '); }
  function flat(s) { return trimWs(collapse(s)); }
  function classes(el) { return (el.getAttribute('class') || '').trim().split(/\s+/).filter(Boolean); }
  function firstClass(el) { return classes(el)[0] || ''; }

  return { STRIPPED: STRIPPED, trimWs: trimWs, collapse: collapse, flat: flat, classes: classes, firstClass: firstClass };
})();
