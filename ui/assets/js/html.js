// HTML view: the page library, the rich-text / source / preview panes, and the scoping of a page's own style sheet.
'use strict';

var HTMLEditor = (function () {
  // ---- Constants ----
  var SCOPE = '#html-editor';
  var VERBATIM_AT_RULES = ['@font-face', '@keyframes', '@-webkit-keyframes', '@page', '@charset', '@import', '@namespace'];
  var PX_PER_UNIT = { px: 1, pt: 96 / 72, mm: 96 / 25.4, em: 16, rem: 16 };

  // ---- Style scoping (pure) ----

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

  function stripComments(css) {
    var out = '';
    var i = 0;
    while (i < css.length) {
      if (isQuote(css[i])) {
        var end = skipString(css, i);
        out += css.slice(i, end);
        i = end;
      } else if (css[i] === '/' && css[i + 1] === '*') {
        var close = css.indexOf('*/', i + 2);
        i = close < 0 ? css.length : close + 2;
      } else {
        out += css[i++];
      }
    }
    return out;
  }

  // Calls visit(ch, index, depth) for each character outside quoted strings; depth counts ( and [ nesting.
  // A visit that returns true stops the walk.
  function walk(text, from, visit) {
    var depth = 0;
    var i = from;
    while (i < text.length) {
      var ch = text[i];
      if (isQuote(ch)) {
        i = skipString(text, i);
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
    return (/^::?/.test(selector) && !/^:(is|where|not|has|matches|-webkit-any)\(/i.test(selector)) || selector.indexOf('--') === 0 || selector === 'from' || selector === 'to' ||
      /^\d+%/.test(selector);
  }

  function scopeSelectorList(list, scope) {
    var out = [];
    splitTopLevel(list, ',').forEach(function (piece) {
      var selector = piece.trim();
      if (!selector) return;
      if (staysUnscoped(selector)) {
        out.push(selector);
        return;
      }
      var root = /^(html|body)(?![A-Za-z0-9_])/.exec(selector);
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
    return rest[0] === '(';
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

  function scopeRules(css, scope, opts) {
    var out = '';
    var pos = 0;
    while (pos < css.length) {
      var open = indexOutsideStrings(css, pos, '{');
      if (open < 0) {
        out += css.slice(pos);
        break;
      }
      var head = css.slice(pos, open).trim();
      if (head[0] === '@') {
        // Statement at-rules (@import, @charset, @layer a, b;) ahead of the block are copied as they are.
        var semi = lastOutsideStrings(head, ';');
        if (semi >= 0) {
          out += head.slice(0, semi + 1);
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
    return scopeRules(stripComments(String(css)), scope || SCOPE, opts || {});
  }

  // ---- HTML to Markdown ----
  // (conversion section: owned by the conversion developer)
  function htmlToMd(html) {
    var holder = document.createElement('template');
    holder.innerHTML = html == null ? '' : String(html);
    return holder.content.textContent.trim();
  }

  function compareLayoutModes() {
    return null;
  }
  // ---- end HTML to Markdown ----

  return {
    scopeCss: scopeCss,
    htmlToMd: function (html, opts) {
      return htmlToMd(html, opts);
    },
    compareLayoutModes: function (html, css) {
      return compareLayoutModes(html, css);
    },
  };
})();
