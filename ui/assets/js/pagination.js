// Pagination engine: measures a document at the paper's text width, chooses its page cuts, clones each page's window.
'use strict';

var Pagination = (function () {
  // ---- Constants ----

  var CUT_GAP = 4;
  var CUT_MAX_DEPTH = 12;
  var TOL = 0.5;
  var ORPHAN_LINES = 2.5;
  var ORPHAN_ROUNDS = 6;
  var HEADER_GUARD = 0.6;
  var LEAST_PROGRESS = 0.2;
  var MAX_CUTS = 400;
  var IMAGE_WAIT_MS = 2500;
  // Room around a page window for what a block paints outside its box (shadows, outlines, glyph overhang).
  var WINDOW_PAD = 48;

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
    // The document's own style sheet decides whether pages may hold windows of the document (see windowable).
    return { host: host, scope: scope, root: root, plans: new Map(), docCss: c.scopedDocCss || '' };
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
    // A diagram's box frames a picture, whatever its style says.
    if (typeof Diagrams !== 'undefined' && el.classList.contains(Diagrams.boxClass)) return true;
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
    // A cut on the first data row would leave the header alone at the page's foot, and the next page repeats it.
    if (last !== null && last <= firstData + TOL) return 0;
    return last === null ? rel : last;
  }

  // The leading header rows of a table, as isHeaderRow decides: its thead rows, or a first row of th cells.
  function headRows(tbl) {
    var rows = tableRows(tbl);
    var n = 0;
    while (n < rows.length && isHeaderRow(rows[n])) n++;
    return rows.slice(0, n);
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

  // The outermost table that a page starting at `at` opens inside, with the offset of its rows' measure.
  function tableAt(block, at) {
    var el = block.el;
    var base = el.getBoundingClientRect().top - block.top;
    var tables = tagOf(el) === 'TABLE' ? [el] : el.getElementsByTagName('table');
    for (var i = 0; i < tables.length; i++) {
      var r = tables[i].getBoundingClientRect();
      if (r.top - base < at - TOL && r.bottom - base > at + TOL) return { el: tables[i], base: base };
    }
    return null;
  }

  // The header rows that a page starting at `from` repeats above the rows of a table it continues, as the offsets
  // of their top and bottom, or null. A header taller than a third of the page body is not repeated: it would
  // leave too little room for the rows it names.
  function carriedHead(blocks, from, contentH) {
    var block = from > 0 ? blockAt(blocks, from) : null;
    var found = block && tableAt(block, from);
    var rows = found ? headRows(found.el) : [];
    if (!rows.length) return null;
    var rects = rows.map(function (row) { return row.getBoundingClientRect(); });
    var top = Math.min.apply(null, rects.map(function (r) { return r.top; })) - found.base;
    var bottom = Math.max.apply(null, rects.map(function (r) { return r.bottom; })) - found.base;
    if (bottom > from + TOL || bottom - top > contentH / 3) return null;
    return { top: r2(top), bottom: r2(bottom) };
  }

  function headHeight(head) {
    return head ? r2(head.bottom - head.top) : 0;
  }

  function paginate(blocks, total, contentH) {
    if (total <= contentH + 1) return [0];
    var bounds = [0];
    for (var i = 0; i < MAX_CUTS; i++) {
      var from = bounds[bounds.length - 1];
      // A page that continues a table holds its repeated header above the rows, so less of the document.
      var room = contentH - headHeight(carriedHead(blocks, from, contentH));
      var plain = from + room;
      if (plain >= total - 1) break;
      var cut = cutPoint(blocks, plain, from, room);
      if (!advances(cut, from, room)) cut = cutBetweenLines(blocks, plain, from, room);
      if (!advances(cut, from, room)) cut = plain;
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
      m.windowable = !inline && !SIBLING_SENSITIVE.test(m.docCss);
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

  // The repeated header rows above a page's window: a strip as tall as the rows, showing `content` (the
  // document's window over them) at their offset, so the columns keep the widths of the table's first page.
  function headStrip(content, head) {
    var strip = document.createElement('div');
    strip.className = 'pdf-page-repeat';
    strip.style.height = headHeight(head) + 'px';
    var inner = document.createElement('div');
    inner.style.top = -head.top + 'px';
    inner.appendChild(content);
    strip.appendChild(inner);
    return strip;
  }

  return {
    buildMeasure: buildMeasure,
    waitForImages: waitForImages,
    measureBlocks: measureBlocks,
    paginate: paginate,
    carriedHead: carriedHead,
    headHeight: headHeight,
    headStrip: headStrip,
    listOrdinals: listOrdinals,
    cloneWindow: cloneWindow,
    settleWindows: settleWindows,
  };
})();
