// Shared reading of HTML for the page engines: its white space, an element's classes, and what a copy leaves out.
'use strict';

var HtmlText = (function () {
  // ---- Constants ----
  // HTML's white space, which leaves a no-break space alone: the runs that are more than one plain space, so that
  // the single spaces between words are no matches to copy.
  var WS = /[\t\n\r\f][ \t\n\r\f]*| [ \t\n\r\f]+/g;
  // Elements a cleaned copy never keeps: they run, load or style rather than hold content.
  var STRIPPED = 'script,style,noscript,iframe,object,embed,link,meta,base';

  // ---- Helpers ----

  function isWs(code) { return code === 32 || code === 9 || code === 10 || code === 13 || code === 12; }

  // A scan from the two ends: the converter trims every piece of text it writes, and a pattern costs more.
  function trimWs(s) {
    var from = 0, to = s.length;
    while (from < to && isWs(s.charCodeAt(from))) from++;
    while (to > from && isWs(s.charCodeAt(to - 1))) to--;
    return to - from === s.length ? s : s.slice(from, to);
  }

  function collapse(s) { return String(s).replace(WS, ' '); }
  function flat(s) { return trimWs(collapse(s)); }
  function classes(el) { return (el.getAttribute('class') || '').trim().split(/\s+/).filter(Boolean); }
  function firstClass(el) { return classes(el)[0] || ''; }

  return { STRIPPED: STRIPPED, trimWs: trimWs, collapse: collapse, flat: flat, classes: classes, firstClass: firstClass };
})();
