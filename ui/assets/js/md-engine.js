// Markdown rendering engine: the one configured markdown-it instance through which every Markdown text becomes HTML.
'use strict';

var MdEngine = (function () {
  if (typeof window.markdownit !== 'function') {
    throw new Error('markdown-it 未加载：请检查 vendor/md/markdown-it.min');
  }
  if (typeof window.DOMPurify !== 'function' || !window.DOMPurify.isSupported) {
    throw new Error('DOMPurify 未加载：请检查 vendor/purify.min');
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
    html_block: /^[A-Z][A-Z0-9-]*$/,
    footnote_block_open: /^[A-Z][A-Z0-9-]*$/,
  };

  var purifier = window.DOMPurify(window);
  var inertParser = document.createElement('template');
  // FORCE_BODY keeps a leading style element of the document where the author put it, in the body.
  var PURIFY_CONFIG = { FORCE_BODY: true };
  // Heading ids are slugs (letters, digits, "_" and "-") that cannot clobber anything, and in-page links need them
  // even when a slug happens to equal a document property such as "title".
  purifier.addHook('uponSanitizeAttribute', function (node, data) {
    if (data.attrName === 'id' && /^H[1-6]$/.test(node.nodeName)) data.forceKeepAttr = true;
  });

  var md = window.markdownit({
    html: true,
    xhtmlOut: false,
    breaks: true,
    langPrefix: 'language-',
    linkify: true,
    typographer: false,
    highlight: highlight,
  });

  var PLUGINS = [
    ['markdownitTaskLists', { enabled: true, label: true, labelAfter: true }],
    ['markdownitFootnote', undefined],
    ['markdownitDeflist', undefined],
    ['markdownItAnchor', { slugify: slugify, level: [1, 2, 3, 4, 5, 6] }],
  ];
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
  var last = null;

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

  var renderFence = md.renderer.rules.fence;
  md.renderer.rules.fence = function (tokens, idx, options, env, self) {
    var out = renderFence(tokens, idx, options, env, self);
    var word = tokens[idx].info.trim().split(/\s+/)[0];
    var at = out.indexOf('<pre');
    if (!word || at === -1) return out;
    at += 4;
    return out.slice(0, at) + ' data-lang="' + escapeHtml(word) + '"' + out.slice(at);
  };

  function parse(src, forRender) {
    var text = toText(src);
    if (last && last.src === text && !(forRender && last.rendered)) return last;
    var env = {};
    last = { src: text, env: env, tokens: md.parse(text, env), rendered: false };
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

  function needsSanitiser(token) {
    return (
      (token.type === 'html_block' || token.type === 'html_inline') &&
      token.meta !== ENGINE_MARKUP &&
      !onlyClosedComments(token.content.trim())
    );
  }

  function startsBlock(token) {
    return token.level === 0 && token.nesting !== -1;
  }

  // Markdown's own links and images pass the library's link check, so only the author's raw HTML can carry script.
  // The token range to sanitise runs from the top-level block of the first such raw HTML to the end of the block of
  // the last one, so an element that one raw block opens and a later one closes stays whole. Null: nothing to do.
  function rawHtmlRange(tokens) {
    var from = -1;
    var to = -1;
    var block = 0;
    for (var i = 0; i < tokens.length; i++) {
      var token = tokens[i];
      if (startsBlock(token)) block = i;
      if (needsSanitiser(token) || (token.type === 'inline' && token.children.some(needsSanitiser))) {
        if (from === -1) from = block;
        to = i;
      }
    }
    if (from === -1) return null;
    do to++; while (to < tokens.length && !startsBlock(tokens[to]));
    return [from, to];
  }

  // Top-level blocks render independently, so the trusted blocks around the range are left as the library wrote them.
  function render(src) {
    var parsed = parse(src, true);
    parsed.rendered = true;
    var tokens = parsed.tokens;
    var range = rawHtmlRange(tokens);
    var part = function (a, b) {
      return md.renderer.render(tokens.slice(a, b), md.options, parsed.env);
    };
    if (!range) return part(0);
    return part(0, range[0]) + purifier.sanitize(part(range[0], range[1]), PURIFY_CONFIG) + part(range[1]);
  }

  function blockAnchors(src) {
    var anchors = [];
    parse(src, false).tokens.forEach(function (token) {
      var re = ROOT_TAGS[token.type];
      if (re && token.level === 0 && token.map) anchors.push({ line: token.map[0], re: re });
    });
    return anchors;
  }

  return {
    md: md,
    render: render,
    blockAnchors: blockAnchors,
    escapeHtml: escapeHtml,
    slugify: slugify,
    enabledPlugins: enabledPlugins,
    version: VERSION,
  };
})();
