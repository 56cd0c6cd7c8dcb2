// Style scoper: rewrites a page's own style sheet so that it applies inside one element only.
'use strict';

var StyleScoper = (function () {
  // ---- Constants ----
  // A sheet is scoped to the HTML view's region unless the caller names another element.
  var DEFAULT_SCOPE = '#html-editor';
  var UNQUOTED_URL = /^url\(/i;
  var VERBATIM_AT_RULES = ['@font-face', '@keyframes', '@-webkit-keyframes', '@page', '@charset', '@import', '@namespace'];
  var PX_PER_UNIT = { px: 1, pt: 96 / 72, mm: 96 / 25.4, em: 16, rem: 16 };

  // ---- Helpers ----

  // Index just past the string that opens at `i` (an unclosed string runs to the end).
  function skipString(text, i) {
    var quote = text[i];
    for (var j = i + 1; j < text.length; j++) {
      if (text[j] === '\\') j++;
      else if (text[j] === quote) return j + 1;
    }
    return text.length;
  }

  function isQuote(ch) {
    return ch === '"' || ch === "'";
  }

  // Index just past the quoted string or unquoted url(…) that opens at `i`, or -1 when neither does. As CSS reads
  // it, an unquoted url(…) is one token up to its closing parenthesis: quotes and comment marks inside are plain.
  function tokenEnd(text, i) {
    var ch = text[i];
    if (isQuote(ch)) return skipString(text, i);
    if ((ch !== 'u' && ch !== 'U') || !UNQUOTED_URL.test(text.substr(i, 4)) || /[\w-]/.test(text[i - 1] || '')) {
      return -1;
    }
    var j = i + 4;
    while (/\s/.test(text[j] || '')) j++;
    if (isQuote(text[j])) return -1;
    for (; j < text.length; j++) {
      if (text[j] === '\\') j++;
      else if (text[j] === ')') return j + 1;
    }
    return text.length;
  }

  function stripComments(css) {
    var out = '';
    var i = 0;
    while (i < css.length) {
      var end = tokenEnd(css, i);
      if (end >= 0) {
        out += css.slice(i, end);
        i = end;
      } else if (css[i] === '/' && css[i + 1] === '*') {
        var close = css.indexOf('*/', i + 2);
        i = close < 0 ? css.length : close + 2;
      } else if (css.startsWith('<!--', i) || css.startsWith('-->', i)) {
        // Old pages wrap their sheets in HTML comment marks, which CSS reads as nothing.
        out += ' ';
        i += css[i] === '<' ? 4 : 3;
      } else {
        out += css[i++];
      }
    }
    return out;
  }

  // Calls visit(ch, index, depth) for each character outside strings and unquoted url(…); depth counts ( and [
  // nesting.
  // A visit that returns true stops the walk.
  function walk(text, from, visit) {
    var depth = 0;
    var i = from;
    while (i < text.length) {
      var ch = text[i];
      var end = tokenEnd(text, i);
      if (end >= 0) {
        i = end;
        continue;
      }
      if (visit(ch, i, depth)) return;
      if (ch === '(' || ch === '[') depth++;
      else if ((ch === ')' || ch === ']') && depth > 0) depth--;
      i++;
    }
  }

  function indexOutsideStrings(text, from, target) {
    var found = -1;
    walk(text, from, function (ch, i) {
      if (ch !== target) return false;
      found = i;
      return true;
    });
    return found;
  }

  function lastOutsideStrings(text, target) {
    var found = -1;
    walk(text, 0, function (ch, i) {
      if (ch === target) found = i;
      return false;
    });
    return found;
  }

  // Index of the brace that closes the block opened at `open`, or -1 when it never closes.
  function matchingBrace(text, open) {
    var level = 0;
    var found = -1;
    walk(text, open, function (ch, i) {
      if (ch === '{') level++;
      else if (ch === '}') level--;
      if (level !== 0) return false;
      found = i;
      return true;
    });
    return found;
  }

  // Splits at the separator only where it stands outside strings, parentheses and brackets.
  function splitTopLevel(text, separator) {
    var parts = [];
    var start = 0;
    walk(text, 0, function (ch, i, depth) {
      if (ch === separator && depth === 0) {
        parts.push(text.slice(start, i));
        start = i + 1;
      }
      return false;
    });
    parts.push(text.slice(start));
    return parts;
  }

  // Selector-list pseudo-classes (`:is(h1, h2) p`) pick page elements like any other selector, so they are scoped.
  function staysUnscoped(selector) {
    return (/^::?/.test(selector) && !/^:(is|where|not|has|matches|-webkit-any|root)(?![\w-])/i.test(selector)) ||
      selector.indexOf('--') === 0 || selector === 'from' || selector === 'to' || /^\d+%/.test(selector);
  }

  // The page's root and body are the scope element itself, whatever their case: "html", "body", ":root",
  // "html body" and "html > body" all stand for it.
  var PAGE_ROOT = /^(?:(?::root|html)(?![\w-])(?:\s*>?\s*body(?![\w-]))?|body(?![\w-]))/i;

  function scopeSelectorList(list, scope) {
    var out = [];
    splitTopLevel(list, ',').forEach(function (piece) {
      var selector = piece.trim();
      if (!selector) return;
      if (staysUnscoped(selector)) {
        out.push(selector);
        return;
      }
      var root = PAGE_ROOT.exec(selector);
      if (root) {
        out.push(scope + selector.slice(root[0].length));
        return;
      }
      out.push(scope + ' ' + selector);
      // A class on the page's body sits on the scope element itself, where a descendant selector cannot reach it.
      if (/^\.[A-Za-z0-9_-]+(?=\s|[>+~]|$)/.test(selector)) out.push(scope + selector);
    });
    return out.join(', ');
  }

  function mediaPartPasses(part, width, printHit) {
    if (/^not\b/i.test(part)) return false;
    var rest = part.replace(/^only\s+/i, '').replace(/^(screen|all)\b/i, '').trim();
    if (!rest || /^(screen|all)$/i.test(rest)) return true;
    if (/^print$/i.test(rest)) return printHit;
    var feature = /^\(\s*(min|max)-width\s*:\s*([\d.]+)\s*(px|pt|mm|em|rem)?\s*\)$/i.exec(rest);
    if (feature) {
      var px = parseFloat(feature[2]) * PX_PER_UNIT[(feature[3] || 'px').toLowerCase()];
      if (feature[1].toLowerCase() === 'min') return !(width + 0.5 < px);
      return !(width - 0.5 > px);
    }
    var range = widthRange(rest, width);
    if (range !== null) return range;
    // Other features (colour scheme, pointer, resolution) are the browser's to answer, as for the workbench itself.
    if (rest[0] === '(' && typeof window.matchMedia === 'function') return window.matchMedia(rest).matches;
    return rest[0] === '(';
  }

  var LENGTH = /^([\d.]+)\s*(px|pt|mm|em|rem)?$/i;
  var COMPARE = {
    '<': function (a, b) { return a < b - 0.5; },
    '<=': function (a, b) { return a <= b + 0.5; },
    '>': function (a, b) { return a > b + 0.5; },
    '>=': function (a, b) { return a >= b - 0.5; },
    '=': function (a, b) { return Math.abs(a - b) <= 0.5; },
  };

  // Range syntax on the width, "(width <= 600px)" or "(400px < width <= 700px)", against the region's width; null
  // when the condition is no such range.
  function widthRange(condition, width) {
    var m = /^\(([^()]*)\)$/.exec(condition);
    if (!m) return null;
    var parts = m[1].trim().split(/\s*(<=|>=|<|>|=)\s*/);
    if (parts.length !== 3 && parts.length !== 5) return null;
    var values = [];
    for (var i = 0; i < parts.length; i += 2) {
      if (/^width$/i.test(parts[i])) values.push(width);
      else {
        var len = LENGTH.exec(parts[i]);
        if (!len) return null;
        values.push(parseFloat(len[1]) * PX_PER_UNIT[(len[2] || 'px').toLowerCase()]);
      }
    }
    if (parts.filter(function (p) { return /^width$/i.test(p); }).length !== 1) return null;
    for (var k = 1; k < parts.length; k += 2) {
      if (!COMPARE[parts[k]](values[(k - 1) / 2], values[(k + 1) / 2])) return false;
    }
    return true;
  }

  function mediaMatches(condition, width, printHit) {
    if (!condition.trim()) return true;
    return splitTopLevel(condition, ',').some(function (alternative) {
      return alternative.split(/\band\b/i).map(function (part) {
        return part.trim();
      }).filter(Boolean).every(function (part) {
        return mediaPartPasses(part, width, printHit);
      });
    });
  }

  // An @import in a scoped sheet would load a sheet that no scope reaches; a page's own imports are in its text
  // already, read at import.
  function withoutImports(statements) {
    return splitTopLevel(statements, ';').filter(function (statement) {
      return !/^\s*@import\b/i.test(statement);
    }).join(';');
  }

  function scopeRules(css, scope, opts) {
    var out = '';
    var pos = 0;
    while (pos < css.length) {
      var open = indexOutsideStrings(css, pos, '{');
      if (open < 0) {
        out += withoutImports(css.slice(pos));
        break;
      }
      var head = css.slice(pos, open).trim();
      if (head[0] === '@') {
        // Statement at-rules (@charset, @layer a, b;) ahead of the block are copied as they are.
        var semi = lastOutsideStrings(head, ';');
        if (semi >= 0) {
          out += withoutImports(head.slice(0, semi + 1));
          head = head.slice(semi + 1).trim();
        }
      }
      var close = matchingBrace(css, open);
      var end = close < 0 ? css.length : close;
      var inside = css.slice(open + 1, end);
      pos = end + 1;
      if (/^@media\b/i.test(head)) {
        if (typeof opts.mediaWidth === 'number') {
          if (mediaMatches(head.slice(6).trim(), opts.mediaWidth, opts.printHit !== false)) {
            out += scopeRules(inside, scope, opts);
          }
        } else {
          out += head + ' {' + scopeRules(inside, scope, opts) + '}';
        }
      } else if (head[0] === '@') {
        var atHead = head.replace(/\s+/g, ' ');
        var lower = atHead.toLowerCase();
        var verbatim = VERBATIM_AT_RULES.some(function (name) {
          return lower.indexOf(name) === 0;
        });
        out += atHead + ' {' + (verbatim ? inside : scopeRules(inside, scope, opts)) + '}';
      } else {
        out += scopeSelectorList(head, scope) + ' {' + inside + '}';
      }
    }
    return out;
  }

  function scopeCss(css, scope, opts) {
    if (!css) return '';
    return scopeRules(stripComments(String(css)), scope || DEFAULT_SCOPE, opts || {});
  }

  return { scopeCss: scopeCss };
})();
