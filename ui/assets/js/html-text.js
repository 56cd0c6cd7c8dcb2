// Shared reading of HTML for the page engines: its white space, an element's classes, what a copy leaves out, the
// text beside an element as it flows, touching runs of one emphasis, and the language and text of a code block.
'use strict';

var HtmlText = (function () {
  // ---- Constants ----
  // HTML's white space, which leaves a no-break space alone: the runs that are more than one plain space, so that
  // the single spaces between words are no matches to copy.
  var WS = /[\t\n\r\f][ \t\n\r\f]*| [ \t\n\r\f]+/g;
  // Elements a cleaned copy never keeps: they run, load or style rather than hold content.
  var STRIPPED = 'script,style,noscript,iframe,object,embed,link,meta,base';
  // Elements that stand as blocks in a page's content.
  var BLOCK_SET = 'h1,h2,h3,h4,h5,h6,p,ul,ol,table,blockquote,pre,hr,dl,section,article,figure';
  var BLOCK_SET_DIV = BLOCK_SET + ',div';
  // Where the text of a block stops flowing.
  var FLOW_ENDS = BLOCK_SET_DIV + ',li,td,th,dt,dd,br,body';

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

  // The character just before or after an element in the text as it flows, across the edges of wrapping inline
  // elements but not out of the block; white space and the block's edge read as ''.
  function neighbourText(node, dir) {
    var block = node.parentElement ? node.parentElement.closest(FLOW_ENDS) : null;
    if (!block) return '';
    // Text right beside the element is where the walk would stop first; most runs have it and are spared the walk.
    var beside = dir < 0 ? node.previousSibling : node.nextSibling;
    if (beside && beside.nodeType === 3 && beside.nodeValue) return edgeChar(beside, dir);
    var walker = node.ownerDocument.createTreeWalker(block, NodeFilter.SHOW_ALL);
    var last = node;
    while (last.lastChild) last = last.lastChild;
    walker.currentNode = dir < 0 ? node : last;
    for (var n = dir < 0 ? walker.previousNode() : walker.nextNode(); n; n = dir < 0 ? walker.previousNode() : walker.nextNode()) {
      if (n.nodeType === 1 && n.matches(FLOW_ENDS)) return '';
      if (n.nodeType !== 3 || !n.nodeValue) continue;
      // Walking back reaches the text of a nested block before the block itself.
      if (n.parentElement.closest(FLOW_ENDS) !== block) return '';
      return edgeChar(n, dir);
    }
    return '';
  }

  // The character of a text node that faces the element, '' for white space.
  function edgeChar(text, dir) {
    var value = text.nodeValue;
    var ch = dir < 0 ? value[value.length - 1] : value[0];
    return isWs(ch.charCodeAt(0)) ? '' : ch;
  }

  var RUN_TAGS = { STRONG: 'STRONG', B: 'STRONG', EM: 'EM', I: 'EM', DEL: 'DEL', S: 'DEL', STRIKE: 'DEL' };

  // Touching runs of one emphasis are one run: two would write their marks back to back ("**a****b**").
  function mergeRuns(root) {
    root.querySelectorAll('strong,b,em,i,del,s,strike').forEach(function (el) {
      // A run already taken into the one before it has left the tree.
      if (!el.parentNode) return;
      for (var next = el.nextSibling; next && next.nodeType === 1 && RUN_TAGS[next.tagName] === RUN_TAGS[el.tagName];
        next = el.nextSibling) {
        while (next.firstChild) el.appendChild(next.firstChild);
        next.remove();
      }
    });
  }

  // Where pages name a block's language: classes of the code, the pre or a wrapper up to three levels out that holds
  // nothing else ("language-c++", "lang-js", "highlight-python", "brush: sql"), or a data-lang attribute.
  var LANG_CLASS = /(?:^|\s)(?:language-|lang-|highlight-(?:source-)?|brush:\s*)([\w+#.-]+)/i;
  var WRAPPER_LEVELS = 3;

  function languageOf(el) {
    var lang = el.getAttribute('data-lang') || (LANG_CLASS.exec(el.getAttribute('class') || '') || [])[1];
    return lang && /^[\w+#.-]+$/.test(lang) ? lang.toLowerCase() : '';
  }

  function codeLanguage(pre, codeEl) {
    var lang = (codeEl && languageOf(codeEl)) || languageOf(pre);
    for (var up = pre, k = 0; !lang && k < WRAPPER_LEVELS && up.parentElement && up.parentElement.children.length === 1; k++) {
      up = up.parentElement;
      lang = languageOf(up);
    }
    return lang;
  }

  // The code as it shows: a line break element inside the block breaks the line.
  function codeText(node) {
    if (node.nodeType === 3) return node.nodeValue;
    if (node.nodeType !== 1) return '';
    if (node.tagName === 'BR') return '\n';
    var out = '';
    for (var kid = node.firstChild; kid; kid = kid.nextSibling) out += codeText(kid);
    return out;
  }

  return {
    STRIPPED: STRIPPED,
    BLOCK_SET: BLOCK_SET,
    BLOCK_SET_DIV: BLOCK_SET_DIV,
    trimWs: trimWs,
    collapse: collapse,
    flat: flat,
    classes: classes,
    firstClass: firstClass,
    neighbourText: neighbourText,
    mergeRuns: mergeRuns,
    codeLanguage: codeLanguage,
    codeText: codeText,
  };
})();
