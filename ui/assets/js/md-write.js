// Markdown writing for the converter: literal text escaped only where the engine would read markup, link addresses,
// code spans, fences, and the code of a page that Markdown cannot hold, written as HTML.
'use strict';

var MdWrite = (function () {
  // ---- Constants ----
  // The first characters of the line starts below; most texts have none of them and skip the line-by-line look.
  var LINE_MARKS = /(?:^|\n)[#>[+\-*_:~=\d]/;
  var SCRIPT_URL = /^(javascript|vbscript):/i;

  // ---- Helpers ----

  function isWordChar(ch) { return /[\p{L}\p{N}]/u.test(ch); }
  function isSpace(ch) { return /[ \t\n\r\f]/.test(ch); }

  // Literal text is written as it reads, except where the engine would take a character for markup; only the
  // characters that can be markup are looked at, each with its neighbours. Inside a link's text every bracket is
  // escaped, as one would end or open the link.
  function escapeText(s, inLink) {
    return s.replace(inLink ? /[`\\*_~<&[\]]/g : /[`\\*_~<&\]]/g, function (c, i) {
      return inLink && (c === '[' || c === ']') || isMarkup(s, i) ? '\\' + c : c;
    });
  }

  function isMarkup(s, i) {
    var c = s[i], prev = i ? s[i - 1] : '', next = i + 1 < s.length ? s[i + 1] : '';
    if (c === '`') return true;
    // A backslash at the end of a text may stand before markup that follows it, and would escape that.
    if (c === '\\') return next === '' || /[!-/:-@[-`{-~]/.test(next);
    if (c === '*') return !(isSpace(prev) && isSpace(next));
    if (c === '_') return !(isWordChar(prev) && isWordChar(next)) && !(prev === ' ' && next === ' ');
    if (c === '~') return prev === '~' || next === '~';
    if (c === '<') return /[A-Za-z/!?]/.test(next);
    if (c === '&') return /^&#?[A-Za-z0-9]+;/.test(s.slice(i, i + 34));
    return c === ']' && next === '(';
  }

  // A line that begins like a block marker would turn a sentence into a heading, quote, list or rule.
  function escapeLineStarts(text) {
    if (!LINE_MARKS.test(text)) return text;
    return text.split('\n').map(function (line) {
      return line
        .replace(/^(#{1,6})(?=[ \t]|$)/, '\\$1')
        .replace(/^>/, '\\>')
        .replace(/^\[(?=[^\]]*\]:)/, '\\[')
        .replace(/^([+\-*_:~=])(?=[ \t]|$|[=-])/, '\\$1')
        .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, '$1\\$2');
    }).join('\n');
  }

  function isScriptUrl(url) {
    return SCRIPT_URL.test(url.replace(/[\u0000-\u0020]/g, ''));
  }

  // An address with spaces, brackets or backslashes goes between pointy brackets, where it is taken as written.
  function linkDest(url) {
    if (!/[\s()<>\\]/.test(url)) return url;
    return '<' + url.replace(/[\r\n]+/g, '').replace(/[<>\\]/g, '\\$&') + '>';
  }

  function codeSpan(text) {
    var body = text.replace(/\r?\n/g, ' ');
    var longest = 0;
    (body.match(/`+/g) || []).forEach(function (run) { longest = Math.max(longest, run.length); });
    var ticks = '`'.repeat(longest + 1);
    var pad = /^`|`$/.test(body) ? ' ' : '';
    return ticks + pad + body + pad + ticks;
  }

  function fence(code, lang) {
    var longest = 2;
    (code.match(/`{3,}/g) || []).forEach(function (run) { longest = Math.max(longest, run.length); });
    var ticks = '`'.repeat(longest + 1);
    return ticks + lang + '\n' + code + '\n' + ticks;
  }

  function escapeHtml(s) {
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  // Whether code holds what Markdown code cannot: a followed link or a picture.
  function holdsMarkup(el) {
    return !!el.querySelector('img[src]') || Array.prototype.some.call(el.querySelectorAll('a[href]'), function (a) {
      return !isScriptUrl(a.getAttribute('href'));
    });
  }

  // Code holding links or pictures, as HTML: its text, links and pictures (other markup, such as colouring, is
  // dropped). A line break element breaks the line. In `inline` code the text is also escaped for Markdown, which
  // reads the text between inline tags, and line ends become spaces.
  function linkedCode(el, inline) {
    var out = '';
    (function walk(node) {
      for (var n = node.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 3) {
          var text = escapeHtml(inline ? n.nodeValue.replace(/[\r\n]+/g, ' ') : n.nodeValue);
          out += inline ? text.replace(/[\\`*_[\]~!$]/g, '\\$&') : text;
        } else if (n.nodeType !== 1) {
          continue;
        } else if (n.tagName === 'BR') {
          out += inline ? ' ' : '\n';
        } else if (n.tagName === 'IMG' && n.hasAttribute('src')) {
          out += '<img src="' + escapeHtml(n.getAttribute('src').trim()) + '" alt="' + escapeHtml(n.getAttribute('alt') || '') + '">';
        } else if (n.tagName === 'A' && n.hasAttribute('href') && !isScriptUrl(n.getAttribute('href'))) {
          out += '<a href="' + escapeHtml(n.getAttribute('href')) + '">';
          walk(n);
          out += '</a>';
        } else {
          walk(n);
        }
      }
    })(el);
    return out;
  }

  return {
    escapeText: escapeText,
    escapeLineStarts: escapeLineStarts,
    isScriptUrl: isScriptUrl,
    linkDest: linkDest,
    codeSpan: codeSpan,
    fence: fence,
    escapeHtml: escapeHtml,
    holdsMarkup: holdsMarkup,
    linkedCode: linkedCode,
  };
})();
