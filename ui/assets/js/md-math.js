// TeX formulas in Markdown: the $…$ and $$…$$ syntax, its rendering with KaTeX, and KaTeX's sheet for exported files.
'use strict';

var MdMath = (function () {
  if (!window.katex || typeof window.katex.renderToString !== 'function') {
    throw new Error('KaTeX 未加载：请检查 vendor/katex/katex.min');
  }

  // The sheet and fonts are read once; every later export reuses the embedded text.
  var sheetPromise = null;

  var DOLLAR = 0x24;
  var ERROR_COLOR = '#cc0000';
  var SHEET_PATH = 'vendor/katex/katex.min.css';
  var SHEET_DIR = 'vendor/katex/';
  // Each font's list of sources, of which an exported file keeps only the first, as data.
  var FONT_SOURCES = /src:url\(([^)]+\.woff2)\) format\("woff2"\)[^;}]*/g;
  // What the rendering leaves in a document that holds a formula.
  var MATH_MARK = /class="katex/;

  // A TeX error shows its source in red in place of the formula; nothing about it reaches the rest of the page.
  function toHtml(tex, display) {
    try {
      return window.katex.renderToString(tex, {
        displayMode: display, throwOnError: false, errorColor: ERROR_COLOR, output: 'htmlAndMathml',
      });
    } catch (err) {
      // Only a fault inside KaTeX gets here; its parse errors are drawn by KaTeX itself, in the same form.
      var span = document.createElement('span');
      span.className = 'katex-error';
      span.title = String(err && err.message);
      span.style.color = ERROR_COLOR;
      span.textContent = tex;
      return span.outerHTML;
    }
  }

  function isSpace(code) {
    return code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;
  }

  function isDigit(code) {
    return code >= 0x30 && code <= 0x39;
  }

  // The next "$" at or after `from` that no backslash escapes.
  function nextDollar(src, from, end) {
    for (var i = from; i < end; i++) {
      var code = src.charCodeAt(i);
      if (code === 0x5c) i++;
      else if (code === DOLLAR) return i;
    }
    return -1;
  }

  // $…$ opens before a non-space and closes after a non-space, not before a digit, so that amounts of money in
  // running text ("$5 and $6") stay text; $$…$$ within a line is a display formula. A code span outranks a formula,
  // so none reaches across a backtick.
  function mathInline(state, silent) {
    var src = state.src;
    var start = state.pos;
    var end = state.posMax;
    if (src.charCodeAt(start) !== DOLLAR) return false;
    var display = src.charCodeAt(start + 1) === DOLLAR;
    var mark = display ? 2 : 1;
    var from = start + mark;
    if (from >= end || isSpace(src.charCodeAt(from))) return false;
    var close = nextDollar(src, from, end);
    if (display) {
      while (close !== -1 && src.charCodeAt(close + 1) !== DOLLAR) close = nextDollar(src, close + 1, end);
    }
    if (close === -1 || close === from || isSpace(src.charCodeAt(close - 1))) return false;
    if (src.slice(from, close).indexOf('`') !== -1) return false;
    if (!display && isDigit(src.charCodeAt(close + 1))) return false;
    if (!silent) {
      var token = state.push('math_inline', 'math', 0);
      token.markup = display ? '$$' : '$';
      token.content = src.slice(from, close);
      token.meta = { display: display };
    }
    state.pos = close + mark;
    return true;
  }

  // A block that starts a line with $$ and runs to the line that ends with $$; left open, it stays text.
  function mathBlock(state, startLine, endLine, silent) {
    var pos = state.bMarks[startLine] + state.tShift[startLine];
    var max = state.eMarks[startLine];
    if (state.sCount[startLine] - state.blkIndent >= 4) return false;
    if (pos + 2 > max || state.src.slice(pos, pos + 2) !== '$$') return false;
    var first = state.src.slice(pos + 2, max).trim();
    var body = [];
    var line = startLine;
    var closed = first.length >= 2 && first.slice(-2) === '$$';
    if (closed) {
      body.push(first.slice(0, -2));
    } else {
      if (first) body.push(first);
      while (!closed && ++line < endLine) {
        var text = state.src.slice(state.bMarks[line] + state.tShift[line], state.eMarks[line]).trim();
        if (state.sCount[line] < state.blkIndent) return false;
        closed = text.slice(-2) === '$$';
        body.push(closed ? text.slice(0, -2) : text);
      }
    }
    var tex = body.join('\n').trim();
    if (!closed || !tex) return false;
    if (silent) return true;
    var token = state.push('math_block', 'math', 0);
    token.block = true;
    token.markup = '$$';
    token.content = tex;
    token.map = [startLine, line + 1];
    state.line = line + 1;
    return true;
  }

  function install(md) {
    md.inline.ruler.after('escape', 'math_inline', mathInline);
    md.block.ruler.before('fence', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
    md.renderer.rules.math_inline = function (tokens, idx) {
      return toHtml(tokens[idx].content, tokens[idx].meta.display);
    };
    md.renderer.rules.math_block = function (tokens, idx) {
      return '<div class="math-block">' + toHtml(tokens[idx].content, true) + '</div>\n';
    };
  }

  function hasMath(html) {
    return MATH_MARK.test(String(html || ''));
  }

  function fetchOk(path) {
    return fetch(path).then(function (response) {
      if (!response.ok) throw new Error(path + '：' + response.status);
      return response;
    });
  }

  function dataUrl(path) {
    return fetchOk(path).then(function (response) {
      return response.arrayBuffer();
    }).then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      var chunks = [];
      for (var i = 0; i < bytes.length; i += 0x8000) {
        chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
      }
      return 'data:font/woff2;base64,' + btoa(chunks.join(''));
    });
  }

  // KaTeX's sheet with its fonts as data, so a file that carries it shows formulas without any other file.
  function loadSheet() {
    if (!sheetPromise) {
      sheetPromise = fetchOk(SHEET_PATH).then(function (response) {
        return response.text();
      }).then(function (text) {
        var fonts = [];
        text.replace(FONT_SOURCES, function (all, path) {
          fonts.push(path);
        });
        return Promise.all(fonts.map(function (path) { return dataUrl(SHEET_DIR + path); })).then(function (urls) {
          var n = 0;
          return text.replace(FONT_SOURCES, function () {
            return 'src:url(' + urls[n++] + ') format("woff2")';
          });
        });
      }).catch(function (err) {
        sheetPromise = null;
        throw new Error('公式样式读取失败：' + (err && err.message ? err.message : err));
      });
    }
    return sheetPromise;
  }

  // The sheet an exported document needs: none when it holds no formula, so such a file stays as it was.
  function sheetFor(html) {
    return hasMath(html) ? loadSheet() : Promise.resolve('');
  }

  return {
    install: install,
    render: toHtml,
    hasMath: hasMath,
    sheetFor: sheetFor,
  };
})();
