// Markdown rendering engine: the one configured markdown-it instance through which every Markdown text becomes HTML.
'use strict';

var MdEngine = (function () {
  if (typeof window.markdownit !== 'function') {
    throw new Error('markdown-it 未加载：请检查 vendor/md/markdown-it.min');
  }
  if (typeof DocClean === 'undefined') {
    throw new Error('文档清理模块未加载：请检查 assets/js/clean.js');
  }
  if (typeof TextDiff === 'undefined') {
    throw new Error('文本比较模块未加载：请检查 assets/js/text-diff.js');
  }

  var VERSION = 'markdown-it 14.1.0';
  var CHECKBOX_PREFIX = '<input class="task-list-item-checkbox"';
  var LABEL_OPEN = /^<label class="task-list-item-label" for="[^"]*">/;
  var TASK_MARKERS = ['[ ] ', '[x] ', '[X] '];

  // Markup that the engine itself puts into html_inline tokens; only other html tokens come from the author.
  var ENGINE_MARKUP = { engineMarkup: true };

  // Block kinds whose root element the preview can pair with a source line; a raw HTML block or the footnote list
  // may yield any element.
  var ROOT_TAGS = {
    paragraph_open: /^P$/,
    heading_open: /^H[1-6]$/,
    fence: /^PRE$/,
    code_block: /^PRE$/,
    blockquote_open: /^BLOCKQUOTE$/,
    bullet_list_open: /^UL$/,
    ordered_list_open: /^OL$/,
    table_open: /^TABLE$/,
    hr: /^HR$/,
    dl_open: /^DL$/,
    math_block: /^DIV$/,
    // Raw HTML keeps every element the author wrote, under any name the parser makes of it: SVG and MathML roots
    // keep theirs in lower case, and a block opened by a comment may go on with a name outside HTML's own.
    html_block: /^/,
    footnote_block_open: /^/,
  };

  // Comments, processing instructions, declarations and CDATA: raw HTML that draws no element.
  var UNDRAWN_MARKUP = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<![A-Za-z][^>]*>|<!\[CDATA\[[\s\S]*?\]\]>/g;
  var START_TAG = /<[A-Za-z]/;
  // Raw elements whose text never shows: an opening or closing tag of one.
  var HIDDEN_TEXT = /^<(\/?)(style|script|template|noscript)(?=[\s>\/])/i;

  // A mermaid fence shows as its source until its diagram's box takes the place.
  var DIAGRAM_ROOT = /^(PRE|DIV)$/;

  var inertParser = document.createElement('template');
  var docParser = new DOMParser();
  var fragmentHost = document.implementation.createHTMLDocument('').createElement('div');

  var md = window.markdownit({
    html: true,
    xhtmlOut: false,
    breaks: true,
    langPrefix: 'language-',
    linkify: true,
    typographer: false,
    highlight: highlight,
  });

  // Link detection is a pure function of a text and costs more than the rest of the inline work. For both of its
  // questions (may the text hold a link, does it), the texts of the engine's last parse answered no are remembered,
  // so a keystroke asks only about the texts it changed; a yes is always asked again, because the matching that
  // follows reads what the asking left behind. Callers of the bare instance get the library's own detection.
  var linkify = md.linkify;
  var linkless = null;
  var linklessNext = { pretest: new Set(), test: new Set() };
  Object.keys(linklessNext).forEach(function (question) {
    var ask = linkify[question];
    linkify[question] = function (text) {
      if (!linkless) return ask.call(linkify, text);
      var found = !linkless[question].has(text) && ask.call(linkify, text);
      if (!found) linklessNext[question].add(text);
      return found;
    };
  });

  // A link ends where CJK punctuation begins: in "见 https://a.cn/路径，然后" the comma and the words after it are
  // the sentence's, not the address's.
  var CJK_PUNCT = /[\u2018-\u201F\u2026\u3000-\u303F\uFF01-\uFF0F\uFF1A-\uFF20\uFF3B-\uFF40\uFF5B-\uFF65]/;
  function endAtCjkPunct(found) {
    var at = found.raw.search(CJK_PUNCT);
    if (at <= 0) return found;
    var cut = found.raw.length - at;
    found.raw = found.raw.slice(0, at);
    found.text = found.text.slice(0, found.text.length - cut);
    found.url = found.url.slice(0, found.url.length - cut);
    found.lastIndex -= cut;
    return found;
  }
  var matchAll = linkify.match;
  var matchAtStart = linkify.matchAtStart;
  linkify.match = function (text) {
    var found = matchAll.call(linkify, text);
    return found && found.map(endAtCjkPunct);
  };
  linkify.matchAtStart = function (text) {
    var found = matchAtStart.call(linkify, text);
    return found && endAtCjkPunct(found);
  };

  // The CJK-friendly rule lets emphasis open and close beside CJK punctuation ("**这是粗体。**然后"), as writers
  // of Chinese expect; it changes nothing where CommonMark already reads the marks.
  var PLUGINS = [
    ['markdownitCjkFriendly', undefined],
    ['markdownitTaskLists', { enabled: true, label: true, labelAfter: true }],
    ['markdownitFootnote', undefined],
    ['markdownitDeflist', undefined],
    ['markdownItAnchor', { slugify: slugify, level: [1, 2, 3, 4, 5, 6], getTokensText: headingWords }],
  ];
  // Formulas come with their own module, which the workbench always loads; a page without it reads $ as text.
  if (typeof MdMath !== 'undefined') MdMath.install(md);

  var enabledPlugins = [];
  PLUGINS.forEach(function (entry) {
    var plugin = window[entry[0]];
    if (typeof plugin !== 'function') return;
    try {
      md.use(plugin, entry[1]);
      enabledPlugins.push(entry[0]);
    } catch (e) {
      // A broken extension only costs its own syntax, which then renders as plain text.
    }
  });

  // Last parse, shared so that render and blockAnchors of one text parse it once. render never reuses a parse that
  // was already rendered, so every rendering gets fresh task-item ids; blockAnchors reuses any parse of the same text.
  // A text that differs from the last one by an edit re-parses only the blocks around the edit (see reparse).
  var last = null;

  // Top-level blocks that may take in the lines after a blank line: list items, definitions and indented code.
  var OPEN_ENDED = { bullet_list_open: true, ordered_list_open: true, dl_open: true, code_block: true };
  // A line that opens a definition takes the one-line paragraph above it, across one blank line, as its term.
  var DEFINITION_LINE = /^[ \t]*[:~](?:[ \t]|$)/;
  // A footnote definition leaves no tokens where it stands, yet takes in the indented paragraphs after it.
  var FOOTNOTE_LINE = /(?:^|\n)[ \t]*\[\^/;
  // Syntax whose meaning reaches past its own block: footnotes, link reference definitions, and formulas ($$ left
  // open looks for its close anywhere below).
  var FAR_REACHING = /\[\^|\]:|\$\$/;
  // Tries at finding where an edit's blocks end before the whole text is parsed instead.
  var END_TRIES = 4;
  var BLANK_LINE = /^[ \t]*$/;

  function toText(src) {
    return src == null ? '' : String(src);
  }

  function escapeHtml(s) {
    if (s == null) return '';
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function slugify(str) {
    var slug = toText(str)
      .trim()
      .toLowerCase()
      .replace(/\s+/g, '-')
      .replace(/[^\p{L}\p{N}_-]/gu, '')
      .replace(/-{2,}/g, '-')
      .replace(/^-+|-+$/g, '');
    return slug || 'section';
  }

  // A heading's words as a reader sees them: its text and inline code, without the text of raw elements that show
  // none (a style or script written inside the heading).
  function headingWords(children) {
    var hidden = null;
    var words = '';
    children.forEach(function (token) {
      if (token.type === 'html_inline') {
        var tag = HIDDEN_TEXT.exec(token.content);
        if (tag && !hidden && !tag[1]) hidden = tag[2].toLowerCase();
        else if (tag && tag[1] && tag[2].toLowerCase() === hidden) hidden = null;
      } else if (!hidden && (token.type === 'text' || token.type === 'code_inline')) {
        words += token.content;
      }
    });
    return words;
  }

  // Only a named language that highlight.js knows is coloured; guessing misjudges Chinese comments and config files.
  function highlight(code, lang) {
    var hljs = window.hljs;
    if (!hljs || !lang) return '';
    var name = lang.toLowerCase();
    if (!hljs.getLanguage(name)) return '';
    try {
      var coloured = hljs.highlight(code, { language: name, ignoreIllegals: true }).value;
      return '<pre class="hljs"><code class="language-' + escapeHtml(name) + '">' + coloured + '</code></pre>';
    } catch (e) {
      return '';
    }
  }

  function isTaskItem(tokens, i) {
    var content = tokens[i].content;
    return (
      tokens[i].type === 'inline' &&
      tokens[i - 1].type === 'paragraph_open' &&
      tokens[i - 2].type === 'list_item_open' &&
      TASK_MARKERS.some(function (marker) {
        return content.indexOf(marker) === 0;
      })
    );
  }

  // The task-list plugin drops an item's last child and puts the raw source into its label instead. An empty child
  // given to it in advance is what it drops; task_item_label then moves the rendered children into the label.
  function taskItemPad(state) {
    var tokens = state.tokens;
    for (var i = 2; i < tokens.length; i++) {
      if (!isTaskItem(tokens, i)) continue;
      tokens[i].meta = { taskItem: true };
      tokens[i].children.push(new state.Token('text', '', 0));
    }
  }

  function taskItemLabel(state) {
    state.tokens.forEach(function (token) {
      if (!token.meta || !token.meta.taskItem) return;
      var kids = token.children;
      var checkbox = kids[0];
      var label = kids[kids.length - 1];
      var open = label.type === 'html_inline' && LABEL_OPEN.exec(label.content);
      if (!open || checkbox.content.indexOf(CHECKBOX_PREFIX) !== 0) return;
      var close = new state.Token('html_inline', '', 0);
      close.content = '</label>';
      label.content = open[0];
      checkbox.meta = label.meta = close.meta = ENGINE_MARKUP;
      kids.pop();
      kids.splice(1, 0, label);
      kids.push(close);
    });
  }

  // The plugin writes the checkbox without a space before type; the exported file should carry valid markup.
  function taskItemAttrSpace(state) {
    state.tokens.forEach(function (token) {
      if (token.type !== 'inline') return;
      token.children.forEach(function (child) {
        if (child.type === 'html_inline' && child.content.indexOf('task-list-item-checkbox') !== -1) {
          child.content = child.content.replace(/"\s*type="checkbox"/g, '" type="checkbox"');
        }
      });
    });
  }

  if (enabledPlugins.indexOf('markdownitTaskLists') !== -1) {
    md.core.ruler.before('github-task-lists', 'task_item_pad', taskItemPad);
    md.core.ruler.after('github-task-lists', 'task_item_label', taskItemLabel);
  }
  md.core.ruler.push('task_item_attr_space', taskItemAttrSpace);

  function fenceLang(token) {
    return token.info.trim().split(/\s+/)[0];
  }

  var renderFence = md.renderer.rules.fence;
  md.renderer.rules.fence = function (tokens, idx, options, env, self) {
    var out = renderFence(tokens, idx, options, env, self);
    var word = fenceLang(tokens[idx]);
    var at = out.indexOf('<pre');
    if (!word || at === -1) return out;
    at += 4;
    return out.slice(0, at) + ' data-lang="' + escapeHtml(word) + '"' + out.slice(at);
  };

  // Where each line of a text starts, with one more entry one past the end, so line k is [starts[k], starts[k + 1] - 1).
  function lineStartsOf(text) {
    var starts = [0];
    for (var at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
    starts.push(text.length + 1);
    return starts;
  }

  // The line that holds character `pos`.
  function lineOf(starts, pos) {
    var lo = 0;
    var hi = starts.length - 2;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= pos) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  function isBlank(text, starts, line) {
    return BLANK_LINE.test(text.slice(starts[line], starts[line + 1] - 1));
  }

  function lineText(text, starts, line) {
    return text.slice(starts[line], starts[line + 1] - 1);
  }

  function hasHeading(tokens, a, b) {
    for (var i = a; i < b; i++) if (tokens[i].type === 'heading_open') return true;
    return false;
  }

  // Moves the source lines of tokens[from…] by `lines`.
  function shift(tokens, from, lines) {
    for (var k = from; k < tokens.length; k++) {
      var map = tokens[k].map;
      if (map) tokens[k].map = [map[0] + lines, map[1] + lines];
    }
  }

  // Puts `items` in the place of list[from, to) without copying the list.
  function spliceIn(list, from, to, items) {
    var grow = items.length - (to - from);
    var k;
    if (grow > 0) {
      for (k = list.length - 1; k >= to; k--) list[k + grow] = list[k];
    } else if (grow < 0) {
      for (k = to; k < list.length; k++) list[k + grow] = list[k];
      list.length += grow;
    }
    for (k = 0; k < items.length; k++) list[from + k] = items[k];
  }

  // The line starts of `text` from those of the text `prev` parsed, which it matches but for the run from `head` to
  // `tail` characters before its end: only the lines of that run are looked for again.
  function lineStartsAfter(prev, text, head, tail) {
    var old = prev.lineStarts;
    var first = lineOf(old, head);
    var end = text.length - tail;
    var starts = old.slice(0, first + 1);
    for (var at = text.indexOf('\n', starts[first]); at !== -1 && at < end; at = text.indexOf('\n', at + 1)) {
      starts.push(at + 1);
    }
    // The lines after the run are copied whole and moved in place, which is far quicker than one push each.
    var after = old.slice(lineOf(old, prev.src.length - tail) + 1);
    var grown = text.length - prev.src.length;
    if (grown) for (var k = 0; k < after.length; k++) after[k] += grown;
    return starts.concat(after);
  }

  // The parse of `text` from the parse `prev` of a text that differs from it only from `head` to `tail` characters
  // before its end: the top-level blocks around that run are parsed again, on their own, and the blocks after them
  // keep their tokens, moved by the lines the edit added. The run starts at a block after a blank line whose block
  // before cannot take in what follows, and ends before a block after a blank line that the parse of the run did not
  // reach into; there markdown-it's state is as at the start of a text, so the result is the whole parse's. Null where
  // the edit touches syntax whose meaning reaches further, heading ids (unique across the text), or where no such
  // ends are found.
  function reparse(prev, text, lineStarts, head, tail) {
    var old = prev.src;
    var oldStarts = prev.lineStarts;
    var tokens = prev.tokens;
    var ends = prev.ends;
    var first = lineOf(oldStarts, head);
    var lastOld = lineOf(oldStarts, old.length - tail);
    var moved = lineStarts.length - oldStarts.length;
    var oldLines = oldStarts.length - 1;
    var startOf = function (k) { return k ? ends[k - 1] : 0; };
    var lineOfBlock = function (k) { return tokens[startOf(k)].map[0]; };
    // Blocks with source lines; only the footnote list, always last, has none.
    var blocks = 0;
    while (blocks < ends.length && tokens[startOf(blocks)].map) blocks++;
    // Block k may open the run when nothing above it can reach down into it or be reached by it: a blank line and,
    // in the text before the edit, no open-ended block or footnote definition before that; nor, after the edit, a
    // definition line that would take the paragraph above as its term.
    var opensRun = function (k) {
      var line = lineOfBlock(k);
      var before = tokens[startOf(k - 1)];
      return isBlank(old, oldStarts, line - 1) && !OPEN_ENDED[before.type] &&
        !FOOTNOTE_LINE.test(old.slice(oldStarts[before.map[1]], oldStarts[line])) &&
        !DEFINITION_LINE.test(lineText(text, lineStarts, line));
    };
    var i = -1;
    while (i + 1 < blocks && lineOfBlock(i + 1) <= first) i++;
    while (i > 0 && !opensRun(i)) i--;
    var from = i > 0 ? lineOfBlock(i) : 0;
    var fromToken = i > 0 ? startOf(i) : 0;
    var j = i + 1;
    for (var tries = 0; tries < END_TRIES; tries++, j++) {
      while (j < blocks && (lineOfBlock(j) < lastOld + 2 || !isBlank(old, oldStarts, lineOfBlock(j) - 1))) j++;
      var to = j < blocks ? lineOfBlock(j) : oldLines;
      if (from === 0 && to === oldLines) return null;
      // A definition line after the run would take the run's last paragraph as its term.
      if (j < blocks && DEFINITION_LINE.test(lineText(text, lineStarts, to + moved))) continue;
      var toToken = startOf(j);
      var piece = text.slice(lineStarts[from], lineStarts[to + moved]);
      if (FAR_REACHING.test(old.slice(oldStarts[from], oldStarts[to])) || FAR_REACHING.test(piece) ||
        hasHeading(tokens, fromToken, toToken)) return null;
      var got = md.parse(piece, { references: prev.env.references });
      if (hasHeading(got, 0, got.length)) return null;
      var gotEnds = blockEnds(got);
      var lastBlock = gotEnds.length ? got[gotEnds.length > 1 ? gotEnds[gotEnds.length - 2] : 0] : null;
      var clean = to === oldLines || !lastBlock ||
        (!!lastBlock.map && !OPEN_ENDED[lastBlock.type] && lastBlock.map[1] < to + moved - from);
      if (!clean) continue;
      // The last parse is replaced by this one, so its token list is reused in place. The block ends around the run
      // are the last parse's, those after it moved by the tokens the run gained.
      if (moved) shift(tokens, toToken, moved);
      shift(got, 0, from);
      spliceIn(tokens, fromToken, toToken, got);
      var gained = got.length - (toToken - fromToken);
      var after = ends.slice(j);
      for (var k = 0; k < after.length; k++) after[k] += gained;
      var runEnds = gotEnds.map(function (end) { return end + fromToken; });
      return { tokens: tokens, ends: ends.slice(0, Math.max(i, 0)).concat(runEnds, after) };
    }
    return null;
  }

  // `edit` ({ before, from, tail }, optional) says where the text may differ from `before`; it spares comparing the
  // two texts when `before` is the text parsed last.
  function parse(src, forRender, edit) {
    var text = toText(src);
    if (last && last.src === text && !(forRender && last.rendered)) return last;
    var prev = last && last.src !== text && last.plain ? last : null;
    var told = !!prev && !!edit && edit.before === prev.src &&
      edit.from + edit.tail <= Math.min(prev.src.length, text.length);
    var head = !prev ? 0 : told ? edit.from : TextDiff.sameStart(prev.src, text);
    var tail = !prev ? 0 : told ? edit.tail : TextDiff.sameEnd(prev.src, text, head);
    // Carriage returns and NUL characters, which markdown-it rewrites before it counts lines, rule out a re-parse;
    // an edit of a text without them needs only its changed run looked at.
    var plain = !/[\r\0]/.test(prev ? text.slice(head, text.length - tail) : text);
    if (!plain) prev = null;
    var lineStarts = prev ? lineStartsAfter(prev, text, head, tail) : lineStartsOf(text);
    linkless = linklessNext;
    linklessNext = { pretest: new Set(), test: new Set() };
    try {
      var edited = prev && reparse(prev, text, lineStarts, head, tail);
      var env = edited ? prev.env : {};
      var tokens = edited ? edited.tokens : md.parse(text, env);
      last = { src: text, plain: plain, lineStarts: lineStarts, env: env, tokens: tokens,
        ends: edited ? edited.ends : blockEnds(tokens), rendered: false };
    } finally {
      linkless = null;
    }
    return last;
  }

  // The browser's own inert parser decides whether raw HTML is nothing but closed comments (such as a
  // "<!-- END -->" marker): those carry no script and leave what follows them alone. A probe element appended
  // after them survives only if every comment was closed.
  function onlyClosedComments(html) {
    if (!/^<[!?]/.test(html)) return false;
    inertParser.innerHTML = html + '<b></b>';
    var nodes = inertParser.content.childNodes;
    var end = nodes.length - 1;
    for (var i = 0; i < end; i++) {
      var node = nodes[i];
      if (node.nodeType === Node.COMMENT_NODE) continue;
      if (node.nodeType === Node.TEXT_NODE && !node.data.trim()) continue;
      return false;
    }
    return end >= 0 && nodes[end].nodeName === 'B';
  }

  // Markdown's own links and images pass the library's link check, so only the author's raw HTML can carry script.
  function needsSanitiser(token) {
    return (
      (token.type === 'html_block' || token.type === 'html_inline') &&
      token.meta !== ENGINE_MARKUP &&
      !onlyClosedComments(token.content.trim())
    );
  }

  // Ends of the top-level blocks: the index just past each block's last token. Nesting, not the token level, marks
  // them, because the footnote list is built from tokens that all say level 0.
  function blockEnds(tokens) {
    var ends = [];
    var depth = 0;
    for (var i = 0; i < tokens.length; i++) {
      depth += tokens[i].nesting;
      if (depth === 0) ends.push(i + 1);
    }
    return ends;
  }

  // The ids this rendering gave its task checkboxes in tokens [a, b); they are random, so they are no part of what a
  // block says.
  function taskIds(tokens, a, b) {
    var ids = [];
    for (var i = a; i < b; i++) {
      if (tokens[i].type !== 'inline') continue;
      tokens[i].children.forEach(function (child) {
        var id = child.meta === ENGINE_MARKUP && /^<label [^>]* for="([^"]*)"/.exec(child.content);
        if (id) ids.push(id[1]);
      });
    }
    return ids;
  }

  // A probe written after some HTML comes out whole, as the last children, only if that HTML closed everything it
  // opened: the parser is back in its first state, so what follows parses exactly as it would on its own.
  var PROBE = '<!----><b></b><form></form>';

  function probeIntact(parent) {
    var form = parent.lastChild;
    var b = form && form.previousSibling;
    var mark = b && b.previousSibling;
    return (
      !!mark &&
      form.nodeName === 'FORM' &&
      b.nodeName === 'B' &&
      !b.hasChildNodes() &&
      mark.nodeType === Node.COMMENT_NODE &&
      mark.data === ''
    );
  }

  // Raw HTML as the sanitiser parses it (a whole document, its body forced) closes what it opens: sanitising it on its
  // own gives what sanitising it together with the blocks after it would give.
  function closedForSanitiser(html) {
    return probeIntact(docParser.parseFromString('<remove></remove>' + html + PROBE, 'text/html').body);
  }

  // Sanitised HTML as the preview parses it (into an element): whether it closes what it opens, and whether it starts
  // with text, which would join the text that the blocks before it end with.
  function fragmentShape(html) {
    fragmentHost.innerHTML = html + PROBE;
    return { closed: probeIntact(fragmentHost), textFirst: fragmentHost.firstChild.nodeType === Node.TEXT_NODE };
  }

  // Sanitised HTML of raw blocks by their rendered text, kept for the texts the last rendering used: while the user
  // types elsewhere, the raw blocks cost one lookup each.
  var sanitised = new Map();
  var sanitisedNext = new Map();

  function sanitise(raw) {
    var out = sanitised.get(raw);
    if (out === undefined) {
      var html = DocClean.html(raw);
      var shape = fragmentShape(html);
      out = { html: html, closed: shape.closed && closedForSanitiser(raw), textFirst: shape.textFirst };
    }
    sanitisedNext.set(raw, out);
    return out;
  }

  // What a top-level block's tokens [a, b) hold besides its source lines: the author's raw HTML, markup that depends
  // on the rest of the document or on chance (footnotes, task items), and the ids its headings got.
  function blockFacts(tokens, a, b) {
    var facts = { raw: false, own: true, headingIds: [], key: undefined, html: '', era: -1 };
    var note = function (token) {
      if (needsSanitiser(token)) facts.raw = true;
      if (token.meta === ENGINE_MARKUP || token.type.indexOf('footnote') === 0) facts.own = false;
    };
    for (var i = a; i < b; i++) {
      var token = tokens[i];
      note(token);
      if (token.type === 'inline') token.children.forEach(note);
      if (token.type === 'heading_open') facts.headingIds.push(token.attrGet('id'));
    }
    return facts;
  }

  // What blockFacts found for a top-level block, with its key and HTML below once known (`era` tells which document
  // context that HTML was made in), by the block's first token: a re-parse keeps the tokens of the blocks it did not
  // touch, so those cost one lookup each.
  var blockMemo = new WeakMap();

  // HTML of trusted blocks by what decides it: the block's source lines and its heading ids, as long as the
  // document's link references and footnote labels stay the same, so a keystroke renders only the blocks it changed.
  // A block whose tokens a re-parse kept has its HTML on its facts and is not looked up; blocks no longer shown are
  // let go once they outnumber the shown ones.
  var rendered = new Map();
  var renderedContext = null;
  var renderedEra = 0;
  var RENDERED_SPARE = 64;

  // The rendering as a list of parts, one per top-level block where possible, whose HTML texts joined are the
  // rendering: each part parsed into an element on its own gives exactly the nodes it gives inside the whole, so a
  // caller may rebuild only the parts that changed. A part's key is its HTML without this rendering's task ids.
  // Raw HTML is sanitised block by block; a raw element left open takes the following blocks into its part (the run
  // at least doubling at each try, so a long open element costs a few tries), and raw HTML that starts with text
  // joins the part before it. `edit` is as for `parse`.
  function renderParts(src, edit) {
    var parsed = parse(src, true, edit);
    parsed.rendered = true;
    var tokens = parsed.tokens;
    var env = parsed.env;
    var ends = parsed.ends;
    var starts = [0].concat(ends);
    var facts = ends.map(function (end, k) {
      var known = blockMemo.get(tokens[starts[k]]);
      if (!known) blockMemo.set(tokens[starts[k]], (known = blockFacts(tokens, starts[k], end)));
      return known;
    });
    var context = JSON.stringify([env.references, env.footnotes && Object.keys(env.footnotes.refs || {})]);
    if (context !== renderedContext) {
      rendered = new Map();
      renderedEra++;
    }
    renderedContext = context;
    if (rendered.size > 2 * ends.length + RENDERED_SPARE) {
      var kept = new Map();
      facts.forEach(function (f) {
        if (f.era === renderedEra) kept.set(f.key, f.html);
      });
      rendered = kept;
    }
    // The text as the library reads it (line ends and NUL characters normalised) with its line starts, so a block's
    // source is one slice; with no NUL left in it, the slice alone keys a block without headings.
    var normalised = !parsed.plain;
    var text = normalised ? parsed.src.replace(/\r\n?/g, '\n').replace(/\0/g, '\ufffd') : parsed.src;
    var lineStarts = normalised ? lineStartsOf(text) : parsed.lineStarts;
    var html = function (from, to) {
      return md.renderer.render(tokens.slice(starts[from], ends[to]), md.options, env);
    };
    var trustedHtml = function (k) {
      var map = tokens[starts[k]].map;
      var f = facts[k];
      if (!f.own || !map) return html(k, k);
      if (f.era === renderedEra) return f.html;
      if (f.key === undefined) {
        var source = text.slice(lineStarts[map[0]], lineStarts[map[1]]);
        f.key = f.headingIds.length ? f.headingIds.join(' ') + '\u0000' + source : source;
      }
      var out = rendered.get(f.key);
      if (out === undefined) rendered.set(f.key, (out = html(k, k)));
      f.html = out;
      f.era = renderedEra;
      return out;
    };
    var keyOf = function (html, from, to) {
      return taskIds(tokens, starts[from], ends[to]).reduce(function (key, id) {
        return key.split(id).join('');
      }, html);
    };
    var parts = [];
    // A block of its own has no task ids to leave out of its key.
    var add = function (text, from, to, textFirst, own) {
      var part = { html: text, key: own ? text : keyOf(text, from, to) };
      if (textFirst && parts.length) {
        var before = parts.pop();
        part = { html: before.html + part.html, key: before.key + part.key };
      }
      parts.push(part);
    };
    for (var k = 0; k < ends.length; k++) {
      if (!facts[k].raw) {
        // The library's own markup starts with a tag; a block of comments alone may start with white space.
        var trusted = trustedHtml(k);
        add(trusted, k, k, trusted !== '' && trusted.charAt(0) !== '<', facts[k].own);
        continue;
      }
      var last = k;
      var out = sanitise(html(k, last));
      while (!out.closed && last < ends.length - 1) {
        var next = last + 1;
        while (next < ends.length - 1 && !facts[next].raw) next++;
        last = Math.min(ends.length - 1, Math.max(next, k + 2 * (last - k) + 1));
        out = sanitise(html(k, last));
      }
      add(out.html, k, last, out.textFirst);
      k = last;
    }
    sanitised = sanitisedNext;
    sanitisedNext = new Map();
    return parts;
  }

  function render(src) {
    return renderParts(src).map(function (part) { return part.html; }).join('');
  }

  // Only a block's first token stands at the top level with source lines, but in the footnote list, whose tokens all
  // say level 0; so only blocks without lines of their own are read through.
  function blockAnchors(src) {
    var anchors = [];
    var parsed = parse(src, false);
    var tokens = parsed.tokens;
    var note = function (token) {
      var re = token.type === 'fence' && fenceLang(token) === 'mermaid' ? DIAGRAM_ROOT : ROOT_TAGS[token.type];
      if (!re || token.level !== 0 || !token.map) return;
      // A raw block with no element in it would pair its line with the next block's element.
      if (token.type === 'html_block' && !START_TAG.test(token.content.replace(UNDRAWN_MARKUP, ''))) return;
      anchors.push({ line: token.map[0], re: re });
    };
    parsed.ends.forEach(function (end, k) {
      var start = k ? parsed.ends[k - 1] : 0;
      if (tokens[start].map) note(tokens[start]);
      else tokens.slice(start, end).forEach(note);
    });
    return anchors;
  }

  return {
    md: md,
    render: render,
    renderParts: renderParts,
    blockAnchors: blockAnchors,
    escapeHtml: escapeHtml,
    slugify: slugify,
    enabledPlugins: enabledPlugins,
    version: VERSION,
  };
})();
