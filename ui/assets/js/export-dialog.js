// Export dialog: cuts a document into true pages, shows them on a stage, and exports the chosen pages as an image or vector PDF.
'use strict';

var ExportDialog = (function () {
  var ctx = null;
  var busy = false;
  var installed = false;
  var styleEl = null;
  var els = {};

  // ---- Constants ----

  var MM = 96 / 25.4;
  var SCOPE = '.pdf-doc-scope';
  var CUT_GAP = 4;
  var CUT_MAX_DEPTH = 12;
  var TOL = 0.5;
  var ORPHAN_LINES = 2.5;
  var ORPHAN_ROUNDS = 6;
  var HEADER_GUARD = 0.6;
  var LEAST_PROGRESS = 0.2;
  var MAX_CUTS = 400;
  var IMAGE_WAIT_MS = 2500;
  var RASTER_SCALE = 2;
  var RASTER_MAX_PNG = 10;
  var JPEG_QUALITY = 0.94;
  var PRINT_SHORTEN_MM = 0.4;
  // Room around a page window for what a block paints outside its box (shadows, outlines, glyph overhang).
  var WINDOW_PAD = 48;
  var MK_TEXT = { disc: '•', circle: '◦', square: '▪' };

  var SIZES = {
    a4: { key: 'a4', w: 210, h: 297, label: 'A4', desc: '210 × 297 mm' },
    letter: { key: 'letter', w: 215.9, h: 279.4, label: 'Letter', desc: '216 × 279 mm' },
  };
  var MARGINS = { narrow: 12, normal: 18, wide: 25 };
  var MARGIN_LABEL = { narrow: '窄 12mm', normal: '常规 18mm', wide: '宽 25mm' };

  var FONT_STACK = '-apple-system,BlinkMacSystemFont,"PingFang SC","Microsoft YaHei",sans-serif';

  var PDF_MODE_CSS = [
    SCOPE + '{margin:0;padding:0;-webkit-font-smoothing:antialiased;text-rendering:optimizeLegibility;' +
      'font-family:' + FONT_STACK + ';font-size:10.5pt;line-height:1.75;color:#111827}',
    SCOPE + '>:first-child{margin-top:0}',
    SCOPE + '>:last-child{margin-bottom:0}',
    SCOPE + ' img{max-width:100%}',
    SCOPE + ' :where(img,video,canvas,svg){max-width:100%;height:auto}',
    SCOPE + ' :where(table){max-width:100%}',
    SCOPE + ' :where(td,th,li,p,h1,h2,h3,h4,h5,h6,div,span,a,dt,dd){overflow-wrap:break-word}',
    SCOPE + ' :where(pre){white-space:pre-wrap;overflow-wrap:break-word}',
    SCOPE + ' .doc-paper{max-width:none!important;margin:0!important;padding:0!important;border-radius:0!important;' +
      'box-shadow:none!important;min-height:0!important;font-size:10.5pt;line-height:1.78;letter-spacing:.01em;' +
      'color:#111827}',
    SCOPE + ' .doc-paper pre{white-space:pre-wrap!important;word-break:break-word;overflow:visible!important;' +
      'background:#F6F8FA!important;border-radius:6px;-webkit-print-color-adjust:exact;print-color-adjust:exact}',
    SCOPE + ' .doc-paper pre code{white-space:pre-wrap!important}',
    SCOPE + ' .doc-paper table{overflow:visible!important}',
    SCOPE + ' .doc-paper pre[data-lang]::before{display:none}',
    SCOPE + ' .doc-paper a{color:#1F2937;border-bottom:none;background:none}',
    SCOPE + ' .doc-paper :is(th,blockquote,code,mark,thead,.hljs){-webkit-print-color-adjust:exact;' +
      'print-color-adjust:exact}',
  ].join('\n');

  var FRAME_CSS = [
    '.pdf-stage{display:flex;flex-direction:column;align-items:center;gap:18px;padding:22px 18px 60px}',
    '.pdf-slot{position:relative;flex:0 0 auto}',
    '.pdf-page{position:absolute;top:0;left:0;background:#fff;box-sizing:border-box;overflow:hidden;' +
      'transform-origin:top left;box-shadow:0 1px 3px rgba(16,24,40,.10),0 16px 34px -12px rgba(16,24,40,.20)}',
    '.pdf-stage.rasterizing .pdf-page{box-shadow:none}',
    '.pdf-page-body{position:relative;overflow:hidden}',
    '.pdf-page-slice{position:relative;overflow:hidden}',
    '.pdf-doc-scope{margin:0;padding:0}',
    '.pdf-head,.pdf-foot{position:absolute;left:0;right:0;text-align:center;pointer-events:none;' +
      'font-family:' + FONT_STACK + ';font-size:10px;color:#AEB6C2;letter-spacing:.06em}',
    '.pdf-head{top:7mm}',
    '.pdf-foot{bottom:8mm}',
    '.pdf-slot.off .pdf-page{opacity:.26}',
    '.pdf-pick{position:absolute;left:-11px;top:-11px;z-index:4;width:28px;height:28px;border:1px solid #E5E9F2;' +
      'background:#fff;color:#6B7280;border-radius:9px;font:500 12px/1 -apple-system,BlinkMacSystemFont,' +
      '"PingFang SC",sans-serif;display:flex;align-items:center;justify-content:center;cursor:pointer;' +
      'box-shadow:0 1px 3px rgba(16,24,40,.14);transition:background .12s,color .12s,border-color .12s}',
    '.pdf-pick:hover{border-color:#1D4ED8;color:#1D4ED8}',
    '.pdf-slot.on .pdf-pick{background:#1D4ED8;border-color:#1D4ED8;color:#fff}',
  ].join('\n');

  var SHELL_HTML =
    '<div id="ex-shell" role="dialog" aria-modal="true" aria-label="导出前预览">' +
    '<div class="ex-head"><span class="ex-badge">PDF</span><b class="ex-title">导出前预览</b>' +
    '<span id="ex-meta"></span><button id="ex-close" type="button" title="关闭（Esc）">✕</button></div>' +
    '<div class="ex-main"><div id="ex-canvas"><div id="ex-stage" class="pdf-stage"></div></div>' +
    '<div class="ex-side">' +
    '<div class="ex-group"><div class="ex-label">纸张</div><div id="ex-size" class="seg ex-seg">' +
    '<button type="button" data-v="a4">A4</button><button type="button" data-v="letter">Letter</button></div></div>' +
    '<div class="ex-group"><div class="ex-label">页边距</div><div id="ex-margin" class="seg ex-seg">' +
    '<button type="button" data-v="narrow">窄</button><button type="button" data-v="normal">常规</button>' +
    '<button type="button" data-v="wide">宽</button></div></div>' +
    '<div class="ex-group"><div class="ex-label">显示比例</div><div id="ex-zoom" class="seg ex-seg">' +
    '<button type="button" data-v="fit">适应</button><button type="button" data-v="1">100%</button>' +
    '<button type="button" data-v="0.75">75%</button></div></div>' +
    '<div class="ex-group"><div class="ex-label">导出范围</div>' +
    '<input id="ex-range" type="text" spellcheck="false" autocomplete="off" placeholder="全部页码（可填 1-3、5）">' +
    '<div class="ex-row"><button id="ex-all" type="button">全部</button>' +
    '<button id="ex-invert" type="button">反选</button></div>' +
    '<div id="ex-sel"></div><div class="ex-tip">也可以直接点纸张左上角的页码来挑页。</div></div>' +
    '<div class="ex-group"><label class="ex-check"><input id="ex-pageno" type="checkbox" checked>页脚页码</label>' +
    '<label class="ex-check"><input id="ex-header" type="checkbox" checked>页眉文档名</label></div>' +
    '<div class="ex-group"><div class="ex-label">输出方式</div>' +
    '<label class="ex-mode"><input type="radio" name="ex-mode" value="raster" checked> <b>图片版</b>' +
    '<span>一键下载；版式与预览完全一致；文字为图像层，不可选中</span></label>' +
    '<label class="ex-mode"><input type="radio" name="ex-mode" value="print"> <b>矢量版</b>' +
    '<span>调起系统打印面板选「存储为 PDF」；文字可选可搜索、体积小</span></label></div>' +
    '<div class="ex-actions"><div class="ex-row"><button id="ex-go" type="button" class="btn btn-primary btn-block">导出 PDF</button>' +
    '<button id="ex-cancel" type="button" class="btn hidden">取消</button>' +
    '<button id="ex-system-print" type="button" class="btn hidden" title="交给系统打印面板，可选真实打印机">系统打印…</button></div>' +
    '<div id="ex-hint"></div></div>' +
    '</div></div></div>';

  // ---- Small helpers ----

  function r2(x) {
    return Math.round(x * 100) / 100;
  }

  function tagOf(el) {
    return el && el.tagName ? el.tagName.toUpperCase() : '';
  }

  function css(el) {
    return getComputedStyle(el);
  }

  // ---- Content preparation ----

  // Sheet links would load into the workbench itself; the stage shows the document's style elements scoped instead.
  var UNSHOWN = 'link,meta';

  // Cleaned, then parsed in a template, so nothing of the document loads or runs while its style is taken out.
  function prepareContent(html) {
    var holder = document.createElement('template');
    holder.innerHTML = DocClean.html(html);
    var root = holder.content;
    var extraCss = '';
    root.querySelectorAll('style').forEach(function (el) {
      extraCss += '\n' + el.textContent;
      el.remove();
    });
    root.querySelectorAll(UNSHOWN).forEach(function (el) {
      el.remove();
    });
    return { html: holder.innerHTML, extraCss: extraCss };
  }

  function scopeCssOrPlain(text, scope, mediaWidth) {
    if (!text || !String(text).trim()) return '';
    var scoper = typeof HTMLEditor !== 'undefined' && HTMLEditor && HTMLEditor.scopeCss;
    if (typeof scoper !== 'function') return String(text);
    return typeof mediaWidth === 'number' ? scoper(text, scope, { mediaWidth: mediaWidth }) : scoper(text, scope);
  }

  // ---- Measuring ----

  function buildMeasure(c) {
    var host = document.createElement('div');
    host.className = 'pdf-measure';
    host.style.cssText = 'position:fixed;left:-30000px;top:0;width:' + c.contentW + 'px;background:#fff;' +
      'pointer-events:none';
    var scope = document.createElement('div');
    var bodyClass = (c.bodyClass || '').trim();
    scope.className = 'pdf-doc-scope' + (bodyClass ? ' ' + bodyClass : '');
    scope.style.width = c.contentW + 'px';
    // The wrapper is made as an element, so stray closing tags in the body cannot end it early.
    var holder = scope;
    if (c.wrap) {
      holder = document.createElement('div');
      holder.className = 'doc-paper';
      scope.appendChild(holder);
    }
    holder.innerHTML = c.bodyHtml;
    host.appendChild(scope);
    document.body.appendChild(host);
    var root = c.wrap ? holder : scope;
    [root].concat(Array.prototype.slice.call(root.querySelectorAll('*'))).forEach(function (el) {
      var pos = css(el).position;
      if (pos === 'fixed' || pos === 'sticky') el.style.position = 'static';
    });
    return { host: host, scope: scope, root: root, plans: new Map() };
  }

  function waitForImages(root) {
    var imgs = Array.prototype.slice.call(root.querySelectorAll('img'));
    return Promise.all(imgs.map(function (img) {
      if (img.complete) return null;
      return new Promise(function (resolve) {
        img.addEventListener('load', resolve, { once: true });
        img.addEventListener('error', resolve, { once: true });
        setTimeout(resolve, IMAGE_WAIT_MS);
      });
    }));
  }

  function lineHeightOf(el) {
    var cs = css(el);
    var lh = parseFloat(cs.lineHeight);
    if (!(isFinite(lh) && lh > 0)) lh = parseFloat(cs.fontSize) * 1.5;
    return isFinite(lh) && lh > 4 ? lh : 20;
  }

  function measureBlocks(root) {
    if (!root) return { blocks: [], total: 0 };
    var base = root.getBoundingClientRect().top;
    var blocks = [];
    Array.prototype.forEach.call(root.children, function (el) {
      var r = el.getBoundingClientRect();
      if (r.height <= 0 && r.width <= 0) return;
      blocks.push({ el: el, tag: el.tagName, top: r.top - base, h: r.height, bottom: r.bottom - base,
        lh: lineHeightOf(el) });
    });
    return { blocks: blocks, total: blocks.length ? blocks[blocks.length - 1].bottom : 0 };
  }

  var ATOMIC_INLINE_TAGS = /^(IMG|VIDEO|CANVAS|SVG|IFRAME|OBJECT|EMBED|INPUT|SELECT|TEXTAREA|BUTTON)$/;

  // Boxes that stand on a line as one piece: inline-blocks (a task checkbox, a badge) and inline images.
  function atomicInlineRects(el) {
    var rects = [];
    Array.prototype.forEach.call(el.getElementsByTagName('*'), function (d) {
      var display = css(d).display;
      if (!/^inline/.test(display) || (display === 'inline' && !ATOMIC_INLINE_TAGS.test(tagOf(d)))) return;
      var r = d.getBoundingClientRect();
      if (r.height >= 1 && r.width >= 1) rects.push(r);
    });
    return rects;
  }

  // The element's lines, top to bottom. Glyph boxes and inline boxes that overlap by more than half the smaller
  // height stand on one line, which spans all of them, so a cut above a line clears an image on it too.
  function lineSpans(el, base) {
    var spans = [];
    var walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    var range = document.createRange();
    function add(r) {
      if (r.height >= 1 && r.width >= 1) spans.push({ top: r.top - base, bottom: r.bottom - base });
    }
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.nodeValue.trim()) continue;
      var rects;
      try {
        range.selectNodeContents(node);
        rects = range.getClientRects();
      } catch (err) {
        continue; // A node whose line boxes cannot be read only loses its cut candidates.
      }
      Array.prototype.forEach.call(rects, add);
    }
    atomicInlineRects(el).forEach(add);
    spans.sort(function (a, b) {
      return a.top - b.top;
    });
    var lines = [];
    spans.forEach(function (sp) {
      var line = lines[lines.length - 1];
      var overlap = line ? Math.min(line.bottom, sp.bottom) - Math.max(line.top, sp.top) : 0;
      if (line && (sp.top - line.top <= 1 || overlap > 0.5 * Math.min(line.bottom - line.top, sp.bottom - sp.top))) {
        line.bottom = Math.max(line.bottom, sp.bottom);
      } else {
        lines.push({ top: sp.top, bottom: sp.bottom });
      }
    });
    return lines;
  }

  var VISUAL_TAGS = ['IMG', 'VIDEO', 'CANVAS', 'SVG'];

  function isVisual(el) {
    if (!el || el.nodeType !== 1) return false;
    if (VISUAL_TAGS.indexOf(tagOf(el)) >= 0) return true;
    var cs = css(el);
    var framed = ['Top', 'Right', 'Bottom', 'Left'].some(function (side) {
      var style = cs['border' + side + 'Style'];
      return parseFloat(cs['border' + side + 'Width']) > 0 && style !== 'none' && style !== 'hidden';
    });
    if (framed) return true;
    if (parseFloat(cs.borderTopLeftRadius) > 0) return true;
    if (cs.boxShadow && cs.boxShadow !== 'none') return true;
    var m = /rgba?\(([^)]+)\)/.exec(cs.backgroundColor || '');
    if (!m) return false;
    var parts = m[1].split(/[\s,/]+/).filter(Boolean).map(parseFloat);
    var alpha = parts.length > 3 ? parts[3] : 1;
    return alpha > 0.05 && (parts[0] < 250 || parts[1] < 250 || parts[2] < 250);
  }

  // Checkboxes, inline images and badges sit on a line box with the text beside them: they are cut with that line,
  // never taken for a box of their own.
  function isInlineLevel(el) {
    return /^inline/.test(css(el).display);
  }

  function flowKids(el) {
    var base = el.getBoundingClientRect().top;
    var kids = [];
    Array.prototype.forEach.call(el.children, function (kid) {
      var cs = css(kid);
      if (cs.display === 'none' || cs.position === 'absolute' || /^inline/.test(cs.display)) return;
      var r = kid.getBoundingClientRect();
      if (r.height <= 0.5 && r.width <= 0.5) return;
      kids.push({ el: kid, tag: kid.tagName, top: r.top - base, h: r.height, bottom: r.bottom - base });
    });
    return kids;
  }

  // ---- Cut rules ----

  // Text that stands beside an element's block children (a list item's own words above its nested list) has line
  // boxes of its own; a cut in the gap between the children may still pass through them.
  function ownTextCrosses(el, rel) {
    var base = el.getBoundingClientRect().top;
    var range = document.createRange();
    return Array.prototype.some.call(el.childNodes, function (node) {
      var text = node.nodeType === 3 && node.nodeValue.trim();
      if (!text && !(node.nodeType === 1 && isInlineLevel(node))) return false;
      range.selectNodeContents(node);
      return Array.prototype.some.call(range.getClientRects(), function (r) {
        return r.top - base < rel - TOL && r.bottom - base > rel + TOL;
      });
    });
  }

  function tableRows(tbl) {
    var rows = [];
    Array.prototype.forEach.call(tbl.children, function (part) {
      var tag = tagOf(part);
      if (tag === 'TR') rows.push(part);
      if (tag === 'THEAD' || tag === 'TBODY') {
        Array.prototype.forEach.call(part.children, function (row) {
          if (tagOf(row) === 'TR') rows.push(row);
        });
      }
    });
    return rows;
  }

  function isHeaderRow(row) {
    if (tagOf(row.parentElement) === 'THEAD') return true;
    var cells = Array.prototype.filter.call(row.children, function (c) {
      return tagOf(c) === 'TD' || tagOf(c) === 'TH';
    });
    return cells.length > 0 && cells.every(function (c) {
      return tagOf(c) === 'TH';
    });
  }

  function cutTable(tbl, rel) {
    var base = tbl.getBoundingClientRect().top;
    var rows = tableRows(tbl).map(function (row) {
      var r = row.getBoundingClientRect();
      return { top: r.top - base, bottom: r.bottom - base, header: isHeaderRow(row) };
    });
    var data = rows.filter(function (r) { return !r.header; });
    var heads = rows.filter(function (r) { return r.header; });
    var firstData = data.length ? Math.min.apply(null, data.map(function (r) { return r.top; }))
      : heads.length ? Math.max.apply(null, heads.map(function (r) { return r.bottom; })) : 0;
    if (rel <= firstData + HEADER_GUARD * lineHeightOf(tbl)) return 0;
    var last = null;
    for (var i = 0; i < rows.length; i++) {
      if (rows[i].top <= 1) continue;
      if (rows[i].top >= rel) break;
      last = rows[i].top;
    }
    return last === null ? rel : last;
  }

  function cutByLines(el, rel) {
    var lines = lineSpans(el, el.getBoundingClientRect().top);
    var at = -1;
    lines.forEach(function (line, i) {
      if (line.top < rel) at = i;
    });
    if (at < 0) return rel;
    // Above the first line there is only the element's own padding: the element moves on whole.
    if (at === 0) return 0;
    // Some leading stays above the moved line, but never so much that the cut reaches into the line before.
    return r2(Math.min(lines[at].top, Math.max(lines[at].top - CUT_GAP, lines[at - 1].bottom)));
  }

  function cutCore(el, rel, contentH, depth) {
    if (!el || depth > CUT_MAX_DEPTH) return rel;
    if (tagOf(el) === 'TABLE') return cutTable(el, rel);
    var kids = flowKids(el);
    if (!kids.length) return cutByLines(el, rel);
    var crossing = kids.filter(function (k) {
      return k.top < rel - TOL && k.bottom > rel + TOL;
    });
    if (!crossing.length) {
      if (ownTextCrosses(el, rel)) return cutByLines(el, rel);
      return isVisual(el) ? cutOutsidePadding(el, kids, rel, contentH, depth) : rel;
    }
    var must = crossing.filter(function (k) {
      return tagOf(k.el) === 'TABLE' || !isVisual(k.el) || k.h > contentH;
    });
    if (!must.length) {
      var top = Math.min.apply(null, crossing.map(function (k) { return k.top; }));
      return top > 1 ? top : 0;
    }
    must.sort(function (a, b) {
      return a.top - b.top || b.h - a.h;
    });
    var pick = must[0];
    if (pick.h > 1) {
      var inner = cutInside(pick.el, rel - pick.top, contentH, depth + 1);
      if (isFinite(inner)) return pick.top + inner;
    }
    return rel;
  }

  // A cut in a framed box's padding would leave an empty strip of the box on one page: above its first child the
  // whole box moves on; below its last child the cut goes above the last child's last line instead.
  function cutOutsidePadding(el, kids, rel, contentH, depth) {
    var first = Math.min.apply(null, kids.map(function (k) { return k.top; }));
    var last = kids.reduce(function (a, k) { return k.bottom > a.bottom ? k : a; });
    if (rel <= first + TOL) return 0;
    if (rel < last.bottom - TOL || last.h <= 1) return rel;
    return last.top + cutInside(last.el, last.h - 2 * TOL, contentH, depth + 1);
  }

  function cutInside(el, rel, contentH, depth) {
    return pullOrphanHeading(el, cutCore(el, rel, contentH, depth), depth);
  }

  // One orphan rule for nested children and for top-level blocks: a heading just above the cut goes with it.
  function pullOrphan(items, cut) {
    for (var round = 0; round < ORPHAN_ROUNDS; round++) {
      var above = null;
      for (var i = 0; i < items.length && items[i].bottom <= cut + TOL; i++) above = items[i];
      if (!above || !/^H[1-6]$/i.test(above.tag)) return cut;
      var lh = above.lh === undefined ? lineHeightOf(above.el) : above.lh;
      if (cut - above.bottom >= ORPHAN_LINES * lh) return cut;
      cut = above.top;
    }
    return cut;
  }

  function pullOrphanHeading(el, cut, depth) {
    if (cut == null || !isFinite(cut) || depth > CUT_MAX_DEPTH) return cut;
    return pullOrphan(flowKids(el), cut);
  }

  function pullOrphanBlock(blocks, cut) {
    return pullOrphan(blocks, cut);
  }

  function blockAt(blocks, target) {
    for (var i = 0; i < blocks.length; i++) {
      if (target > blocks[i].top + TOL && target < blocks[i].bottom - TOL) return blocks[i];
    }
    return null;
  }

  function cutWithin(block, target, contentH) {
    var inner = cutInside(block.el, target - block.top, contentH, 0);
    return block.top + (isFinite(inner) ? inner : target - block.top);
  }

  function cutPoint(blocks, target, from, contentH) {
    var block = blockAt(blocks, target);
    if (!block) return pullOrphanBlock(blocks, target);
    if (isVisual(block.el) && block.h <= contentH && block.top > from + TOL) {
      return pullOrphanBlock(blocks, block.top);
    }
    return pullOrphanBlock(blocks, Math.min(target, Math.max(block.top, cutWithin(block, target, contentH))));
  }

  // The cut when the preferred one would not advance the page far enough (a box that fits, with the heading that
  // goes along, already starts the page): between the lines of the block, and only then the plain offset.
  function cutBetweenLines(blocks, target, from, contentH) {
    var block = blockAt(blocks, target);
    return block ? Math.min(target, cutWithin(block, target, contentH)) : target;
  }

  function advances(cut, from, contentH) {
    // The negated test also catches a cut that came out as no number at all.
    return cut >= from + LEAST_PROGRESS * contentH && cut > from;
  }

  function paginate(blocks, total, contentH) {
    if (total <= contentH + 1) return [0];
    var bounds = [0];
    for (var i = 0; i < MAX_CUTS; i++) {
      var from = bounds[bounds.length - 1];
      var plain = from + contentH;
      if (plain >= total - 1) break;
      var cut = cutPoint(blocks, plain, from, contentH);
      if (!advances(cut, from, contentH)) cut = cutBetweenLines(blocks, plain, from, contentH);
      if (!advances(cut, from, contentH)) cut = plain;
      bounds.push(cut);
    }
    return bounds;
  }

  // ---- Page windows ----
  // A page holds clones of only the blocks its window shows, each at its measured offset, so the stage grows with
  // the document and not with the square of its page count. A container that a window cuts through is cloned
  // empty and opened the same way; before its first kept child stands a hidden stand-in for the child before
  // (same tag and classes, so sibling selectors still match), sized to push the kept children to their offsets.

  var BLOCK_KID_DISPLAYS = ['block', 'flow-root', 'list-item', 'table', 'flex', 'grid'];
  // Selectors and counters that see siblings beyond the window; such documents get whole clones per page.
  var SIBLING_SENSITIVE = /counter-(reset|increment|set)|:nth-|-of-type|:only-child|~/i;

  function listOrdinals(list) {
    var items = Array.prototype.filter.call(list.children, function (kid) {
      return tagOf(kid) === 'LI';
    });
    var reversed = tagOf(list) === 'OL' && list.hasAttribute('reversed');
    var start = parseInt(list.getAttribute('start'), 10);
    var n = isFinite(start) ? start : reversed ? items.length : 1;
    var out = new Map();
    items.forEach(function (li) {
      var v = parseInt(li.getAttribute('value'), 10);
      if (isFinite(v)) n = v;
      out.set(li, n);
      n += reversed ? -1 : 1;
    });
    return out;
  }

  function windowable(m) {
    if (m.windowable === undefined) {
      var inline = Array.prototype.some.call(m.root.querySelectorAll('[style]'), function (el) {
        return SIBLING_SENSITIVE.test(el.getAttribute('style'));
      });
      m.windowable = !inline && !SIBLING_SENSITIVE.test(ctx.scopedDocCss || '');
    }
    return m.windowable;
  }

  function openable(el) {
    var cs = css(el);
    if ((cs.display !== 'block' && cs.display !== 'flow-root') || cs.columnCount !== 'auto') return false;
    return Array.prototype.every.call(el.childNodes, function (node) {
      if (node.nodeType === 3) return !node.nodeValue.trim();
      if (node.nodeType !== 1) return true;
      var d = css(node).display;
      return d === 'none' || BLOCK_KID_DISPLAYS.indexOf(d) >= 0;
    });
  }

  function extentOf(kid, base) {
    var r = kid.getBoundingClientRect();
    var top = r.top;
    var bottom = r.bottom;
    Array.prototype.forEach.call(kid.getElementsByTagName('*'), function (d) {
      var dr = d.getBoundingClientRect();
      if (dr.height <= 0 && dr.width <= 0) return;
      if (dr.top < top) top = dr.top;
      if (dr.bottom > bottom) bottom = dr.bottom;
    });
    return { top: r.top - base, etop: top - base, ebottom: bottom - base };
  }

  function planOf(m, el) {
    if (m.plans.has(el)) return m.plans.get(el);
    var plan = null;
    if (windowable(m) && openable(el)) {
      var base = el.getBoundingClientRect().top;
      var values = tagOf(el) === 'OL' ? listOrdinals(el) : null;
      var reach = -Infinity;
      var kids = Array.prototype.filter.call(el.children, function (kid) {
        return css(kid).display !== 'none';
      }).map(function (kid) {
        var k = extentOf(kid, base);
        k.el = kid;
        k.value = values ? values.get(kid) : undefined;
        k.marginTop = parseFloat(css(kid).marginTop) || 0;
        reach = Math.max(reach, k.ebottom);
        k.reach = reach;
        return k;
      });
      plan = { height: css(el).height, kids: kids };
    }
    m.plans.set(el, plan);
    return plan;
  }

  // The kept children: those that reach into the window, and every earlier one whose painting reaches them.
  function keptRange(kids, lo, hi) {
    var a = -1;
    var b = -1;
    kids.forEach(function (k, i) {
      if (k.ebottom > lo && k.etop < hi) {
        if (a < 0) a = i;
        b = i;
      }
    });
    if (a < 0) return null;
    var minTop = kids[a].top;
    for (var j = a - 1; j >= 0 && kids[j].reach > minTop + TOL; j--) {
      if (kids[j].ebottom > minTop + TOL) {
        a = j;
        minTop = Math.min(minTop, kids[j].top);
      }
    }
    return { a: a, b: b };
  }

  function standIn(el, height) {
    var s = el.cloneNode(false);
    s.removeAttribute('id');
    var rules = { display: 'flow-root', visibility: 'hidden', overflow: 'hidden', height: height + 'px',
      'min-height': '0', 'max-height': 'none', margin: '0', padding: '0', border: '0', float: 'none',
      position: 'static', 'box-sizing': 'content-box' };
    Object.keys(rules).forEach(function (p) {
      s.style.setProperty(p, rules[p], 'important');
    });
    return s;
  }

  function cloneWindow(m, el, lo, hi, fixups) {
    var plan = planOf(m, el);
    if (!plan) return el.cloneNode(true);
    var copy = el.cloneNode(false);
    var kids = plan.kids;
    var kept = keptRange(kids, lo - WINDOW_PAD, hi + WINDOW_PAD);
    // Cut short, the copy keeps its measured height; kept to its end, it ends as the original does, so the last
    // child's margin still collapses through its bottom and what follows the copy stays in place.
    if (!kept || kept.b < kids.length - 1) copy.style.height = plan.height;
    if (!kept) return copy;
    if (kept.a > 0) {
      var first = kids[kept.a];
      var lead = standIn(kids[kept.a - 1].el, Math.max(0, first.top - first.marginTop));
      copy.appendChild(lead);
      fixups.push({ parent: copy, lead: lead, want: first.top, anchorIndex: 1 });
    }
    for (var i = kept.a; i <= kept.b; i++) {
      var k = kids[i];
      var inside = k.etop >= lo - WINDOW_PAD && k.ebottom <= hi + WINDOW_PAD;
      var clone = inside ? k.el.cloneNode(true) : cloneWindow(m, k.el, lo - k.top, hi - k.top, fixups);
      if (k.value !== undefined) clone.setAttribute('value', String(k.value));
      copy.appendChild(clone);
    }
    if (kept.b < kids.length - 1) copy.appendChild(standIn(kids[kept.b + 1].el, 0));
    return copy;
  }

  // Reads every stand-in's effect in one pass and corrects them in a second, so layout runs twice in all.
  function settleWindows(fixups) {
    var deltas = fixups.map(function (f) {
      var anchor = f.parent.children[f.anchorIndex];
      return f.want - (anchor.getBoundingClientRect().top - f.parent.getBoundingClientRect().top);
    });
    fixups.forEach(function (f, i) {
      if (Math.abs(deltas[i]) < 0.001) return;
      var h = parseFloat(f.lead.style.getPropertyValue('height')) + deltas[i];
      f.lead.style.setProperty('height', Math.max(0, h) + 'px', 'important');
    });
  }

  // ---- Stage ----

  function bodyHeightOf(c) {
    return (c.page.h - 2 * c.marginMm) * MM;
  }

  function renderStage(c, blocks, total) {
    var contentH = bodyHeightOf(c);
    var bounds = paginate(blocks, total, contentH);
    var n = bounds.length;
    var frag = document.createDocumentFragment();
    var pageEls = [];
    var fixups = [];
    var bodyClass = (c.bodyClass || '').trim();
    for (var i = 0; i < n; i++) {
      var next = i + 1 < n ? bounds[i + 1] : total + 2;
      var bodyH = r2(Math.max(1, Math.min(contentH, next - bounds[i])));
      var slot = document.createElement('div');
      slot.className = 'pdf-slot';
      var page = document.createElement('section');
      page.className = 'pdf-page';
      page.dataset.page = String(i + 1);
      page.style.width = r2(c.page.w * MM) + 'px';
      page.style.height = r2(c.page.h * MM) + 'px';
      page.style.padding = c.marginMm + 'mm';
      if (c.showHeader) {
        var head = document.createElement('div');
        head.className = 'pdf-head';
        head.textContent = c.title || '';
        page.appendChild(head);
      }
      var body = document.createElement('div');
      body.className = 'pdf-page-body';
      body.style.height = bodyH + 'px';
      var slice = document.createElement('div');
      slice.className = 'pdf-page-slice';
      slice.style.top = -bounds[i] + 'px';
      var content = cloneWindow(c.measure, c.measure.root, bounds[i], bounds[i] + bodyH, fixups);
      if (c.wrap) {
        var scope = document.createElement('div');
        scope.className = 'pdf-doc-scope' + (bodyClass ? ' ' + bodyClass : '');
        scope.appendChild(content);
        content = scope;
      }
      slice.appendChild(content);
      body.appendChild(slice);
      page.appendChild(body);
      if (c.showPageNo) {
        var foot = document.createElement('div');
        foot.className = 'pdf-foot';
        foot.textContent = (i + 1) + ' / ' + n;
        page.appendChild(foot);
      }
      slot.appendChild(page);
      var pick = document.createElement('button');
      pick.type = 'button';
      pick.className = 'pdf-pick';
      pick.dataset.idx = String(i);
      pick.title = '点击选中 / 取消这一页';
      pick.textContent = String(i + 1);
      slot.appendChild(pick);
      frag.appendChild(slot);
      pageEls.push({ slot: slot, page: page });
    }
    c.stage.textContent = '';
    c.stage.appendChild(frag);
    settleWindows(fixups);
    c.pageEls = pageEls;
    c.bounds = bounds;
    return n;
  }

  function layoutZoom() {
    var W = ctx.page.w * MM;
    var H = ctx.page.h * MM;
    var avail = Math.max(240, ctx.canvas.clientWidth - 46);
    var z = ctx.zoom === 'fit' ? Math.min(1, avail / W) : ctx.zoom;
    z = Math.min(1.6, Math.max(0.25, z));
    ctx.z = z;
    ctx.pageEls.forEach(function (p) {
      p.slot.style.width = r2(W * z) + 'px';
      p.slot.style.height = r2(H * z) + 'px';
      p.page.style.transform = 'scale(' + z + ')';
    });
  }

  function pageCount() {
    return ctx.pageEls.length;
  }

  function selCount() {
    return ctx.sel ? ctx.sel.size : pageCount();
  }

  function updateMeta() {
    var n = pageCount();
    var scope = '共 ' + n + ' 页' + (ctx.sel ? ' · 只导出 ' + ctx.sel.size + ' 页' : '');
    els.meta.textContent = scope + ' · ' + ctx.page.label + '（' + ctx.page.desc + '）· 页边距' +
      MARGIN_LABEL[ctx.marginKey] + ' · 显示 ' + Math.round(ctx.z * 100) + '%';
  }

  // ---- Page selection ----

  function parseRange(str, n) {
    var text = String(str == null ? '' : str).trim();
    if (!text) return null;
    var set = new Set();
    var items = text.split(/[,，、\s]+/);
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      if (!item) continue;
      if (/^(全|全部|all)$/i.test(item)) return null;
      var range = /^(\d+)\s*[-–—~至]\s*(\d+)$/.exec(item);
      if (range) {
        var lo = Math.min(+range[1], +range[2]);
        var hi = Math.max(+range[1], +range[2]);
        for (var p = Math.max(1, lo); p <= Math.min(n, hi); p++) set.add(p - 1);
      } else if (/^\d+$/.test(item) && +item >= 1 && +item <= n) {
        set.add(+item - 1);
      }
    }
    return set;
  }

  function rangeText(set) {
    if (!set || !set.size) return '';
    var idx = Array.from(set).sort(function (a, b) {
      return a - b;
    });
    var parts = [];
    for (var i = 0; i < idx.length; i++) {
      var start = idx[i];
      while (i + 1 < idx.length && idx[i + 1] === idx[i] + 1) i++;
      parts.push(start === idx[i] ? String(start + 1) : (start + 1) + '-' + (idx[i] + 1));
    }
    return parts.join(',');
  }

  function applySel(keepInput) {
    var n = pageCount();
    if (ctx.sel) {
      ctx.sel = new Set(Array.from(ctx.sel).filter(function (i) {
        return i >= 0 && i < n;
      }));
      if (ctx.sel.size === n) ctx.sel = null;
    }
    ctx.pageEls.forEach(function (p, i) {
      var on = !ctx.sel || ctx.sel.has(i);
      p.slot.classList.toggle('on', on);
      p.slot.classList.toggle('off', !on);
    });
    if (!keepInput) els.range.value = ctx.sel ? rangeText(ctx.sel) : '';
    var cnt = selCount();
    els.sel.textContent = !ctx.sel ? '全部 ' + n + ' 页'
      : cnt === 0 ? '一页都没选，至少留一页'
        : '已选 ' + cnt + ' / ' + n + ' 页：第 ' + rangeText(ctx.sel) + ' 页';
    els.sel.classList.toggle('warn', cnt === 0);
    els.go.disabled = cnt === 0;
    updateMeta();
  }

  function onRangeInput() {
    if (!ctx) return;
    var sel = parseRange(els.range.value, pageCount());
    if (sel && !sel.size) {
      els.sel.textContent = '没匹配到页码，试试 1-3 或 2,5';
      els.sel.classList.add('warn');
      return;
    }
    ctx.sel = sel;
    applySel(true);
  }

  function togglePage(idx) {
    var cur = ctx.sel ? new Set(ctx.sel) : new Set(ctx.pageEls.map(function (p, i) { return i; }));
    if (cur.has(idx)) cur.delete(idx);
    else cur.add(idx);
    ctx.sel = cur;
    applySel(false);
  }

  function invertSel() {
    var next = new Set();
    ctx.pageEls.forEach(function (p, i) {
      if (ctx.sel && !ctx.sel.has(i)) next.add(i);
    });
    ctx.sel = next;
    applySel(false);
  }

  // ---- Layout ----

  function measureCss() {
    ctx.scopedDocCss = scopeCssOrPlain(ctx.rawDocCss, SCOPE, ctx.contentW);
    styleEl.textContent = [FRAME_CSS, PDF_MODE_CSS, ctx.scopedDocCss].join('\n');
  }

  function dropMeasure() {
    if (ctx.measure) ctx.measure.host.remove();
    ctx.measure = null;
  }

  function textWidth(page, marginMm) {
    return r2((page.w - 2 * marginMm) * MM);
  }

  function relayout(remeasure) {
    var page = SIZES[ctx.sizeKey];
    var marginMm = MARGINS[ctx.marginKey];
    var changed = page.w !== ctx.page.w || page.h !== ctx.page.h || marginMm !== ctx.marginMm;
    ctx.page = page;
    ctx.marginMm = marginMm;
    if (changed) {
      dropMeasure();
      ctx.contentW = textWidth(page, marginMm);
      measureCss();
      ctx.measure = buildMeasure(ctx);
    } else if (remeasure) {
      dropMeasure();
      ctx.measure = buildMeasure(ctx);
    }
    var m = measureBlocks(ctx.measure.root);
    renderStage(ctx, m.blocks, m.total);
    layoutZoom();
    applySel(false);
  }

  function setSeg(group, value) {
    Array.prototype.forEach.call(group.querySelectorAll('button[data-v]'), function (b) {
      b.classList.toggle('active', b.dataset.v === String(value));
    });
  }

  function resetControls() {
    setSeg(els.size, 'a4');
    setSeg(els.margin, 'normal');
    setSeg(els.zoom, 'fit');
    els.pageno.checked = true;
    els.header.checked = true;
    els.range.value = '';
    els.sel.classList.remove('warn');
  }

  // ---- Image PDF ----

  function markerHost(li) {
    var host = li;
    for (;;) {
      var first = null;
      for (var node = host.firstChild; node; node = node.nextSibling) {
        if (node.nodeType === 3 && !node.nodeValue.trim()) continue;
        if (node.nodeType === 8) continue;
        first = node;
        break;
      }
      // A paragraph that opens the item takes the marker into its first line instead of a line of its own.
      if (!first || first.nodeType !== 1 || /^(UL|OL|TABLE|PRE)$/.test(tagOf(first))) return host;
      if (css(first).display !== 'block') return host;
      host = first;
    }
  }

  function markerText(type, ordinal) {
    if (MK_TEXT[type]) return MK_TEXT[type];
    var letter = (((ordinal - 1) % 26) + 26) % 26;
    if (type === 'decimal') return ordinal + '.';
    if (type === 'lower-alpha' || type === 'lower-latin') return String.fromCharCode(97 + letter) + '.';
    if (type === 'upper-alpha' || type === 'upper-latin') return String.fromCharCode(65 + letter) + '.';
    return '•';
  }

  function prepMarkers(container) {
    var undo = [];
    container.querySelectorAll('ul,ol').forEach(function (list) {
      var ordinals = listOrdinals(list);
      if (!ordinals.size) return;
      ordinals.forEach(function (ordinal, li) {
        var type = css(li).listStyleType;
        if (!type || type === 'none') return;
        var mk = document.createElement('span');
        mk.className = 'pdf-mk';
        mk.style.cssText = 'display:inline-block;box-sizing:border-box;width:1.7em;margin-left:-1.7em;' +
          'text-align:right;padding-right:.34em';
        mk.textContent = markerText(type, ordinal);
        var host = markerHost(li);
        host.insertBefore(mk, host.firstChild);
        undo.push(function () { mk.remove(); });
      });
      var before = list.style.listStyle;
      list.style.listStyle = 'none';
      undo.push(function () { list.style.listStyle = before; });
    });
    return function () {
      undo.forEach(function (step) {
        try {
          step();
        } catch (err) {
          // One step that cannot be undone must not keep the others from running.
        }
      });
    };
  }

  function baseName(c) {
    return c.title + (c.sel ? '-第' + rangeText(c.sel).replace(/,/g, '、') + '页' : '');
  }

  function pdfName(c) {
    return baseName(c) + '.pdf';
  }

  function scopeLabel(c) {
    var n = c.pageEls.length;
    if (!c.sel) return ' ' + n + ' 页';
    if (c.sel.size === 1) return '第 ' + (Array.from(c.sel)[0] + 1) + ' 页（原文档共 ' + n + ' 页）';
    return '第 ' + rangeText(c.sel).replace(/,/g, '、') + ' 页，共 ' + c.sel.size + ' 页（原文档共 ' + n + ' 页）';
  }

  // html2canvas copies the whole page for every call; leaving out everything in the body that is neither around
  // nor inside the sheet keeps each call to one page, however many pages the stage holds.
  function rasterize(sheet) {
    return window.html2canvas(sheet, {
      scale: RASTER_SCALE, backgroundColor: '#ffffff', logging: false, useCORS: true,
      ignoreElements: function (el) {
        return document.body.contains(el) && !el.contains(sheet) && !sheet.contains(el);
      },
    });
  }

  // Encoding a page picture costs about half as much as drawing it; a worker encodes each page while the next one
  // is drawn. Without workers or off-screen canvases the page encodes on its own thread.
  var ENCODER_SRC = 'onmessage=function(e){var d=e.data,c=new OffscreenCanvas(d.bitmap.width,d.bitmap.height);' +
    'c.getContext("2d").drawImage(d.bitmap,0,0);c.convertToBlob({type:d.type,quality:d.quality})' +
    '.then(function(b){return b.arrayBuffer()}).then(function(buf){postMessage({id:d.id,buf:buf},[buf])},' +
    'function(err){postMessage({id:d.id,error:String(err)})})}';

  function makeEncoder() {
    var canWork = typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
      typeof createImageBitmap === 'function';
    var url = canWork ? URL.createObjectURL(new Blob([ENCODER_SRC], { type: 'text/javascript' })) : null;
    var worker = url ? new Worker(url) : null;
    var waiting = new Map();
    var nextId = 0;
    if (worker) {
      worker.onmessage = function (e) {
        var job = waiting.get(e.data.id);
        waiting.delete(e.data.id);
        if (e.data.error) job.reject(new Error(e.data.error));
        else job.resolve(new Uint8Array(e.data.buf));
      };
    }
    function encode(canvas, lossless) {
      var type = lossless ? 'image/png' : 'image/jpeg';
      if (!worker) return Promise.resolve(canvas.toDataURL(type, JPEG_QUALITY));
      return createImageBitmap(canvas).then(function (bitmap) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          waiting.set(id, { resolve: resolve, reject: reject });
          worker.postMessage({ id: id, bitmap: bitmap, type: type, quality: JPEG_QUALITY }, [bitmap]);
        });
      });
    }
    function close() {
      if (worker) worker.terminate();
      if (url) URL.revokeObjectURL(url);
    }
    return { encode: encode, close: close };
  }

  var CANCELLED = { cancelled: true };

  // While a PDF is made, the cancel button stands beside the export button; a cancel stops before the next
  // page (or, with `onCancel`, asks whoever writes the file to stop) and saves nothing.
  function cancellable(onCancel) {
    var job = { cancelled: false };
    function cancel() {
      job.cancelled = true;
      els.cancel.disabled = true;
      if (onCancel) onCancel();
    }
    els.cancel.disabled = false;
    els.cancel.classList.remove('hidden');
    els.cancel.addEventListener('click', cancel);
    job.check = function () {
      if (job.cancelled) throw CANCELLED;
    };
    job.end = function () {
      els.cancel.removeEventListener('click', cancel);
      els.cancel.classList.add('hidden');
    };
    return job;
  }

  function exportRaster(c, hint, btn) {
    var JsPdf = window.jspdf && window.jspdf.jsPDF;
    if (typeof window.html2canvas !== 'function' || typeof JsPdf !== 'function') {
      return UI.alert('PDF 组件未加载完成，请刷新页面后重试。');
    }
    var sheets = c.pageEls.filter(function (p) {
      return !p.slot.classList.contains('off');
    }).map(function (p) {
      return p.page;
    });
    if (!sheets.length) return UI.alert('没有选中任何页面，先在左边勾选要导出的页。');
    var lossless = sheets.length <= RASTER_MAX_PNG;
    var w = c.page.w;
    var h = c.page.h;
    var orientation = w > h ? 'landscape' : 'portrait';
    btn.disabled = true;
    c.stage.classList.add('rasterizing');
    var undoMarkers = prepMarkers(c.stage);
    var encoder = makeEncoder();
    var job = cancellable();
    var pdf;
    var placed;
    var chain = Promise.resolve().then(function () {
      pdf = new JsPdf({ unit: 'mm', format: [w, h], orientation: orientation, compress: true });
      placed = Promise.resolve();
    });
    sheets.forEach(function (sheet, i) {
      chain = chain.then(function () {
        job.check();
        hint.textContent = '正在生成第 ' + (i + 1) + ' / ' + sheets.length + ' 页…';
        var transform = sheet.style.transform;
        sheet.style.transform = '';
        var restore = function () { sheet.style.transform = transform; };
        return rasterize(sheet).then(function (canvas) {
          restore();
          return canvas;
        }, function (err) {
          restore();
          throw err;
        });
      }).then(function (canvas) {
        // Pages are placed in order as their pictures come back from the encoder.
        placed = Promise.all([placed, encoder.encode(canvas, lossless)]).then(function (done) {
          if (i > 0) pdf.addPage([w, h], orientation);
          pdf.addImage(done[1], lossless ? 'PNG' : 'JPEG', 0, 0, w, h, undefined, 'FAST');
        });
        // A failure here is reported once, when the last page has been placed.
        placed.catch(function () {});
      });
    });
    return chain.then(function () {
      return placed;
    }).then(function () {
      job.check();
      pdf.save(pdfName(c));
      hint.textContent = '已导出' + scopeLabel(c) + ' · ' + (lossless ? '无损 PNG' : 'JPEG 压缩') + ' · 文字为图像层';
    }).catch(function (err) {
      if (err === CANCELLED) {
        hint.textContent = '已取消导出，没有生成文件。';
        return;
      }
      return UI.alert('导出失败：' + FileSaver.errorText(err)).then(function () {
        hint.textContent = '导出失败，可直接改用「矢量版」';
      });
    }).then(function () {
      job.end();
      encoder.close();
      undoMarkers();
      c.stage.classList.remove('rasterizing');
      btn.disabled = false;
    });
  }

  // ---- Vector PDF ----

  function stageHtmlFor(c) {
    var copy = c.stage.cloneNode(true);
    copy.querySelectorAll('.pdf-slot.off').forEach(function (el) { el.remove(); });
    copy.querySelectorAll('.pdf-pick').forEach(function (el) { el.remove(); });
    copy.classList.remove('rasterizing');
    return copy.innerHTML;
  }

  function escapeText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function printDocHtml(c, paperCss) {
    var w = c.page.w;
    var printH = r2(c.page.h - PRINT_SHORTEN_MM);
    var m = c.marginMm;
    var printCss = [
      '@page{size:' + w + 'mm ' + c.page.h + 'mm;margin:0}',
      'html,body{margin:0;padding:0;background:#fff}',
      '.pdf-stage{display:block!important;padding:0!important;gap:0!important}',
      '.pdf-slot{position:static!important;width:auto!important;height:auto!important;display:block!important}',
      '.pdf-page{position:relative!important;transform:none!important;box-shadow:none!important;width:' + w +
        'mm!important;height:' + printH + 'mm!important;padding:' + m + 'mm!important;margin:0 auto!important;' +
        'page-break-after:always;break-after:page}',
      '.pdf-slot:last-child .pdf-page{page-break-after:auto;break-after:auto}',
      '.pdf-page-body{height:' + r2(printH - 2 * m) + 'mm;overflow:hidden!important}',
      '.pdf-pick{display:none!important}',
    ].join('\n');
    var sheets = [PdfExport.fallbackCss, paperCss, PdfExport.hljsCss, c.scopedDocCss, FRAME_CSS, PDF_MODE_CSS,
      printCss];
    return '<!DOCTYPE html>\n<html lang="zh-CN"><head><meta charset="UTF-8"><title>' + escapeText(baseName(c)) +
      '</title>\n' + sheets.map(PdfExport.styleBlock).join('') + '</head><body><div class="pdf-stage">' + stageHtmlFor(c) +
      '</div></body></html>\n';
  }

  // Each h1-h3 of the measured document as { level, title, top }, top in pixels from the document's start.
  function headingsOf(root) {
    var base = root.getBoundingClientRect().top;
    return Array.prototype.map.call(root.querySelectorAll('h1,h2,h3'), function (el) {
      return { level: +el.tagName.charAt(1), title: el.textContent.replace(/\s+/g, ' ').trim(),
        top: el.getBoundingClientRect().top - base };
    }).filter(function (h) {
      return h.title;
    });
  }

  // The PDF's bookmarks: each heading with the page of the written PDF it landed on (pages start at the offsets
  // in `bounds`); headings of pages left out of `sel` (0-based page indexes, or null for all) are left out too.
  function outlineOf(headings, bounds, sel) {
    var kept = bounds.map(function (b, i) { return i; }).filter(function (i) { return !sel || sel.has(i); });
    return headings.map(function (h) {
      var index = 0;
      while (index + 1 < bounds.length && bounds[index + 1] <= h.top + TOL) index++;
      return { level: h.level, title: h.title, page: kept.indexOf(index) + 1 };
    }).filter(function (entry) {
      return entry.page > 0;
    });
  }

  // Inside the host the vector PDF is written straight to the chosen file, with bookmarks; no print dialog.
  function exportVector(c, hint, btn) {
    var host = window.__HOST__;
    if (!c.pageEls.some(function (p) { return !p.slot.classList.contains('off'); })) {
      return UI.alert('没有选中任何页面，先在左边勾选要导出的页。');
    }
    btn.disabled = true;
    var dialog = { title: '导出 PDF', defaultPath: pdfName(c), filters: [{ name: 'PDF 文件', extensions: ['pdf'] }] };
    return host.invoke('dialog_save', { options: dialog }).then(function (path) {
      if (!path) {
        hint.textContent = '已取消导出，没有生成文件。';
        return null;
      }
      hint.textContent = '正在生成 PDF…';
      var job = cancellable(function () {
        host.invoke('cancel_pdf_export', {}).catch(function () {
          // A cancel the host did not take lets the export finish, and the hint then says where it was saved.
        });
      });
      return PdfExport.loadPaperCss().then(function (paperCss) {
        job.check();
        return host.invoke('export_pdf', { path: path, html: printDocHtml(c, paperCss), widthMm: c.page.w,
          heightMm: c.page.h, title: c.title, outline: outlineOf(headingsOf(c.measure.root), c.bounds, c.sel) });
      }).then(function (written) {
        if (written === null) throw CANCELLED;
        hint.textContent = '已导出' + scopeLabel(c) + ' · 已保存：' + written + ' · 文字可选可搜索';
      }).then(job.end, function (err) {
        job.end();
        throw err;
      });
    }).catch(function (err) {
      if (err === CANCELLED) {
        hint.textContent = '已取消导出，没有生成文件。';
        return;
      }
      return UI.alert('导出失败：PDF 没能写入。\n原因：' + FileSaver.errorText(err)).then(function () {
        hint.textContent = '导出失败，可改用「系统打印…」或「图片版」';
      });
    }).then(function () {
      btn.disabled = false;
    });
  }

  function exportPrint(c, hint) {
    hint.textContent = '正在准备打印文档…';
    return Promise.resolve().then(function () {
      return PdfExport.loadPaperCss();
    }).then(function (paperCss) {
      var html = printDocHtml(c, paperCss);
      hint.textContent = '已调起打印面板（' + (c.sel ? '只含第 ' + rangeText(c.sel).replace(/,/g, '、') + ' 页'
        : '全部 ' + c.pageEls.length + ' 页') + '），选「存储为 PDF」即可（文字可搜索）';
      return PdfExport.printHtml(html, { width: Math.round(c.page.w * MM), widthMm: c.page.w,
        heightMm: c.page.h, title: baseName(c) });
    }).catch(function (err) {
      return UI.alert('调起打印失败：' + FileSaver.errorText(err)).then(function () {
        hint.textContent = '调起打印失败，可改用「图片版」';
      });
    });
  }

  function runExport() {
    if (!ctx || busy) return;
    busy = true;
    var checked = document.querySelector('input[name="ex-mode"]:checked');
    var vector = checked && checked.value === 'print';
    var job = !vector ? exportRaster(ctx, els.hint, els.go)
      : FileSaver.isDesktop() ? exportVector(ctx, els.hint, els.go) : exportPrint(ctx, els.hint);
    untilDone(job);
  }

  function runSystemPrint() {
    if (!ctx || busy) return;
    busy = true;
    untilDone(exportPrint(ctx, els.hint));
  }

  function untilDone(job) {
    var done = function () {
      busy = false;
    };
    Promise.resolve(job).then(done, done);
  }

  // ---- Shell and life cycle ----

  function install() {
    var overlay = document.createElement('div');
    overlay.id = 'ex-overlay';
    overlay.className = 'hidden';
    overlay.innerHTML = SHELL_HTML;
    document.body.appendChild(overlay);
    ['meta', 'close', 'canvas', 'stage', 'size', 'margin', 'zoom', 'range', 'all', 'invert', 'sel', 'pageno',
      'header', 'go', 'cancel', 'system-print', 'hint'].forEach(function (name) {
      els[name] = document.getElementById('ex-' + name);
    });
    els.overlay = overlay;

    [els.size, els.margin, els.zoom].forEach(function (group) {
      group.addEventListener('click', function (e) {
        var b = e.target.closest('button[data-v]');
        if (!b || !ctx) return;
        setSeg(group, b.dataset.v);
        if (group === els.zoom) {
          ctx.zoom = b.dataset.v === 'fit' ? 'fit' : parseFloat(b.dataset.v);
          layoutZoom();
          updateMeta();
          return;
        }
        if (group === els.size) ctx.sizeKey = b.dataset.v;
        else ctx.marginKey = b.dataset.v;
        relayout(true);
      });
    });
    els.pageno.addEventListener('change', function () {
      if (!ctx) return;
      ctx.showPageNo = els.pageno.checked;
      relayout(false);
    });
    els.header.addEventListener('change', function () {
      if (!ctx) return;
      ctx.showHeader = els.header.checked;
      relayout(false);
    });
    els.range.addEventListener('input', onRangeInput);
    els.all.addEventListener('click', function () {
      if (!ctx) return;
      ctx.sel = null;
      applySel(false);
    });
    els.invert.addEventListener('click', function () {
      if (ctx) invertSel();
    });
    DocClean.holdLinks(els.stage);
    els.stage.addEventListener('click', function (e) {
      var pick = e.target.closest('.pdf-pick');
      if (pick && ctx) togglePage(+pick.dataset.idx);
    });
    els.go.addEventListener('click', runExport);
    els['system-print'].addEventListener('click', runSystemPrint);
    if (FileSaver.isDesktop()) {
      els['system-print'].classList.remove('hidden');
      overlay.querySelector('input[value="print"] ~ span').textContent = '选好保存位置就直接生成，带书签；文字可选可搜索、体积小';
    }
    els.close.addEventListener('click', close);
    overlay.addEventListener('mousedown', function (e) {
      if (e.target === overlay) close();
    });
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'Escape' || !ctx || overlay.classList.contains('hidden')) return;
      // An in-page dialog shown above this one takes its own Escape.
      if (document.querySelector('.ui-overlay')) return;
      e.stopPropagation();
      e.preventDefault();
      close();
    }, true);
    window.addEventListener('resize', function () {
      if (!ctx || ctx.zoom !== 'fit' || !ctx.pageEls.length) return;
      layoutZoom();
      updateMeta();
    });
    installed = true;
  }

  function cleanTitle(title) {
    var t = String(title || '文档').replace(/[\\/:*?"<>|]/g, '_').trim();
    return t || '文档';
  }

  function isEmptyBody(html) {
    var text = html.replace(/<[^>]*>/g, '').trim();
    return !text && !/<(img|table|hr|pre)\b/i.test(html);
  }

  function open(opts) {
    var o = opts || {};
    var body = o.bodyHtml == null ? '' : String(o.bodyHtml);
    if (isEmptyBody(body)) {
      UI.alert('这个文档还是空的，没有可以导出的内容。');
      return Promise.resolve();
    }
    if (!installed) install();
    if (ctx) close();
    var prepared = prepareContent(body);
    if (!styleEl) {
      styleEl = document.createElement('style');
      styleEl.id = 'ex-doc-style';
      document.head.appendChild(styleEl);
    }
    els.overlay.classList.remove('hidden');
    var page = SIZES.a4;
    var c = {
      title: cleanTitle(o.title),
      bodyHtml: prepared.html,
      rawDocCss: (o.css || '') + prepared.extraCss,
      bodyClass: o.bodyClass || '',
      wrap: o.wrap !== false,
      sizeKey: 'a4',
      marginKey: 'normal',
      zoom: 'fit',
      showPageNo: true,
      showHeader: true,
      page: page,
      marginMm: MARGINS.normal,
      stage: els.stage,
      canvas: els.canvas,
      pageEls: [],
      measure: null,
      sel: null,
      z: 1,
      contentW: textWidth(page, MARGINS.normal),
      scopedDocCss: '',
      bounds: [],
    };
    ctx = c;
    measureCss();
    resetControls();
    els.hint.textContent = '正在分页…';
    c.measure = buildMeasure(c);
    var fonts = document.fonts && document.fonts.ready ? document.fonts.ready.catch(function () {}) : null;
    return Promise.all([waitForImages(c.measure.root), fonts]).then(function () {
      if (ctx !== c) return;
      relayout(false);
      els.hint.textContent = '预览与导出结果一致；有页码与页眉的纸张就是最终成品。';
    });
  }

  function close() {
    if (!ctx) return;
    dropMeasure();
    ctx.stage.textContent = '';
    els.overlay.classList.add('hidden');
    ctx = null;
  }

  return {
    open: open,
    close: close,
    paginate: paginate,
    parseRange: parseRange,
    outlineOf: outlineOf,
    rangeText: rangeText,
    _frameCss: FRAME_CSS,
  };
})();
