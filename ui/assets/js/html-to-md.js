// HTML to Markdown: the standard conversion of a page, its keep-layout variant, and the comparison of the two.
'use strict';

var HtmlToMd = (function () {
  // ---- State ----
  // State of the one conversion in progress; every conversion sets it afresh.
  var st = null;

  // ---- Constants ----
  var BLOCK_SET = 'h1,h2,h3,h4,h5,h6,p,ul,ol,table,blockquote,pre,hr,dl,section,article,figure';
  var BLOCK_SET_DIV = BLOCK_SET + ',div';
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

  // ---- Helpers ----

  var trimWs = HtmlText.trimWs;
  var collapse = HtmlText.collapse;
  var flat = HtmlText.flat;
  var firstClass = HtmlText.firstClass;
  var keepTables = KeepLayout.keepTables;
  var worthKeeping = KeepLayout.worthKeeping;
  var keptHtml = KeepLayout.keptHtml;

  // `keep` holds the sheet's tables in the keep-layout mode and is null in the standard one.
  function newState(keep) {
    return { lines: [], fences: [], level: 2, budget: KEEP_BUDGET, keep: keep };
  }

  // The names of a list of type selectors, to test an element against without the selector engine.
  function tagSet(selector) {
    return selector.split(',').reduce(function (set, name) { set[name] = 1; return set; }, Object.create(null));
  }
  // What el.matches(list) answers for a set from tagSet: a type selector matches by local name.
  function isIn(set, node) { return node.nodeType === 1 && set[node.localName] === 1; }

  function isPunct(ch) { return PUNCT.test(ch); }
  function isWordChar(ch) { return /[\p{L}\p{N}]/u.test(ch); }
  function isSpace(ch) { return /[ \t\n\r\f]/.test(ch); }
  function parse(html) {
    var doc = new DOMParser().parseFromString(String(html == null ? '' : html), 'text/html');
    mergeRuns(doc);
    return doc;
  }
  function startBlock() { if (st.lines.length && st.lines[st.lines.length - 1] !== '') st.lines.push(''); }

  // Literal text is written as it reads, except where the engine would take a character for markup; only the
  // characters that can be markup are looked at, each with its neighbours.
  function escapeText(s) {
    return s.replace(/[`\\*_~<&\]]/g, function (c, i) { return isMarkup(s, i) ? '\\' + c : c; });
  }

  function isMarkup(s, i) {
    var c = s[i], prev = i ? s[i - 1] : '', next = i + 1 < s.length ? s[i + 1] : '';
    if (c === '`') return true;
    if (c === '\\') return /[!-/:-@[-`{-~]/.test(next);
    if (c === '*') return !(isSpace(prev) && isSpace(next));
    if (c === '_') return !(isWordChar(prev) && isWordChar(next)) && !(prev === ' ' && next === ' ');
    if (c === '~') return prev === '~' || next === '~';
    if (c === '<') return /[A-Za-z/!?]/.test(next);
    if (c === '&') return /^&#?[A-Za-z0-9]+;/.test(s.slice(i, i + 34));
    return c === ']' && next === '(';
  }

  // The first characters of the line starts below; most texts have none of them and skip the line-by-line look.
  var LINE_MARKS = /(?:^|\n)[#>[+\-:~=\d]/;

  // A line that begins like a block marker would turn a sentence into a heading, quote or list.
  function escapeLineStarts(text) {
    if (!LINE_MARKS.test(text)) return text;
    return text.split('\n').map(function (line) {
      return line
        .replace(/^(#{1,6})(?=[ \t]|$)/, '\\$1')
        .replace(/^>/, '\\>')
        .replace(/^\[(?=[^\]]*\]:)/, '\\[')
        .replace(/^([+\-:~=])(?=[ \t]|$|[=-])/, '\\$1')
        .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, '$1\\$2');
    }).join('\n');
  }

  // An address with spaces, brackets or backslashes goes between pointy brackets, where it is taken as written.
  function linkDest(url) {
    if (!/[\s()<>\\]/.test(url)) return url;
    return '<' + url.replace(/[\r\n]+/g, '').replace(/[<>\\]/g, '\\$&') + '>';
  }

  var SCRIPT_URL = /^(javascript|vbscript):/i;

  function linkTitle(el) {
    var title = flat(el.getAttribute('title') || '');
    return title ? ' "' + title.replace(/["\\]/g, '\\$&') + '"' : '';
  }

  function codeSpan(text) {
    var body = text.replace(/\r?\n/g, ' ');
    var longest = 0;
    (body.match(/`+/g) || []).forEach(function (run) { longest = Math.max(longest, run.length); });
    var ticks = '`'.repeat(longest + 1);
    var pad = /^`|`$/.test(body) ? ' ' : '';
    return ticks + pad + body + pad + ticks;
  }

  // ---- inline conversion ----

  // The siblings from `first` up to `stop` (or the last one, for null).
  function inlineFrom(first, stop) {
    var out = '';
    for (var n = first; n !== stop; n = n.nextSibling) out += inlineNode(n);
    return out;
  }

  function inline(node) { return inlineFrom(node.firstChild, null); }

  var FLOW_ENDS = BLOCK_SET_DIV + ',li,td,th,dt,dd,br,body';
  var BLOCK_TAGS_DIV = tagSet(BLOCK_SET_DIV);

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
    return isSpace(ch) ? '' : ch;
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
      case 'CODE': return codeSpan(node.textContent);
      case 'A': {
        var href = trimWs(node.getAttribute('href') || '');
        // An anchor without an address, or with a script address, leaves only its words.
        if (!node.hasAttribute('href') || SCRIPT_URL.test(href.replace(/[\u0000-\u0020]/g, ''))) return inline(node);
        return marked(node, function (inner) { return '[' + inner + '](' + linkDest(href) + linkTitle(node) + ')'; }, true);
      }
      case 'IMG':
        return '![' + (node.getAttribute('alt') || '').replace(/[[\]]/g, '\\$&') + '](' + linkDest(node.getAttribute('src') || '') +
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

  function blockChildren(node) {
    var n = node.firstChild;
    while (n) n = blockNode(n).nextSibling;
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

  // Nested lists, code, tables and quotes inside an item keep their form, in their place, indented to the
  // item's content column; other blocks flow into the item's text.
  var ITEM_BLOCKS = { UL: 1, OL: 1, PRE: 1, TABLE: 1, BLOCKQUOTE: 1 };

  function listItem(li, indent, marker) {
    var inner = indent + ' '.repeat(marker.length);
    var text = '', first = true;
    function flush() {
      var line = escapeLineStarts(tidy(text).replace(/\n{2,}/g, '\n')).replace(/\n/g, '\n' + inner);
      // Text after a nested block needs a blank line, or it would continue the block's last paragraph.
      if (first) st.lines.push(indent + marker + line);
      else if (line) st.lines.push('', inner + line);
      first = false;
      text = '';
    }
    for (var n = li.firstChild; n; n = n.nextSibling) {
      if (n.nodeType !== 1 || !ITEM_BLOCKS[n.tagName]) {
        // A space keeps the words of neighbouring blocks apart.
        text += isIn(BLOCK_TAGS_DIV, n) ? ' ' + inline(n) + ' ' : inlineNode(n);
        continue;
      }
      if (first || trimWs(text)) flush();
      if (n.tagName === 'UL' || n.tagName === 'OL') list(n, inner, n.tagName === 'OL');
      else {
        var block = isolated(blockNode.bind(null, n));
        if (block) verbatim(block.replace(/^(?=.)/gm, inner));
      }
    }
    if (first || trimWs(text)) flush();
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

  function list(el, indent, numbered) {
    adoptStrays(el);
    var start = /^\d{1,9}$/.test(trimWs(el.getAttribute('start') || '')) ? parseInt(el.getAttribute('start'), 10) : 1;
    var counter = numbered ? start : 1;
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

  // Where pages name a block's language: classes of the code, the pre or a wrapper ("language-c++", "lang-js",
  // "highlight-python", "brush: sql"), or a data-lang attribute.
  var LANG_CLASS = /(?:^|\s)(?:language-|lang-|highlight-(?:source-)?|brush:\s*)([\w+#.-]+)/i;

  function codeLanguage(pre) {
    var codeEl = pre.querySelector('code');
    var places = [codeEl, pre, pre.parentElement].filter(Boolean);
    for (var k = 0; k < places.length; k++) {
      var lang = places[k].getAttribute('data-lang') || (LANG_CLASS.exec(places[k].getAttribute('class') || '') || [])[1];
      if (lang && /^[\w+#.-]+$/.test(lang)) return lang.toLowerCase();
    }
    return '';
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

  function fence(pre) {
    var code = codeText(pre).replace(/[\r\n]+$/, '');
    var longest = 2;
    (code.match(/`{3,}/g) || []).forEach(function (run) { longest = Math.max(longest, run.length); });
    var ticks = '`'.repeat(longest + 1);
    verbatim(ticks + codeLanguage(pre) + '\n' + code + '\n' + ticks);
    st.lines.push('');
  }

  function span(cell, name) {
    var m = /^\d+/.exec(cell.getAttribute(name) || '');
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
        if (!TABLE_ATTRS[a.name] || (url && SCRIPT_URL.test(a.value.replace(/[\u0000-\u0020]/g, '')))) n.removeAttribute(a.name);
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

  function keyValue(term, value) {
    term = trimWs(term);
    value = trimWs(value);
    if (!value) return;
    var head = term ? '**' + term + '**' + (GLUE.indexOf(value[0]) >= 0 ? '' : '：') : '';
    st.lines.push('- ' + head + value);
  }

  function defList(el) {
    var term = '';
    Array.prototype.forEach.call(el.children, function (child) {
      if (child.tagName === 'DT') term = flat(inline(child));
      else if (child.tagName === 'DD') { keyValue(term, collapse(inline(child))); term = ''; }
    });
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
