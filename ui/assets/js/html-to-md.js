// HTML to Markdown: the standard conversion of a page, its keep-layout variant, and the comparison of the two.
'use strict';

var HtmlToMd = (function () {
  // ---- State ----
  // State of the one conversion in progress; every conversion sets it afresh.
  var st = null;

  // ---- Constants ----
  var BLOCK_SET = HtmlText.BLOCK_SET;
  var BLOCK_SET_DIV = HtmlText.BLOCK_SET_DIV;
  var SKIPPED = { SCRIPT: 1, STYLE: 1, HEAD: 1, NOSCRIPT: 1, TEMPLATE: 1 };
  // Elements whose own mark the inline table writes; among blocks they gather with the text around them.
  var INLINE_MARKED = { STRONG: 1, B: 1, EM: 1, I: 1, DEL: 1, S: 1, STRIKE: 1, CODE: 1, A: 1, IMG: 1 };
  var CARD_TAGS = { DIV: 1, SECTION: 1, ARTICLE: 1, ASIDE: 1 };
  // Pieces of a card that carry more than their words.
  var CARD_KEPT = { A: 1, IMG: 1, CODE: 1 };
  var GLUE = '：:，,。.；;！!？?、）)】」』…';
  var PUNCT = /^[\p{P}\p{S}]$/u;
  var KEEP_LIMIT = 61440;
  var KEEP_BUDGET = 24;
  var STRIPPED = HtmlText.STRIPPED;
  var escapeLineStarts = MdWrite.escapeLineStarts;
  var isScriptUrl = MdWrite.isScriptUrl;
  var linkDest = MdWrite.linkDest;
  var codeSpan = MdWrite.codeSpan;

  // ---- Helpers ----

  var trimWs = HtmlText.trimWs;
  var collapse = HtmlText.collapse;
  var flat = HtmlText.flat;
  var firstClass = HtmlText.firstClass;
  var keepTables = KeepLayout.keepTables;
  var worthKeeping = KeepLayout.worthKeeping;
  var keptHtml = KeepLayout.keptHtml;
  var neighbourText = HtmlText.neighbourText;
  var codeLanguage = HtmlText.codeLanguage;
  var codeText = HtmlText.codeText;

  // `keep` holds the sheet's tables in the keep-layout mode and is null in the standard one.
  function newState(keep) {
    return { lines: [], fences: [], level: 2, budget: KEEP_BUDGET, keep: keep, linkDepth: 0 };
  }

  // The names of a list of type selectors, to test an element against without the selector engine.
  function tagSet(selector) {
    return selector.split(',').reduce(function (set, name) { set[name] = 1; return set; }, Object.create(null));
  }
  // What el.matches(list) answers for a set from tagSet: a type selector matches by local name.
  function isIn(set, node) { return node.nodeType === 1 && set[node.localName] === 1; }

  function isPunct(ch) { return PUNCT.test(ch); }
  // Runs of one emphasis can touch only where a closing tag of one stands right before an opening tag of one; most
  // pages have none, and are spared the look through every element.
  var TOUCHING_RUNS = /<\/(?:strong|b|em|i|del|s|strike)\s*>\s*<(?:strong|b|em|i|del|s|strike)[\s>/]/i;

  function parse(html) {
    var text = String(html == null ? '' : html);
    var doc = new DOMParser().parseFromString(text, 'text/html');
    if (TOUCHING_RUNS.test(text)) HtmlText.mergeRuns(doc);
    return doc;
  }
  function startBlock() { if (st.lines.length && st.lines[st.lines.length - 1] !== '') st.lines.push(''); }

  // Text inside a link's words escapes its brackets too.
  function escapeText(s) { return MdWrite.escapeText(s, st.linkDepth > 0); }

  function linkTitle(el) {
    var title = flat(el.getAttribute('title') || '');
    return title ? ' "' + title.replace(/["\\]/g, '\\$&') + '"' : '';
  }

  // ---- inline conversion ----

  // The siblings from `first` up to `stop` (or the last one, for null).
  function inlineFrom(first, stop) {
    var out = '';
    for (var n = first; n !== stop; n = n.nextSibling) {
      var piece = inlineNode(n);
      // A "!" just before a link would make it an image.
      if (piece[0] === '[' && out[out.length - 1] === '!') out = out.slice(0, -1) + '\\!';
      out += piece;
    }
    return out;
  }

  function inline(node) { return inlineFrom(node.firstChild, null); }

  var BLOCK_TAGS_DIV = tagSet(BLOCK_SET_DIV);

  // Leading and trailing white space inside a marked element stays outside its marks, between the words.
  function marked(el, wrap, keepEmpty) {
    var raw = inline(el);
    var inner = trimWs(raw);
    if (!inner && !keepEmpty) return raw ? ' ' : '';
    return (/^[ \t\n\r\f]/.test(raw) ? ' ' : '') + wrap(inner) + (/[ \t\n\r\f]$/.test(raw) ? ' ' : '');
  }

  function emphasis(el, mark, tag) {
    return marked(el, function (inner) {
      // The neighbours matter only beside punctuation inside the marks; most runs are spared the walk.
      var opens = !isPunct(inner[0]) || /^$|[\p{P}\p{S}]/u.test(neighbourText(el, -1));
      var closes = !isPunct(inner[inner.length - 1]) || /^$|[\p{P}\p{S}]/u.test(neighbourText(el, 1));
      return opens && closes ? mark + inner + mark : '<' + tag + '>' + inner + '</' + tag + '>';
    });
  }

  // ---- formulas ----

  // A KaTeX rendering goes back to the TeX kept in its MathML annotation, a formula KaTeX could not read to the
  // source it shows; display formulas take $$.
  function texOf(el) {
    if (!/(^|\s)katex(-display|-error)?(\s|$)/.test(el.getAttribute('class') || '')) return null;
    var note = el.querySelector('annotation[encoding="application/x-tex"]');
    var mark = el.closest('.katex-display, .math-block') ? '$$' : '$';
    return mark + (note || el).textContent.trim() + mark;
  }

  function followedLink(el) {
    return el.tagName === 'A' && el.hasAttribute('href') && !isScriptUrl(el.getAttribute('href'));
  }

  // Code that is one link is a link around the code; code holding links or pictures among its text stays inline
  // HTML, which Markdown lets hold them.
  function inlineCode(el) {
    if (!MdWrite.holdsMarkup(el)) return codeSpan(el.textContent);
    var links = Array.prototype.filter.call(el.querySelectorAll('a[href]'), followedLink);
    var link = links[0];
    if (links.length === 1 && !el.querySelector('img') && !trimWs(el.textContent.replace(link.textContent, ''))) {
      return '[' + codeSpan(link.textContent) + '](' + linkDest(trimWs(link.getAttribute('href'))) + linkTitle(link) + ')';
    }
    return '<code>' + MdWrite.linkedCode(el, true) + '</code>';
  }

  function inlineNode(node) {
    if (node.nodeType === 3) return escapeText(collapse(node.nodeValue));
    if (node.nodeType !== 1) return '';
    var tex = texOf(node);
    if (tex !== null) return tex;
    switch (node.tagName) {
      case 'BR': return '\n';
      // A task item's box keeps its state as the task marker.
      case 'INPUT': return node.getAttribute('type') === 'checkbox' ? (node.hasAttribute('checked') ? '[x] ' : '[ ] ') : '';
      case 'STRONG': case 'B': return emphasis(node, '**', 'strong');
      case 'EM': case 'I': return emphasis(node, '*', 'em');
      case 'DEL': case 'S': case 'STRIKE':
        return marked(node, function (inner) { return '~~' + inner + '~~'; });
      case 'CODE': return inlineCode(node);
      case 'A': {
        var href = trimWs(node.getAttribute('href') || '');
        // An anchor without an address, or with a script address, leaves only its words.
        if (!node.hasAttribute('href') || isScriptUrl(href)) return inline(node);
        st.linkDepth++;
        try {
          return marked(node, function (inner) { return '[' + inner + '](' + linkDest(href) + linkTitle(node) + ')'; }, true);
        } finally {
          st.linkDepth--;
        }
      }
      case 'IMG':
        return '![' + (node.getAttribute('alt') || '').replace(/[[\]]/g, '\\$&') + '](' + linkDest(trimWs(node.getAttribute('src') || '')) +
          linkTitle(node) + ')';
      case 'U': case 'MARK': case 'SUB': case 'SUP': case 'KBD': case 'INS':
        return marked(node, function (inner) {
          var tag = node.tagName.toLowerCase();
          return '<' + tag + '>' + inner + '</' + tag + '>';
        });
      default:
        return SKIPPED[node.tagName] ? '' : inline(node);
    }
  }

  // ---- block conversion ----

  // White space between blocks, most of a page's text nodes, gives nothing and is passed over at once.
  function blockChildren(node) {
    var n = node.firstChild;
    while (n) {
      var next = n.nextSibling;
      if (n.nodeType === 3 && !trimWs(n.nodeValue) && (!next || next.nodeType !== 1 || !INLINE_MARKED[next.tagName])) n = next;
      else n = blockNode(n).nextSibling;
    }
  }

  // Converts a node and returns the last of its siblings it consumed.
  function blockNode(node) {
    if (node.nodeType === 3 || (node.nodeType === 1 && INLINE_MARKED[node.tagName])) return inlineRun(node);
    if (node.nodeType !== 1 || SKIPPED[node.tagName]) return node;
    var tag = node.tagName;
    if (/^H[1-6]$/.test(tag)) heading(node, +tag[1]);
    else if (tag === 'P') paragraph(inline(node));
    else if (tag === 'UL' || tag === 'OL') { list(node, '', tag === 'OL'); st.lines.push(''); }
    else if (tag === 'BLOCKQUOTE') blockquote(node);
    else if (tag === 'PRE') fence(node);
    else if (tag === 'TABLE') table(node);
    else if (tag === 'DL') defList(node);
    else if (tag === 'HR') { startBlock(); st.lines.push('---', ''); }
    else if (tag === 'BR') st.lines.push('');
    else return container(node);
    return node;
  }

  // Runs of spaces and tabs become one space, and none is left at the edges of a line. A single space is no match,
  // so that the spaces between words are not copied one by one.
  function tidy(text) {
    return trimWs(text.replace(/\t[ \t]*| [ \t]+/g, ' ').replace(/ ?\n ?/g, '\n'));
  }

  function paragraph(text) {
    var line = tidy(text);
    // Word processors hold empty lines open with a no-break space, which \s takes in.
    if (/\S/.test(line)) st.lines.push(escapeLineStarts(line), '');
  }

  // Text standing among blocks is a line of its own; with a marked element in it, a paragraph.
  function inlineRun(first) {
    var last = first, hasMark = false, n;
    for (n = first; n && (n.nodeType === 3 || n.nodeType === 8 || (n.nodeType === 1 && INLINE_MARKED[n.tagName])); n = n.nextSibling) {
      if (n.nodeType === 1) hasMark = true;
      last = n;
    }
    if (hasMark) paragraph(inlineFrom(first, n));
    else {
      var text = '';
      for (var t = first; t !== n; t = t.nextSibling) if (t.nodeType === 3) text += t.nodeValue;
      text = flat(text);
      if (text) st.lines.push(escapeLineStarts(escapeText(text)));
    }
    return last;
  }

  function headingText(el) {
    var text = tidy(inline(el)).split('\n').filter(Boolean).join('\n');
    var first = el.firstChild;
    while (first && first.nodeType !== 1 && !(first.nodeType === 3 && trimWs(first.nodeValue))) first = first.nextSibling;
    if (!first || first.nodeType !== 1) return text;
    var badge = trimWs(inline(first).replace(/\*/g, ''));
    if (!/^[A-Za-z0-9][A-Za-z0-9.、．:：)）\]]{0,3}$/.test(badge)) return text;
    var at = text.match(/^\**/)[0].length;
    if (text.slice(at, at + badge.length) !== badge) return text;
    at += badge.length;
    at += text.slice(at).match(/^\**/)[0].length;
    return at < text.length && !/\s/.test(text[at]) ? text.slice(0, at) + ' ' + text.slice(at) : text;
  }

  function heading(el, level) {
    st.level = level;
    // Lines after a break in the heading stand on their own and must not open blocks.
    var lines = headingText(el).split('\n');
    var rest = lines.length > 1 ? '\n' + escapeLineStarts(lines.slice(1).join('\n')) : '';
    // A closing run of # after a space would be read as the heading's optional closing marks.
    var first = lines[0].replace(/(^|[ \t])(#+)$/, '$1\\$2');
    st.lines.push('#'.repeat(level) + (first ? ' ' + first : '') + rest, '');
  }

  // Blocks that may follow a line of text directly without joining it: lists (a numbered one only from 1), code,
  // tables, quotes and display formulas. Any other block after text starts a paragraph of its own.
  function interrupts(el) {
    if (el.tagName === 'OL') return listStart(el) === 1;
    return el.tagName === 'UL' || el.tagName === 'PRE' || el.tagName === 'TABLE' || el.tagName === 'BLOCKQUOTE' ||
      isDisplayMath(el);
  }

  function isDisplayMath(el) {
    return /(^|\s)(math-block|katex-display)(\s|$)/.test(el.getAttribute('class') || '');
  }

  // Whether a node flows with the text around it in an item: text, and elements with no block inside.
  function flowsInline(n) {
    if (n.nodeType !== 1) return true;
    if (isIn(BLOCK_TAGS_DIV, n) || isDisplayMath(n) || n.tagName === 'LI' || n.tagName === 'DT' || n.tagName === 'DD') {
      return false;
    }
    return SKIPPED[n.tagName] === 1 || !n.querySelector(BLOCK_SET_DIV);
  }

  // Mixed content as in a list item or a definition: each run of text and inline elements is a paragraph, every
  // other element a block in its place. A run followed by a block that may follow text directly stays that block's
  // lead line, so a tight item stays tight.
  function flow(el) {
    var run = null;
    for (var n = el.firstChild; n; n = n.nextSibling) {
      if (flowsInline(n)) {
        if (!run) run = n;
        continue;
      }
      if (run) runLine(inlineFrom(run, n), !interrupts(n));
      run = null;
      n = blockNode(n);
    }
    if (run) runLine(inlineFrom(run, null), true);
  }

  function runLine(text, closed) {
    var line = tidy(text).replace(/\n{2,}/g, '\n');
    if (!/\S/.test(line)) return;
    st.lines.push(escapeLineStarts(line));
    if (closed) st.lines.push('');
  }

  // A block's Markdown under a list marker: its first line after the marker, the others at the item's content column.
  function underMarker(marker, indent, body) {
    var inner = indent + ' '.repeat(marker.length);
    verbatim(indent + marker + body.replace(/\n(?=.)/g, '\n' + inner));
  }

  function listItem(li, indent, marker) {
    underMarker(marker, indent, isolated(function () { flow(li); }));
  }

  // Editors put nested lists and stray text straight into a list; they belong to the item before them.
  function adoptStrays(el) {
    var item = null, inRun = false, next;
    for (var n = el.firstChild; n; n = next) {
      // Taken before the node may move into an item.
      next = n.nextSibling;
      var isList = n.nodeType === 1 && (n.tagName === 'UL' || n.tagName === 'OL');
      if (n.nodeType === 1 && n.tagName === 'LI') item = n;
      else if (n.nodeType === 3 && !trimWs(n.nodeValue)) continue;
      else if (n.nodeType === 1 || n.nodeType === 3) {
        if (!item) item = el.insertBefore(el.ownerDocument.createElement('li'), n);
        // A run of loose text shows on a line of its own below the item's words.
        else if (!isList && !inRun) item.appendChild(el.ownerDocument.createElement('br'));
        item.appendChild(n);
      }
      inRun = item !== null && n.parentNode === item && !isList;
    }
  }

  function listStart(el) {
    return /^\d{1,9}$/.test(trimWs(el.getAttribute('start') || '')) ? parseInt(el.getAttribute('start'), 10) : 1;
  }

  function list(el, indent, numbered) {
    adoptStrays(el);
    var counter = numbered ? listStart(el) : 1;
    for (var li = el.firstElementChild; li; li = li.nextElementSibling) {
      listItem(li, indent, numbered ? counter + '. ' : '- ');
      counter++;
    }
  }

  // Converts into a separate list of lines and gives their finished text.
  function isolated(convert) {
    var outer = st.lines;
    st.lines = [];
    convert();
    var text = finish(st.lines);
    st.lines = outer;
    return text;
  }

  // Finished text that the blank-line folding must not touch, such as fenced code.
  function verbatim(text) {
    st.fences.push(text);
    st.lines.push('\u0000' + (st.fences.length - 1) + '\u0000');
  }

  function blockquote(el) {
    var text = isolated(function () { blockChildren(el); });
    if (!text) return;
    // A bare blank line would end the quote, so blank lines inside it keep the quote mark.
    verbatim(text.split('\n').map(function (line) { return line ? '> ' + line : '>'; }).join('\n'));
    st.lines.push('');
  }

  // A block of code is a fence; one with links or pictures stays HTML, which can hold them; one holding several code elements
  // (the same example in two module styles) gives a fence for each.
  function fence(pre) {
    var codes = Array.prototype.filter.call(pre.children, function (c) { return c.tagName === 'CODE'; });
    var parts = codes.length > 1 ? codes : [pre];
    parts.forEach(function (part) {
      var lang = codeLanguage(pre, part === pre ? pre.querySelector('code') : part);
      if (MdWrite.holdsMarkup(part)) {
        verbatim('<pre><code' + (lang ? ' class="language-' + MdWrite.escapeHtml(lang) + '"' : '') + '>' +
          MdWrite.linkedCode(part, false).replace(/[\r\n]+$/, '') + '</code></pre>');
      } else {
        verbatim(MdWrite.fence(codeText(part).replace(/[\r\n]+$/, ''), lang));
      }
      st.lines.push('');
    });
  }

  function span(cell, name) {
    if (!cell.hasAttribute(name)) return 1;
    var m = /^\d+/.exec(cell.getAttribute(name));
    return m ? parseInt(m[0], 10) : 1;
  }

  // Blocks a pipe table cell cannot hold; paragraphs can, as lines joined by <br>.
  var CELL_BLOCKS = 'ul,ol,table,pre,blockquote,dl,h1,h2,h3,h4,h5,h6,hr';
  var CELL_PARAGRAPHS = tagSet('p,div,section,article,figure,figcaption');

  function cells(tr) {
    var out = [];
    for (var c = tr.firstElementChild; c; c = c.nextElementSibling) if (c.tagName === 'TH' || c.tagName === 'TD') out.push(c);
    return out;
  }

  function cellText(cell) {
    var parts = [], text = '';
    for (var n = cell.firstChild; n; n = n.nextSibling) {
      if (isIn(CELL_PARAGRAPHS, n)) {
        parts.push(text, cellText(n));
        text = '';
      } else {
        text += inlineNode(n);
      }
    }
    parts.push(text);
    return parts.map(tidy).filter(Boolean).join('\n');
  }

  function alignOf(cell) {
    var a = (cell.getAttribute('align') || (/text-align\s*:\s*(left|center|right)/i.exec(cell.getAttribute('style') || '') || [])[1] || '')
      .toLowerCase();
    return a === 'center' ? ':---:' : a === 'right' ? '---:' : a === 'left' ? ':---' : '---';
  }

  var TABLE_ATTRS = { colspan: 1, rowspan: 1, align: 1, href: 1, src: 1, alt: 1, title: 1 };

  // A table Markdown cannot express stays HTML, cleaned down to its structure, with no blank line that would end it.
  function htmlTable(el) {
    var copy = el.cloneNode(true);
    copy.querySelectorAll(STRIPPED + ',template').forEach(function (n) { n.remove(); });
    [copy].concat(Array.prototype.slice.call(copy.querySelectorAll('*'))).forEach(function (n) {
      Array.prototype.slice.call(n.attributes).forEach(function (a) {
        var url = a.name === 'href' || a.name === 'src';
        if (!TABLE_ATTRS[a.name] || (url && isScriptUrl(a.value))) n.removeAttribute(a.name);
      });
    });
    var walker = copy.ownerDocument.createTreeWalker(copy, NodeFilter.SHOW_TEXT);
    for (var t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.parentElement.closest('pre')) t.nodeValue = collapse(t.nodeValue);
    }
    startBlock();
    verbatim(copy.outerHTML.replace(/\n[ \t]*(?=\n)/g, ''));
    st.lines.push('');
  }

  function table(el) {
    var all = [], grid = [];
    for (var r = 0, trs = el.rows; r < trs.length; r++) {
      all.push(trs[r]);
      grid.push(cells(trs[r]));
    }
    // One look through the whole table spares most tables a look into every cell.
    var blocks = el.querySelector(CELL_BLOCKS) !== null;
    var spanned = grid.some(function (row) {
      return row.some(function (c) { return span(c, 'colspan') > 1 || span(c, 'rowspan') > 1 || (blocks && c.querySelector(CELL_BLOCKS)); });
    });
    if (spanned) return htmlTable(el);
    var rows = all.map(function (tr, k) {
      var row = grid[k];
      return {
        cells: row.map(cellText),
        aligns: row.map(alignOf),
        head: tr.parentElement.tagName === 'THEAD' || row.some(function (c) { return c.tagName === 'TH'; }),
      };
    });
    var width = rows.reduce(function (w, r) { return Math.max(w, r.cells.length); }, 0);
    if (!width) return;
    // A first row set wholly in bold, as word processors write a header, is the header.
    var header = rows[0].head || grid[0].every(function (c) {
      var bold = Array.prototype.map.call(c.querySelectorAll('b,strong'), function (b) { return b.textContent; }).join('');
      return flat(c.textContent) !== '' && flat(bold) === flat(c.textContent);
    });
    if (header) rows[0].cells = rows[0].cells.map(function (t) { return t.replace(/^\*\*([\s\S]*)\*\*$/, '$1'); });
    function line(texts, fill) {
      var padded = texts.map(function (c) { return c.replace(/\|/g, '\\|').replace(/\n/g, '<br>'); });
      while (padded.length < width) padded.push(fill);
      return '| ' + padded.join(' | ') + ' |';
    }
    var caption = el.querySelector('caption');
    if (caption && caption.closest('table') === el) paragraph(inline(caption));
    startBlock();
    st.lines.push(line(header ? rows[0].cells : [], ''), line(rows[0].aligns, '---'));
    rows.slice(header ? 1 : 0).forEach(function (r) { st.lines.push(line(r.cells, '')); });
    st.lines.push('');
  }

  // ---- definition lists ----

  // A line that opens a block of its own, which cannot follow a term on the item's line.
  var BLOCK_LINE = /^(`{3,}|~{3,}|\||<(pre|table|div|dl|ul|ol|p|blockquote|h[1-6]|section|figure)\b|[-+*] |\d{1,9}[.)] |>|#{1,6}( |$)|\$\$)/;

  // The terms and definitions of a list, also where a div groups a term with its definitions.
  function dlEntries(el, out) {
    for (var c = el.firstElementChild; c; c = c.nextElementSibling) {
      if (c.tagName === 'DT' || c.tagName === 'DD') out.push(c);
      else if (c.tagName === 'DIV') dlEntries(c, out);
    }
    return out;
  }

  // A definition that is only a list (the sub-entries of a contents list) belongs to the last term alone.
  function onlyLists(dd) {
    return !hasOwnText(dd) && dd.children.length > 0 && Array.prototype.every.call(dd.children, function (c) {
      return c.tagName === 'DL' || c.tagName === 'UL' || c.tagName === 'OL';
    });
  }

  // Terms in bold; one that carries its own emphasis is written as it is.
  function bold(terms) {
    return terms.map(function (t) { return /\*/.test(t) ? t : '**' + t + '**'; }).join(', ');
  }

  // A definition as a list item led by `head`: a full-width colon between them unless the head ends with a colon or
  // the definition begins with glue punctuation; a definition that begins with a block goes below the head.
  function definition(head, dd, colon) {
    var body = isolated(function () { flow(dd); });
    if (!body || !head) {
      if (body || head) underMarker('- ', '', body || head);
      return;
    }
    var below = BLOCK_LINE.test(body);
    var gap = !below ? (colon && !/[:：]\**$/.test(head) && GLUE.indexOf(body[0]) < 0 ? '：' : '') : /^\d+[.)]/.test(body) && !/^0*1[.)]/.test(body) ? '\n\n' : '\n';
    underMarker('- ', '', head + gap + body);
  }

  // Each group of terms and their definitions becomes list items: the terms lead the first definition, later ones
  // stand alone. Terms without a definition are items of their own; in a contents list, where terms follow one
  // another, a definition that is only a list holds the sub-entries of the last term.
  function defList(el) {
    startBlock();
    var terms = [], used = false;
    var alone = function (term) { st.lines.push('- ' + term); };
    var entries = dlEntries(el, []);
    var contents = entries.some(function (e, k) { return e.tagName === 'DT' && k + 1 < entries.length && entries[k + 1].tagName === 'DT'; });
    entries.forEach(function (entry) {
      if (entry.tagName === 'DT') {
        if (used) terms = [];
        used = false;
        var term = flat(inline(entry));
        if (term) terms.push(term);
        return;
      }
      if (!used && contents && onlyLists(entry)) {
        terms.slice(0, -1).forEach(alone);
        definition(terms.slice(-1).join(''), entry, false);
      } else {
        definition(used ? '' : bold(terms), entry, true);
      }
      used = true;
    });
    if (!used) terms.forEach(alone);
    st.lines.push('');
  }

  // ---- containers ----

  function container(el) {
    if (st.keep && st.budget > 0 && worthKeeping(el, st.keep)) {
      var kept = keptHtml(el, st.keep);
      if (kept.length <= KEEP_LIMIT) {
        startBlock();
        st.lines.push(kept, '');
        st.budget--;
        return el;
      }
    }
    // An image and its caption are two paragraphs.
    if (el.tagName === 'FIGURE') {
      blockChildren(el);
      return el;
    }
    if (cardHead(el)) return el;
    var last = cardGroup(el);
    if (last !== el) return last;
    if (!el.querySelector(BLOCK_SET_DIV)) paragraph(isUnitRow(el) ? rowText(el) : inline(el));
    else blockChildren(el);
    return el;
  }

  function hasOwnText(el) {
    return Array.prototype.some.call(el.childNodes, function (n) { return n.nodeType === 3 && trimWs(n.nodeValue); });
  }

  function isUnitRow(el) {
    var units = Array.prototype.filter.call(el.children, function (c) { return c.tagName !== 'BR'; });
    return !hasOwnText(el) && units.length >= 2;
  }

  // Units laid out side by side get their spacing from the sheet; a space keeps their texts apart.
  function rowText(el) {
    var copy = el.cloneNode(true);
    Array.prototype.slice.call(copy.children).forEach(function (c) { copy.insertBefore(copy.ownerDocument.createTextNode(' '), c); });
    return inline(copy);
  }

  function cardHead(el) {
    if (!/(^|[_-])(hd|head|header)$/i.test(firstClass(el)) || el.querySelector(BLOCK_SET_DIV) || !el.firstElementChild) return false;
    var title = flat(inline(el.firstElementChild));
    if (!title || title.length > 40) return false;
    var meta = Array.prototype.slice.call(el.children, 1).map(function (c) { return flat(inline(c)); }).filter(Boolean).join(' ');
    st.lines.push('#'.repeat(Math.min(st.level + 1, 6)) + ' ' + title, '');
    if (meta) st.lines.push(meta, '');
    return true;
  }

  // A card is built of child elements; words standing in it directly make it a paragraph.
  function cardLike(el) {
    if (!CARD_TAGS[el.tagName] || el.querySelector(BLOCK_SET) || hasOwnText(el)) return false;
    var text = flat(el.textContent);
    return text.length > 0 && text.length <= 160;
  }

  function cardLines(el, out) {
    el.childNodes.forEach(function (n) {
      if (n.nodeType === 3) {
        var t = flat(n.nodeValue);
        if (t) out.push(escapeText(t));
      } else if (n.nodeType === 1 && CARD_KEPT[n.tagName]) {
        var kept = trimWs(inlineNode(n));
        if (kept) out.push(kept);
      } else if (n.nodeType === 1 && !SKIPPED[n.tagName]) {
        if (n.firstElementChild) cardLines(n, out);
        else {
          var own = flat(n.textContent);
          if (own) out.push(escapeText(own));
        }
      }
    });
    return out;
  }

  function shape(el) {
    var parts = [];
    el.childNodes.forEach(function (n) {
      if (n.nodeType === 3 && trimWs(n.nodeValue)) parts.push('t');
      else if (n.nodeType === 1) parts.push(n.tagName.toLowerCase());
    });
    return el.tagName.toLowerCase() + '[' + parts.join(',') + ']';
  }

  // Gathers the cards that follow `first` and returns the last one taken.
  function cardGroup(first) {
    if (!cardLike(first)) return first;
    var cls = firstClass(first);
    var form = cls ? '' : shape(first);
    if (!cls && cardLines(first, []).length < 2) return first;
    var members = [first], last = first;
    for (var n = first.nextSibling; n; n = n.nextSibling) {
      if (n.nodeType === 3 && !trimWs(n.nodeValue)) continue;
      if (n.nodeType !== 1 || n.tagName !== first.tagName || !cardLike(n)) break;
      if (cls ? firstClass(n) !== cls : shape(n) !== form || cardLines(n, []).length < 2) break;
      members.push(n);
      last = n;
    }
    if (members.length < 2) return first;
    members.forEach(function (m) {
      var lines = cardLines(m, []);
      if (!lines.length) return;
      var rest = lines.slice(1).join(' ');
      st.lines.push('- **' + lines[0] + '**' + (rest ? (GLUE.indexOf(rest[0]) >= 0 ? '' : ' ') + rest : ''));
    });
    st.lines.push('');
    return last;
  }

  // ---- whole conversions ----

  // Folds blank-line runs outside fenced code, which keeps its own blank lines.
  function finish(lines) {
    var fences = st.fences;
    return lines.join('\n').replace(/\n{3,}/g, '\n\n').trim().replace(/\u0000(\d+)\u0000/g, function (all, k) { return fences[+k]; });
  }

  function htmlToMd(html, opts) {
    var o = Object.assign({ layoutMode: 'plain', css: '' }, opts || {});
    st = newState(o.layoutMode === 'keep' ? keepTables(o.css) : null);
    try {
      var body = parse(html).body;
      if (body) blockChildren(body);
      return finish(st.lines) + '\n';
    } finally {
      st = null;
    }
  }

  function compareLayoutModes(html, css) {
    var doc = parse(html), tables = keepTables(css);
    var body = doc.body;
    if (!body) return null;
    var sample = Array.prototype.find.call(body.querySelectorAll('*'), function (el) { return worthKeeping(el, tables); });
    if (!sample) return null;
    while (sample.parentElement && sample.parentElement !== body && worthKeeping(sample.parentElement, tables)) {
      sample = sample.parentElement;
    }
    var plainMd;
    st = newState(null);
    try {
      blockChildren(sample);
      plainMd = finish(st.lines);
    } finally {
      st = null;
    }
    return { plainMd: plainMd, keepHtml: keptHtml(sample, tables), sampleText: flat(sample.textContent).slice(0, 40) };
  }

  return { htmlToMd: htmlToMd, compareLayoutModes: compareLayoutModes };
})();
