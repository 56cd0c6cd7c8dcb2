// Keeps the preview with the text beside it: line anchors on and inside blocks, the caret's line in view, scrolls followed.
'use strict';

var PreviewSync = (function () {
  var PROGRAM_FENCE_MS = 120;
  var INTENT_MS = 260;
  var BAR_STRIP_PX = 14;
  var VISIBLE_MARGIN_PX = 8;
  // Blocks no taller than a couple of lines are followed by their top alone.
  var LINE_PX = 48;
  var LIST_ITEM = /^\s*(?:>\s*)*(?:[-+*]|\d{1,9}[.)])(?:\s|$)/;
  var FENCE = /^\s*(?:```|~~~)/;

  // Finer anchors measured inside a block, kept while the block, its line and its size stay the same.
  var measured = new WeakMap();

  var now = function () { return performance.now(); };

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  // A press counts as one on the scroll bar when it lands on the bar or on the strip just left of it.
  function onBarStrip(el, e) {
    return e.clientX - el.getBoundingClientRect().left >= el.clientWidth - BAR_STRIP_PX;
  }

  // The top, in the viewport, of where each line of `el`'s text starts, indexed by line; a line starts after a
  // newline character inside preformatted text and after a line-break element elsewhere. Empty lines get no top.
  function lineStartTops(el, byNewline) {
    var tops = [];
    var k = 0;
    var pending = true;
    var range = document.createRange();
    var walker = document.createTreeWalker(el, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === 1) {
        if (!byNewline && node.tagName === 'BR') {
          k++;
          pending = true;
        }
        continue;
      }
      var text = node.data;
      for (var i = 0; i < text.length; i++) {
        var ch = text.charAt(i);
        if (ch === '\n') {
          if (byNewline) {
            k++;
            pending = true;
          }
        } else if (pending && ch.trim()) {
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          var rect = range.getClientRects()[0];
          if (rect) tops[k] = rect.top;
          pending = false;
        } else if (!pending && byNewline) {
          var next = text.indexOf('\n', i);
          i = (next === -1 ? text.length : next) - 1;
        }
      }
    }
    return tops;
  }

  // Source lines inside a root block that starts on `line`, with their offsets below the block's top: list items
  // (nested ones too) on the lines that open them, table rows, the lines of a code block and of a paragraph.
  function innerAnchors(el, line, editor) {
    var top = el.getBoundingClientRect().top;
    var found = [];
    var add = function (l, y) { found.push({ line: l, y: y - top }); };
    var i;
    if (el.tagName === 'UL' || el.tagName === 'OL') {
      var items = el.querySelectorAll('li');
      for (var l = line, n = 0, count = editor.lineCount(); l < count && n < items.length; l++) {
        if (LIST_ITEM.test(editor.lineText(l))) add(l, items[n++].getBoundingClientRect().top);
      }
    } else if (el.tagName === 'TABLE') {
      var rows = el.querySelectorAll('tr');
      for (i = 0; i < rows.length; i++) add(line + (i ? i + 1 : 0), rows[i].getBoundingClientRect().top);
    } else if (el.tagName === 'PRE' || el.tagName === 'P') {
      var pre = el.tagName === 'PRE';
      var first = line + (pre && FENCE.test(editor.lineText(line)) ? 1 : 0);
      var tops = lineStartTops(el, pre);
      for (i = 0; i < tops.length; i++) if (tops[i] !== undefined) add(first + i, tops[i]);
    }
    return found;
  }

  // Pairs the paper's root elements with the block anchors in order; elements no anchor accounts
  // for borrow the last anchor's line and the pairing goes on from where it stood.
  function paintAnchors(paper, anchors) {
    if (!anchors.length) return;
    var last = String(anchors[anchors.length - 1].line);
    var cursor = 0;
    for (var el = paper.firstElementChild; el; el = el.nextElementSibling) {
      var line = last;
      for (var i = cursor; i < anchors.length; i++) {
        if (anchors[i].re.test(el.tagName)) {
          line = String(anchors[i].line);
          cursor = i + 1;
          break;
        }
      }
      if (el.getAttribute('data-line') !== line) el.setAttribute('data-line', line);
    }
  }

  // Keeps the pane (`els.pane`) that scrolls the paper (`els.preview`) with the code editor (`els.editor`);
  // `els.anchors()` gives the block anchors of what the paper shows.
  function attach(els) {
    var scroller = els.editor.scroller;
    var anchorsOwed = false;
    var progPreviewUntil = 0;
    var progEditorUntil = 0;
    var lastEdTop = -1;
    var scrollIntentUntil = 0;
    var draggingBar = false;
    var pvIntentUntil = 0;
    var pvDraggingBar = false;
    var editorFrame = 0;
    var previewFrame = 0;
    var placingCaret = false;

    // The paper's blocks changed: their anchors are painted at once, or (`later`) before anything reads them, at the
    // latest by the next `syncPreview`, so a keystroke's own frame need not wait for them. Root elements that took new
    // text in place (`rewritten`) are measured afresh.
    function paperChanged(later, rewritten) {
      (rewritten || []).forEach(function (el) { measured.delete(el); });
      anchorsOwed = true;
      if (!later) payAnchors();
    }

    function payAnchors() {
      if (!anchorsOwed) return;
      anchorsOwed = false;
      paintAnchors(els.preview, els.anchors());
    }

    function lineOf(el) {
      payAnchors();
      return Number(el.getAttribute('data-line')) || 0;
    }

    // The source line of any element on the paper: the line of the root block that holds it.
    function lineOfElement(el) {
      while (el.parentNode && el.parentNode !== els.preview) el = el.parentNode;
      return el.getAttribute ? lineOf(el) : 0;
    }

    function blockAtLine(line) {
      var found = null;
      for (var el = els.preview.firstElementChild; el; el = el.nextElementSibling) {
        if (lineOf(el) > line) break;
        found = el;
      }
      return found || els.preview.firstElementChild;
    }

    function blockOffset(el) {
      return els.pane.scrollTop + el.getBoundingClientRect().top - els.pane.getBoundingClientRect().top;
    }

    // The anchors of a root block as pane heights: its own line at its top, the finer ones inside it, and the next
    // block's line where that block starts (the text's end after the last block).
    function anchorsOf(el) {
      var line = lineOf(el);
      var next = el.nextElementSibling;
      while (next && lineOf(next) <= line) next = next.nextElementSibling;
      var height = el.offsetHeight;
      var known = measured.get(el);
      if (!known || known.line !== line || known.height !== height || known.width !== el.offsetWidth) {
        known = { line: line, height: height, width: el.offsetWidth, inner: [] };
        if (height > LINE_PX) known.inner = innerAnchors(el, line, els.editor);
        measured.set(el, known);
      }
      var top = blockOffset(el);
      var out = [{ line: line, y: top }];
      known.inner.forEach(function (a) {
        var last = out[out.length - 1];
        if (a.line > last.line && a.y + top >= last.y) out.push({ line: a.line, y: a.y + top });
      });
      var end = next ? { line: lineOf(next), y: blockOffset(next) } :
        { line: els.editor.lineCount(), y: top + height };
      if (end.line > out[out.length - 1].line) out.push(end);
      return out;
    }

    // Linear between the two anchors around `at` on the `from` side, read off on the `to` side.
    function interpolate(anchors, from, to, at) {
      for (var i = 1; i < anchors.length; i++) {
        var a = anchors[i - 1];
        var b = anchors[i];
        if (at <= b[from] || i === anchors.length - 1) {
          var span = b[from] - a[from];
          return a[to] + (span > 0 ? clamp((at - a[from]) / span, 0, 1) : 0) * (b[to] - a[to]);
        }
      }
      return anchors[0][to];
    }

    // The pane height where a (fractional) source line is drawn, and the source line drawn at a pane height.
    function previewYOfLine(line) {
      var el = blockAtLine(Math.floor(line));
      return el ? interpolate(anchorsOf(el), 'line', 'y', line) : 0;
    }

    // Root blocks stack down the paper, so the one drawn at `y` is found by halving.
    function lineAtPreviewY(y) {
      var blocks = els.preview.children;
      if (!blocks.length) return 0;
      var lo = 0;
      var hi = blocks.length - 1;
      while (lo < hi) {
        var mid = (lo + hi + 1) >> 1;
        if (blockOffset(blocks[mid]) > y) hi = mid - 1;
        else lo = mid;
      }
      return interpolate(anchorsOf(blocks[lo]), 'y', 'line', y);
    }

    function editorRange() {
      return scroller.scrollHeight - scroller.clientHeight;
    }

    function previewRange() {
      return els.pane.scrollHeight - els.pane.clientHeight;
    }

    // The preview position that shows at its top the source line at the top of the editor, or null when a side
    // cannot scroll.
    function basePaneTop() {
      var maxP = previewRange();
      if (editorRange() <= 0 || maxP <= 0) return null;
      return clamp(previewYOfLine(els.editor.lineAtHeight(scroller.scrollTop)), 0, maxP);
    }

    // A write that moves nothing fires no scroll, so it raises no fence that would swallow the user's next one.
    function setPreviewScroll(top) {
      if (Math.abs(els.pane.scrollTop - top) < 1) return;
      progPreviewUntil = now() + PROGRAM_FENCE_MS;
      els.pane.scrollTop = top;
    }

    // Caret moves and edits are the user's even right after the program scrolled the editor; only the caret the
    // program places itself is left alone.
    function syncPreview() {
      payAnchors();
      if (placingCaret) return;
      var max = previewRange();
      if (max <= 0) return;
      if (scroller.scrollTop !== lastEdTop) {
        var base = basePaneTop();
        if (base !== null) setPreviewScroll(base);
        lastEdTop = scroller.scrollTop;
      }
      if (!els.preview.firstElementChild) return;
      var line = els.editor.lineAt(els.editor.selection().start);
      var top = previewYOfLine(line);
      var bottom = previewYOfLine(line + 1);
      var vTop = els.pane.scrollTop;
      var vBottom = vTop + els.pane.clientHeight;
      if (top >= vTop + VISIBLE_MARGIN_PX && bottom <= vBottom - VISIBLE_MARGIN_PX) return;
      setPreviewScroll(clamp(top - els.pane.clientHeight / 3, 0, max));
    }

    // The user's own move of a side ends the fence of the program's last write to it: what scrolls it next is theirs.
    function markScrollIntent() {
      scrollIntentUntil = now() + INTENT_MS;
      progEditorUntil = 0;
    }

    function markPvIntent() {
      pvIntentUntil = now() + INTENT_MS;
      progPreviewUntil = 0;
    }

    function syncPreviewByScroll() {
      var base = basePaneTop();
      if (base === null) return;
      setPreviewScroll(base);
      lastEdTop = scroller.scrollTop;
    }

    function onEditorScroll() {
      if (editorFrame) return;
      editorFrame = requestAnimationFrame(function () {
        editorFrame = 0;
        var t = now();
        if (t < progEditorUntil || (!draggingBar && t > scrollIntentUntil)) {
          lastEdTop = scroller.scrollTop;
          return;
        }
        syncPreviewByScroll();
      });
    }

    function onPreviewScroll() {
      if (previewFrame) return;
      previewFrame = requestAnimationFrame(function () {
        previewFrame = 0;
        var t = now();
        if (t < progPreviewUntil) return;
        if (!pvDraggingBar && t > pvIntentUntil) return;
        if (editorRange() <= 0 || previewRange() <= 0) return;
        progEditorUntil = now() + PROGRAM_FENCE_MS;
        els.editor.scrollToLine(lineAtPreviewY(els.pane.scrollTop));
      });
    }

    // The user's own scrolling is recognised from wheels and presses on the scroll-bar strips.
    scroller.addEventListener('wheel', markScrollIntent, { passive: true });
    scroller.addEventListener('pointerdown', function (e) {
      if (!onBarStrip(scroller, e)) return;
      draggingBar = true;
      markScrollIntent();
    });
    els.pane.addEventListener('wheel', markPvIntent, { passive: true });
    els.pane.addEventListener('pointerdown', function (e) {
      if (!onBarStrip(els.pane, e)) return;
      pvDraggingBar = true;
      markPvIntent();
    });
    els.pane.addEventListener('scroll', onPreviewScroll);
    window.addEventListener('pointermove', function () {
      if (draggingBar) markScrollIntent();
      if (pvDraggingBar) markPvIntent();
    });
    // A drag the browser cancels ends as surely as one let go.
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
      window.addEventListener(type, function () {
        draggingBar = false;
        pvDraggingBar = false;
      }, true);
    });

    // Puts the caret at the start of `line` with that line at the top of the editor, and `target` (an element on the
    // paper) at the top of the pane; the fences keep the caret synchronisation from pulling either side back.
    function showLine(line, target) {
      progEditorUntil = now() + PROGRAM_FENCE_MS;
      placingCaret = true;
      try {
        els.editor.focus();
        els.editor.showLine(line);
      } finally {
        placingCaret = false;
      }
      setPreviewScroll(clamp(blockOffset(target), 0, Math.max(0, previewRange())));
    }

    return {
      syncPreview: syncPreview,
      onEditorScroll: onEditorScroll,
      showLine: showLine,
      lineOfElement: lineOfElement,
      paperChanged: paperChanged,
    };
  }

  return {
    attach: attach,
  };
})();
