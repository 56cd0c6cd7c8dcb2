// Keeps the preview with the text beside it: source lines on the paper's blocks, the caret's block in view, scrolls followed.
'use strict';

var PreviewSync = (function () {
  var PROGRAM_FENCE_MS = 120;
  var INTENT_MS = 260;
  var BAR_STRIP_PX = 14;
  var VISIBLE_MARGIN_PX = 8;

  var now = function () { return performance.now(); };

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  // The source line of any element on the paper: the line of the root block that holds it.
  function lineOfElement(paper, el) {
    while (el.parentNode && el.parentNode !== paper) el = el.parentNode;
    return Number(el.getAttribute && el.getAttribute('data-line')) || 0;
  }

  // A press counts as one on the scroll bar when it lands on the bar or on the strip just left of it.
  function onBarStrip(el, e) {
    return e.clientX - el.getBoundingClientRect().left >= el.clientWidth - BAR_STRIP_PX;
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

  // Keeps the pane (`els.pane`) that scrolls the paper (`els.preview`) with the code editor (`els.editor`).
  function attach(els) {
    var scroller = els.editor.scroller;
    var progPreviewUntil = 0;
    var progEditorUntil = 0;
    var lastEdTop = -1;
    var scrollIntentUntil = 0;
    var draggingBar = false;
    var pvIntentUntil = 0;
    var pvDraggingBar = false;
    var editorFrame = 0;
    var previewFrame = 0;

    function blockAtLine(line) {
      var found = null;
      for (var el = els.preview.firstElementChild; el; el = el.nextElementSibling) {
        if ((Number(el.getAttribute('data-line')) || 0) > line) break;
        found = el;
      }
      return found || els.preview.firstElementChild;
    }

    function blockOffset(el) {
      return els.pane.scrollTop + el.getBoundingClientRect().top - els.pane.getBoundingClientRect().top;
    }

    function editorRange() {
      return scroller.scrollHeight - scroller.clientHeight;
    }

    function previewRange() {
      return els.pane.scrollHeight - els.pane.clientHeight;
    }

    // The preview position that matches the editor's scroll progress, or null when a side cannot scroll.
    function basePaneTop() {
      var maxE = editorRange();
      var maxP = previewRange();
      if (maxE <= 0 || maxP <= 0) return null;
      return clamp((scroller.scrollTop / maxE) * maxP, 0, maxP);
    }

    function setPreviewScroll(top) {
      progPreviewUntil = now() + PROGRAM_FENCE_MS;
      els.pane.scrollTop = top;
    }

    function setEditorScroll(top) {
      progEditorUntil = now() + PROGRAM_FENCE_MS;
      scroller.scrollTop = top;
    }

    function syncPreview() {
      if (now() < progEditorUntil) return;
      var max = previewRange();
      if (max <= 0) return;
      if (scroller.scrollTop !== lastEdTop) {
        var base = basePaneTop();
        if (base !== null) setPreviewScroll(base);
        lastEdTop = scroller.scrollTop;
      }
      var el = blockAtLine(els.editor.lineAt(els.editor.selection().start));
      if (!el) return;
      var top = blockOffset(el);
      var vTop = els.pane.scrollTop;
      var vBottom = vTop + els.pane.clientHeight;
      if (top >= vTop + VISIBLE_MARGIN_PX && top + el.offsetHeight <= vBottom - VISIBLE_MARGIN_PX) return;
      setPreviewScroll(clamp(top - els.pane.clientHeight / 3, 0, max));
    }

    function markScrollIntent() {
      scrollIntentUntil = now() + INTENT_MS;
    }

    function markPvIntent() {
      pvIntentUntil = now() + INTENT_MS;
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
        var maxE = editorRange();
        var maxP = previewRange();
        if (maxE <= 0 || maxP <= 0) return;
        setEditorScroll(clamp((els.pane.scrollTop / maxP) * maxE, 0, maxE));
        lastEdTop = scroller.scrollTop;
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
    window.addEventListener('pointerup', function () {
      draggingBar = false;
      pvDraggingBar = false;
    });

    // Puts the caret at the start of `line` with that line at the top of the editor, and `target` (an element on the
    // paper) at the top of the pane; the fences keep the caret synchronisation from pulling either side back.
    function showLine(line, target) {
      progEditorUntil = now() + PROGRAM_FENCE_MS;
      els.editor.focus();
      els.editor.showLine(line);
      setPreviewScroll(clamp(blockOffset(target), 0, Math.max(0, previewRange())));
    }

    return {
      syncPreview: syncPreview,
      onEditorScroll: onEditorScroll,
      showLine: showLine,
    };
  }

  return {
    lineOfElement: lineOfElement,
    paintAnchors: paintAnchors,
    attach: attach,
  };
})();
