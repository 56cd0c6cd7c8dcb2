// HTML view: the page library, the rich-text / source / preview panes, and the scoping of a page's own style sheet.
'use strict';

var HTMLEditor = (function () {
  // ---- State ----
  var docs = [];
  var currentId = null;
  // The record whose content the panes show; it differs from the current one only while an import runs.
  var shownId = null;
  var library = null;
  var markReady = null;
  var ready = new Promise(function (resolve) {
    markReady = resolve;
  });
  var sourceMode = false;
  var previewOn = false;
  // Counts preview requests, so that a request overtaken by a mode change while the paper sheet loads is dropped.
  var previewSeq = 0;
  var rememberedPane = null;
  var contentTimer = null;
  var titleTimer = null;
  var resizeTimer = null;
  var appliedSheet = '';
  var appliedWidth = 0;
  var cachedRange = null;

  // ---- Constants ----
  var STORE_KEY = 'qorn_html_docs_v1';
  var DEFAULT_TITLE = '未命名网页';
  var SCOPE = '#html-editor';
  var REGION_CLASS = 'doc-paper html-edit';
  var MIN_SHEET_WIDTH = 320;
  var CONTENT_DELAY = 300;
  var TITLE_DELAY = 400;
  var RESIZE_DELAY = 160;
  var FONT_BLOCKS = ['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI', 'BLOCKQUOTE', 'TD', 'TH', 'PRE'];
  var HTML_TYPE = 'text/html;charset=utf-8';
  var MD_TYPE = 'text/markdown;charset=utf-8';
  var PAGE_FILE = /\.html?$/i;
  var MD_FILE = /\.(md|markdown|txt)$/i;
  var LINK_ATTRS = ['href', 'xlink:href'];
  var RESOURCE_FILE = /\.(css|png|jpe?g|gif|webp|svg|bmp|avif)$/i;
  var REMOTE_REF = /^(https?:|data:|blob:|#|\/\/)/i;
  var IMPORT_RULE = /@import\s+(?:url\()?['"]?([^'"()\s;]+)['"]?\)?[^;]*;/gi;
  var MISSING_IMAGE_STYLE = 'width:300px!important;max-width:100%!important;height:auto!important;border-radius:8px';
  var MAX_IMAGE_BYTES = 2097152;
  var MAX_PAGE_IMAGE_BYTES = 6291456;
  var MISSING_SHOWN = 10;
  var UNREADABLE = '（无法读取）';
  var TOO_LARGE = '（文件过大，未内联）';
  var PAGE_FULL = '（整页内联已满 6 MiB，未内联）';
  var CSS_URL = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)/gi;
  var OPEN_FILTERS = [
    { name: '网页 / Markdown', extensions: ['html', 'htm', 'md', 'markdown', 'txt'] },
    { name: '样式与图片（与网页同批选中即自动内联）', extensions: ['css', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif'] },
    { name: '全部文件', extensions: ['*'] },
  ];
  var UNQUOTED_URL = /^url\(/i;
  var VERBATIM_AT_RULES = ['@font-face', '@keyframes', '@-webkit-keyframes', '@page', '@charset', '@import', '@namespace'];
  var PX_PER_UNIT = { px: 1, pt: 96 / 72, mm: 96 / 25.4, em: 16, rem: 16 };

  var el = {};
  [
    ['items', 'html-doc-items'], ['newDoc', 'btn-html-new-doc'], ['title', 'html-title'], ['savedTo', 'html-saved-to'],
    ['count', 'html-count'], ['srcBtn', 'btn-html-src'], ['previewBtn', 'btn-html-preview'], ['saveBtn', 'btn-save-html'],
    ['del', 'btn-html-del'], ['toolbar', 'html-toolbar'], ['fontSize', 'html-fontsize'], ['linkBtn', 'btn-html-link'],
    ['editPane', 'html-edit-pane'], ['editor', 'html-editor'], ['srcPane', 'html-src-pane'], ['src', 'html-src'],
    ['frame', 'html-frame'], ['file', 'html-file'], ['importBtn', 'btn-html-import'], ['toMdBtn', 'btn-html-to-md'],
    ['exportMdBtn', 'btn-html-export-md'], ['printBtn', 'btn-html-print'], ['saveAsBtn', 'btn-saveas-html'],
  ].forEach(function (pair) {
    el[pair[0]] = document.getElementById(pair[1]);
  });

  // The scoped sheet of the current page; last in the head so that it wins over the workbench and paper sheets.
  var docStyle = document.createElement('style');
  docStyle.id = 'html-doc-style';
  document.head.appendChild(docStyle);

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

  // Index just past the quoted string or unquoted url(…) that opens at `i`, or -1 when neither does. As CSS reads
  // it, an unquoted url(…) is one token up to its closing parenthesis: quotes and comment marks inside are plain.
  function tokenEnd(text, i) {
    var ch = text[i];
    if (isQuote(ch)) return skipString(text, i);
    if ((ch !== 'u' && ch !== 'U') || !UNQUOTED_URL.test(text.substr(i, 4)) || /[\w-]/.test(text[i - 1] || '')) {
      return -1;
    }
    var j = i + 4;
    while (/\s/.test(text[j] || '')) j++;
    if (isQuote(text[j])) return -1;
    for (; j < text.length; j++) {
      if (text[j] === '\\') j++;
      else if (text[j] === ')') return j + 1;
    }
    return text.length;
  }

  function stripComments(css) {
    var out = '';
    var i = 0;
    while (i < css.length) {
      var end = tokenEnd(css, i);
      if (end >= 0) {
        out += css.slice(i, end);
        i = end;
      } else if (css[i] === '/' && css[i + 1] === '*') {
        var close = css.indexOf('*/', i + 2);
        i = close < 0 ? css.length : close + 2;
      } else if (css.startsWith('<!--', i) || css.startsWith('-->', i)) {
        // Old pages wrap their sheets in HTML comment marks, which CSS reads as nothing.
        out += ' ';
        i += css[i] === '<' ? 4 : 3;
      } else {
        out += css[i++];
      }
    }
    return out;
  }

  // Calls visit(ch, index, depth) for each character outside strings and unquoted url(…); depth counts ( and [
  // nesting.
  // A visit that returns true stops the walk.
  function walk(text, from, visit) {
    var depth = 0;
    var i = from;
    while (i < text.length) {
      var ch = text[i];
      var end = tokenEnd(text, i);
      if (end >= 0) {
        i = end;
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
    return (/^::?/.test(selector) && !/^:(is|where|not|has|matches|-webkit-any|root)(?![\w-])/i.test(selector)) ||
      selector.indexOf('--') === 0 || selector === 'from' || selector === 'to' || /^\d+%/.test(selector);
  }

  // The page's root and body are the scope element itself, whatever their case: "html", "body", ":root",
  // "html body" and "html > body" all stand for it.
  var PAGE_ROOT = /^(?:(?::root|html)(?![\w-])(?:\s*>?\s*body(?![\w-]))?|body(?![\w-]))/i;

  function scopeSelectorList(list, scope) {
    var out = [];
    splitTopLevel(list, ',').forEach(function (piece) {
      var selector = piece.trim();
      if (!selector) return;
      if (staysUnscoped(selector)) {
        out.push(selector);
        return;
      }
      var root = PAGE_ROOT.exec(selector);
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
    var range = widthRange(rest, width);
    if (range !== null) return range;
    // Other features (colour scheme, pointer, resolution) are the browser's to answer, as for the workbench itself.
    if (rest[0] === '(' && typeof window.matchMedia === 'function') return window.matchMedia(rest).matches;
    return rest[0] === '(';
  }

  var LENGTH = /^([\d.]+)\s*(px|pt|mm|em|rem)?$/i;
  var COMPARE = {
    '<': function (a, b) { return a < b - 0.5; },
    '<=': function (a, b) { return a <= b + 0.5; },
    '>': function (a, b) { return a > b + 0.5; },
    '>=': function (a, b) { return a >= b - 0.5; },
    '=': function (a, b) { return Math.abs(a - b) <= 0.5; },
  };

  // Range syntax on the width, "(width <= 600px)" or "(400px < width <= 700px)", against the region's width; null
  // when the condition is no such range.
  function widthRange(condition, width) {
    var m = /^\(([^()]*)\)$/.exec(condition);
    if (!m) return null;
    var parts = m[1].trim().split(/\s*(<=|>=|<|>|=)\s*/);
    if (parts.length !== 3 && parts.length !== 5) return null;
    var values = [];
    for (var i = 0; i < parts.length; i += 2) {
      if (/^width$/i.test(parts[i])) values.push(width);
      else {
        var len = LENGTH.exec(parts[i]);
        if (!len) return null;
        values.push(parseFloat(len[1]) * PX_PER_UNIT[(len[2] || 'px').toLowerCase()]);
      }
    }
    if (parts.filter(function (p) { return /^width$/i.test(p); }).length !== 1) return null;
    for (var k = 1; k < parts.length; k += 2) {
      if (!COMPARE[parts[k]](values[(k - 1) / 2], values[(k + 1) / 2])) return false;
    }
    return true;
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

  // An @import in a scoped sheet would load a sheet that no scope reaches; a page's own imports are in its text
  // already, read at import.
  function withoutImports(statements) {
    return splitTopLevel(statements, ';').filter(function (statement) {
      return !/^\s*@import\b/i.test(statement);
    }).join(';');
  }

  function scopeRules(css, scope, opts) {
    var out = '';
    var pos = 0;
    while (pos < css.length) {
      var open = indexOutsideStrings(css, pos, '{');
      if (open < 0) {
        out += withoutImports(css.slice(pos));
        break;
      }
      var head = css.slice(pos, open).trim();
      if (head[0] === '@') {
        // Statement at-rules (@charset, @layer a, b;) ahead of the block are copied as they are.
        var semi = lastOutsideStrings(head, ';');
        if (semi >= 0) {
          out += withoutImports(head.slice(0, semi + 1));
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

  function isBlank(text) {
    return !text || !String(text).trim();
  }

  // ---- Library ----

  function normalTitle(title) {
    return title || DEFAULT_TITLE;
  }

  function byId(id) {
    for (var i = 0; i < docs.length; i++) {
      if (docs[i].id === id) return docs[i];
    }
    return null;
  }

  function current() {
    return byId(currentId);
  }

  function shown() {
    return byId(shownId);
  }

  // Several records can be made within one millisecond (a large import), so the random part alone is not enough.
  function newId(now) {
    var id;
    do {
      id = 'h' + now + Math.floor(Math.random() * 1000);
    } while (docs.some(function (d) { return d.id === id; }));
    return id;
  }

  function textField(value) {
    return typeof value === 'string' ? value : '';
  }

  // Stored records are untrusted: fields get their types, and a missing or repeated id gets a fresh one.
  function fromStored(list) {
    docs = [];
    list.forEach(function (raw) {
      var updated = typeof raw.updated === 'number' ? raw.updated : Date.now();
      var id = textField(raw.id);
      if (!id || docs.some(function (d) { return d.id === id; })) id = newId(updated);
      docs.push({
        id: id,
        title: textField(raw.title) || DEFAULT_TITLE,
        content: textField(raw.content),
        css: textField(raw.css),
        bodyClass: textField(raw.bodyClass),
        filePath: textField(raw.filePath),
        updated: updated,
      });
    });
  }

  function save() {
    return library.store(docs);
  }

  function clearTimers() {
    clearTimeout(contentTimer);
    clearTimeout(titleTimer);
    contentTimer = null;
    titleTimer = null;
  }

  // Notes the panes' text in the library's journal at once, so a close before the next store loses nothing.
  function noteShown() {
    var doc = shown();
    if (!doc) return null;
    var fields = { content: sourceMode ? el.src.value : el.editor.innerHTML, title: normalTitle(el.title.value) };
    library.note(doc.id, fields);
    return fields;
  }

  // The panes are written into the record they show, never into one made current behind them (an import makes its
  // records current before the closing refresh shows them). A store takes what the pending timers would.
  function storeCurrent() {
    var titlePending = titleTimer !== null;
    clearTimers();
    var doc = shown();
    var fields = noteShown();
    if (doc) {
      doc.content = fields.content;
      doc.title = fields.title;
      doc.updated = Date.now();
    }
    if (titlePending) renderList();
    return save();
  }

  function create(title, content, css, bodyClass) {
    var now = Date.now();
    var doc = {
      id: newId(now),
      title: normalTitle(title),
      content: content || '',
      css: css || '',
      bodyClass: bodyClass || '',
      filePath: '',
      updated: now,
    };
    docs.unshift(doc);
    currentId = doc.id;
    save();
    return doc;
  }

  function remove(id) {
    docs = docs.filter(function (d) { return d.id !== id; });
    if (currentId === id) currentId = docs.length ? docs[0].id : null;
    save();
  }

  // ---- List, labels and count ----

  function renderList() {
    el.items.textContent = '';
    docs.forEach(function (doc) {
      var li = document.createElement('li');
      li.textContent = normalTitle(doc.title);
      li.title = doc.title;
      if (doc.id === currentId) li.className = 'active';
      li.addEventListener('click', function () {
        if (doc.id === currentId) return;
        storeCurrent();
        currentId = doc.id;
        refresh();
      });
      el.items.appendChild(li);
    });
  }

  // `failed` is the reason the last save of the shown page did not reach its file.
  function paintSavedTo(failed) {
    var doc = shown();
    var label = el.savedTo;
    if (!doc) {
      label.textContent = '';
      label.title = '';
      label.classList.remove('bound', 'failed');
      return;
    }
    var binding = FileSaver.bindingLabel(doc.filePath, '网页', failed);
    label.classList.toggle('bound', !!doc.filePath && !failed);
    label.classList.toggle('failed', !!failed);
    label.textContent = binding.text;
    label.title = binding.title;
    el.saveBtn.title = binding.saveTitle;
  }

  function updateCount() {
    var text = el.editor.textContent.trim();
    el.count.textContent = text ? MD.countWords(text) + ' 字' : '';
  }

  // ---- Panes and modes ----

  // Stored pages, pasted source and handed-over documents are shown in the workbench itself, so nothing active
  // (scripts, frames, event attributes) may reach the region. Its style elements and sheet links stay in the content,
  // switched off (the page's scoped sheet carries its style elements).
  function setRegionHtml(html) {
    el.editor.innerHTML = DocClean.html(html);
    DocClean.switchOffSheets(el.editor);
  }

  function showPane(name) {
    el.editPane.classList.toggle('hidden', name !== 'edit');
    el.srcPane.classList.toggle('hidden', name !== 'source');
    el.frame.classList.toggle('hidden', name !== 'preview');
  }

  // The preview frame runs no script that could stop a link, so the addresses of its links are set aside, also
  // inside templates, which become shadow roots there. Its sandbox already refuses form submission.
  function disableLinks(html) {
    var holder = document.createElement('template');
    holder.innerHTML = html;
    setLinksAside(holder.content);
    return holder.innerHTML;
  }

  function setLinksAside(root) {
    root.querySelectorAll('a, area').forEach(function (link) {
      LINK_ATTRS.forEach(function (name) {
        if (!link.hasAttribute(name)) return;
        if (!link.hasAttribute('data-href')) link.setAttribute('data-href', link.getAttribute(name));
        link.removeAttribute(name);
      });
    });
    root.querySelectorAll('template').forEach(function (template) {
      setLinksAside(template.content);
    });
  }

  function wrapsInPaper(doc) {
    return isBlank(doc && doc.css);
  }

  function previewOff() {
    previewSeq++;
    el.frame.srcdoc = '';
    showPane(sourceMode ? 'source' : 'edit');
    el.previewBtn.classList.remove('btn-primary');
    previewOn = false;
  }

  function previewOnNow() {
    storeCurrent();
    var doc = shown();
    var seq = ++previewSeq;
    var wrap = wrapsInPaper(doc);
    var body = disableLinks(sourceMode ? el.src.value : el.editor.innerHTML);
    return (wrap ? PdfExport.loadPaperCss() : Promise.resolve('')).then(function (paperCss) {
      // A mode change while the sheet was loading wins over this older request.
      if (seq !== previewSeq) return;
      el.frame.srcdoc = PdfExport.buildDoc({
        title: normalTitle(el.title.value),
        bodyHtml: body,
        css: doc ? doc.css : '',
        bodyClass: doc ? doc.bodyClass : '',
        wrap: wrap,
        paperCss: paperCss,
      });
      showPane('preview');
      el.previewBtn.classList.add('btn-primary');
      previewOn = true;
    });
  }

  function sourceOn() {
    rememberedPane = previewOn ? 'preview' : 'edit';
    if (previewOn) previewOff();
    el.src.value = el.editor.innerHTML;
    showPane('source');
    el.srcBtn.classList.add('btn-primary');
    sourceMode = true;
    updateCount();
  }

  // Leaving source mode while its preview shows rebuilds that preview from the region, so the screen always
  // matches one of the four states and the preview button's highlight never outlives what it shows.
  function sourceOff() {
    sourceMode = false;
    if (!isBlank(el.src.value)) setRegionHtml(el.src.value);
    el.srcBtn.classList.remove('btn-primary');
    if (rememberedPane === 'preview' || previewOn) {
      previewOnNow().catch(function () {
        // The preview then simply does not show; the region holds the edited source either way.
        previewOff();
      });
    } else {
      showPane('edit');
    }
    rememberedPane = null;
    updateCount();
  }

  function refresh() {
    shownId = currentId;
    renderList();
    paintSavedTo();
    if (previewOn) previewOff();
    var doc = current();
    applySheet(doc ? doc.css : '');
    applyBodyClass(doc ? doc.bodyClass : '');
    if (!doc) {
      el.title.value = '';
      el.editor.innerHTML = '';
      el.src.value = '';
      el.count.textContent = '';
      showPane('edit');
      return;
    }
    el.title.value = doc.title;
    setRegionHtml(doc.content);
    el.src.value = doc.content;
    updateCount();
    showPane(sourceMode ? 'source' : 'edit');
  }

  // ---- Style of the current page in the region ----

  function applySheet(css) {
    if (isBlank(css)) {
      docStyle.textContent = '';
      appliedSheet = '';
      return;
    }
    appliedSheet = css;
    appliedWidth = Math.max(MIN_SHEET_WIDTH, Math.round(el.editor.clientWidth));
    docStyle.textContent = scopeCss(css, SCOPE, { mediaWidth: appliedWidth, printHit: false });
  }

  function applyBodyClass(bodyClass) {
    var extra = (bodyClass || '').trim();
    el.editor.className = REGION_CLASS + (extra ? ' ' + extra : '');
  }

  // The region's width changes with window resizes and when it becomes visible again (view switch, leaving
  // source or preview mode); its media queries follow it 160 ms after the last change.
  function onRegionResize() {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () {
      var width = Math.max(MIN_SHEET_WIDTH, Math.round(el.editor.clientWidth));
      if (!shown() || previewOn || sourceMode || !appliedSheet || width === appliedWidth) return;
      applySheet(appliedSheet);
    }, RESIZE_DELAY);
  }

  // ---- Editing ----

  function scheduleContentStore() {
    noteShown();
    clearTimeout(contentTimer);
    contentTimer = setTimeout(storeCurrent, CONTENT_DELAY);
  }

  function scheduleTitleStore() {
    noteShown();
    clearTimeout(titleTimer);
    titleTimer = setTimeout(storeCurrent, TITLE_DELAY);
  }

  function runCommand(command, arg) {
    document.execCommand('styleWithCSS', false, false);
    document.execCommand(command, false, arg);
  }

  function onToolbarClick(e) {
    var button = e.target.closest('button');
    if (!button || !el.toolbar.contains(button) || button === el.linkBtn) return;
    el.editor.focus();
    if (button.dataset.cmd) runCommand(button.dataset.cmd, button.dataset.arg);
    else if (button.dataset.block) runCommand('formatBlock', button.dataset.block);
    storeCurrent();
    updateCount();
  }

  // The font-size list takes the focus away, so the region's last selection is kept for it.
  function cacheRange() {
    var sel = window.getSelection();
    if (sel.rangeCount && el.editor.contains(sel.anchorNode)) cachedRange = sel.getRangeAt(0).cloneRange();
  }

  function blockAt(node) {
    for (var n = node; n && n !== el.editor; n = n.parentNode) {
      if (n.nodeType === 1 && FONT_BLOCKS.indexOf(n.nodeName) >= 0) return n;
    }
    return null;
  }

  function onFontSize() {
    var px = el.fontSize.value;
    if (!px) return;
    el.editor.focus();
    var sel = window.getSelection();
    if (cachedRange) {
      try {
        sel.removeAllRanges();
        sel.addRange(cachedRange);
      } catch (err) {
        // A range whose nodes left the region cannot be restored; the current selection is used.
      }
    }
    if (sel.rangeCount && el.editor.contains(sel.anchorNode)) {
      var range = sel.getRangeAt(0);
      if (range.collapsed) {
        var block = blockAt(range.startContainer);
        if (block) block.style.fontSize = px + 'px';
      } else {
        var span = document.createElement('span');
        span.style.fontSize = px + 'px';
        try {
          range.surroundContents(span);
        } catch (err) {
          // The range crosses element boundaries: its contents move into the span instead.
          span.appendChild(range.extractContents());
          range.insertNode(span);
        }
        var end = document.createRange();
        end.selectNodeContents(span);
        end.collapse(false);
        sel.removeAllRanges();
        sel.addRange(end);
      }
    }
    cachedRange = null;
    el.fontSize.value = '';
    storeCurrent();
    updateCount();
  }

  function onLink() {
    UI.prompt('链接地址：', 'https://').then(function (url) {
      if (!url) return;
      el.editor.focus();
      runCommand('createLink', url);
      storeCurrent();
    });
  }

  function newDoc() {
    storeCurrent();
    create('', '', '', '');
    refresh();
    el.title.focus();
  }

  // Deletes the page the panes show and the question names, even when an import made another one current.
  function deleteDoc() {
    var doc = shown();
    if (!doc) return Promise.resolve();
    var message = '确定删除「' + normalTitle(el.title.value) + '」？此操作不可恢复。';
    return UI.confirm(message, { danger: true, okText: '删除' }).then(function (ok) {
      if (!ok || byId(doc.id) !== doc) return;
      clearTimers();
      remove(doc.id);
      refresh();
      toast('已删除');
    });
  }

  function loadDoc(title, html, css) {
    ready.then(function () {
      storeCurrent();
      create(title, html, css, '');
      sourceMode = false;
      el.srcBtn.classList.remove('btn-primary');
      rememberedPane = null;
      refresh();
    });
  }

  function toast(message) {
    MD.toast(message);
  }

  // ---- Start ----

  function bindInputs() {
    el.editor.addEventListener('input', function () {
      updateCount();
      scheduleContentStore();
    });
    el.src.addEventListener('input', scheduleContentStore);
    el.title.addEventListener('input', scheduleTitleStore);
    DocClean.holdLinks(el.editor);
    ['keyup', 'mouseup', 'blur'].forEach(function (type) {
      el.editor.addEventListener(type, cacheRange);
    });
    new ResizeObserver(onRegionResize).observe(el.editor);
    el.toolbar.addEventListener('click', onToolbarClick);
    el.fontSize.addEventListener('change', onFontSize);
    el.linkBtn.addEventListener('click', onLink);
    el.srcBtn.addEventListener('click', function () {
      if (sourceMode) sourceOff();
      else sourceOn();
    });
    el.previewBtn.addEventListener('click', function () {
      if (previewOn) previewOff();
      else previewOnNow();
    });
    el.newDoc.addEventListener('click', newDoc);
    el.del.addEventListener('click', deleteDoc);
    el.importBtn.addEventListener('click', openHtml);
    el.file.addEventListener('change', onFileChosen);
    el.saveBtn.addEventListener('click', function () {
      saveHtml(false);
    });
    el.saveAsBtn.addEventListener('click', function () {
      saveHtml(true);
    });
    el.toMdBtn.addEventListener('click', toMarkdownView);
    el.exportMdBtn.addEventListener('click', exportMarkdown);
    el.printBtn.addEventListener('click', exportPdf);
    // A page closed within an autosave pause keeps its last edits.
    window.addEventListener('pagehide', function () {
      if (contentTimer || titleTimer) storeCurrent();
    });
  }

  function init() {
    library = FileSaver.library(STORE_KEY);
    return library.load().then(function (list) {
      fromStored(list);
      currentId = docs.length ? docs[0].id : null;
      if (!docs.length) create(DEFAULT_TITLE, '', '', '');
      refresh();
      bindInputs();
      markReady();
    });
  }

  // ---- Import ----

  // Resolves with the data URL, or empty text when the file cannot be read.
  function readDataUrl(file) {
    return new Promise(function (resolve) {
      var reader = new FileReader();
      reader.onload = function () {
        resolve(typeof reader.result === 'string' ? reader.result : '');
      };
      reader.onerror = function () {
        resolve('');
      };
      reader.readAsDataURL(file);
    });
  }

  function lookUp(ref, assets) {
    if (!ref || REMOTE_REF.test(ref)) return null;
    var name = ref.split(/[?#]/)[0];
    try {
      name = decodeURIComponent(name);
    } catch (err) {
      // Malformed escapes (a file name with a literal per-cent sign) are looked up as written.
    }
    name = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1).toLowerCase();
    return assets.get(name) || null;
  }

  function placeholderSrc(ref) {
    var label = ref.slice(0, 90).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="110" viewBox="0 0 300 110">' +
      '<rect x="1" y="1" width="298" height="108" rx="10" fill="#F5F7FB" stroke="#C9D2E0" stroke-dasharray="6 5"/>' +
      '<text x="150" y="46" text-anchor="middle" font-family="PingFang SC,sans-serif" font-size="14" fill="#8A94A6">' +
      '图片未能载入</text>' +
      '<text x="150" y="69" text-anchor="middle" font-family="Menlo,monospace" font-size="10" fill="#AEB6C2">' +
      label + '</text></svg>';
    return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  }

  function markMissingImage(img, ref) {
    img.setAttribute('data-qorn-missing', ref);
    img.setAttribute('title', ref);
    img.setAttribute('style', MISSING_IMAGE_STYLE);
    img.setAttribute('src', placeholderSrc(ref));
  }

  // Runs `step` for each item, one after another.
  function eachInTurn(items, step) {
    return items.reduce(function (chain, item) {
      return chain.then(function () {
        return step(item);
      });
    }, Promise.resolve());
  }

  function inlineLinks(doc, assets, miss) {
    var links = Array.prototype.filter.call(doc.querySelectorAll('link[href]'), function (link) {
      return (link.getAttribute('rel') || '').toLowerCase().split(/\s+/).indexOf('stylesheet') >= 0;
    });
    return eachInTurn(links, function (link) {
      var href = link.getAttribute('href');
      var file = lookUp(href, assets);
      if (!file) return miss(href);
      return FileSaver.readText(file).then(function (text) {
        var style = doc.createElement('style');
        // A sheet meant for print or for some widths applies only there.
        var media = trimWs(link.getAttribute('media') || '');
        style.textContent = media && !/^all$/i.test(media) ? '@media ' + media + ' {\n' + text + '\n}' : text;
        link.replaceWith(style);
      }, function () {
        miss(href + UNREADABLE);
      });
    });
  }

  // Imported sheets are followed one level; their statements stay in the style text.
  function inlineImports(doc, assets, miss) {
    var styles = Array.prototype.map.call(doc.querySelectorAll('style'), function (s) { return s.textContent; });
    var refs = [];
    styles.join('\n').replace(IMPORT_RULE, function (all, ref) {
      refs.push(ref);
      return all;
    });
    var text = '';
    return eachInTurn(refs, function (ref) {
      var file = lookUp(ref, assets);
      if (!file) return miss(ref);
      return FileSaver.readText(file).then(function (css) {
        text += '\n' + css;
      }, function () {
        miss(ref + UNREADABLE);
      });
    }).then(function () {
      return text;
    });
  }

  // One budget for a page: each local file is inlined once, within 2 MiB a file and 6 MiB a page, and every
  // reference that is not is reported with its reason. Resolves to the data URL, 'missing', or null (left as it is).
  function makeInliner(assets, miss) {
    var total = 0;
    var done = new Map();
    return function (ref) {
      ref = trimWs(ref || '');
      if (!ref || REMOTE_REF.test(ref)) return Promise.resolve(null);
      var file = lookUp(ref, assets);
      if (!file) {
        miss(ref);
        return Promise.resolve('missing');
      }
      if (done.has(file)) return done.get(file);
      var refused = file.size > MAX_IMAGE_BYTES ? TOO_LARGE : total + file.size > MAX_PAGE_IMAGE_BYTES ? PAGE_FULL : '';
      if (refused) {
        miss(ref + refused);
        return Promise.resolve(null);
      }
      total += file.size;
      var reading = readDataUrl(file).then(function (url) {
        if (!url) miss(ref + UNREADABLE);
        return url || null;
      });
      done.set(file, reading);
      return reading;
    };
  }

  function trimWs(s) {
    return s.replace(/^[ \t\n\r\f]+|[ \t\n\r\f]+$/g, '');
  }

  // The candidates of a srcset: an address, then its descriptor, separated by commas (an address may hold commas).
  function srcsetCandidates(value) {
    var out = [];
    var re = /[ \t\n\r\f,]*([^ \t\n\r\f]+)([^,]*)/g;
    var m;
    while ((m = re.exec(value)) && m[0]) {
      var url = m[1].replace(/,+$/, '');
      out.push({ url: url, descriptor: m[1] === url ? trimWs(m[2]) : '' });
    }
    return out;
  }

  function inlineSrcset(node, inline) {
    var candidates = srcsetCandidates(node.getAttribute('srcset'));
    return eachInTurn(candidates, function (c) {
      return inline(c.url).then(function (url) {
        if (url && url !== 'missing') c.url = url;
      });
    }).then(function () {
      node.setAttribute('srcset', candidates.map(function (c) { return c.url + (c.descriptor ? ' ' + c.descriptor : ''); }).join(', '));
    });
  }

  // Addresses in a style text; those of @import statements stay, as the imported sheet is already in the text.
  function inlineCssUrls(text, inline) {
    var refs = [];
    var outsideImports = String(text).replace(IMPORT_RULE, '');
    outsideImports.replace(CSS_URL, function (all, dq, sq, bare) {
      refs.push(dq != null ? dq : sq != null ? sq : bare);
      return all;
    });
    var urls = new Map();
    return eachInTurn(refs, function (ref) {
      return inline(ref).then(function (url) {
        if (url && url !== 'missing') urls.set(ref, url);
      });
    }).then(function () {
      if (!urls.size) return text;
      var pieces = [];
      var last = 0;
      String(text).replace(IMPORT_RULE, function (all, ref, at) {
        pieces.push({ css: text.slice(last, at), rewrite: true }, { css: all, rewrite: false });
        last = at + all.length;
        return all;
      });
      pieces.push({ css: text.slice(last), rewrite: true });
      return pieces.map(function (p) {
        if (!p.rewrite) return p.css;
        return p.css.replace(CSS_URL, function (all, dq, sq, bare) {
          var url = urls.get(dq != null ? dq : sq != null ? sq : bare);
          return url ? 'url("' + url + '")' : all;
        });
      }).join('');
    });
  }

  // Images (src, every srcset candidate, posters) and the url() references of sheets and style attributes.
  function inlineResources(doc, importText, assets, miss) {
    var inline = makeInliner(assets, miss);
    var nodes = Array.prototype.slice.call(doc.querySelectorAll('img[src], source[src], video[src], audio[src], ' +
      'img[srcset], source[srcset], video[poster], [style]'));
    var sheets = Array.prototype.slice.call(doc.querySelectorAll('style'));
    return eachInTurn(nodes, function (node) {
      return eachInTurn(['src', 'poster'].filter(function (a) { return node.hasAttribute(a); }), function (attr) {
        var ref = node.getAttribute(attr);
        return inline(ref).then(function (url) {
          if (url === 'missing') {
            if (node.nodeName === 'IMG' && attr === 'src') markMissingImage(node, trimWs(ref));
          } else if (url) {
            node.setAttribute(attr, url);
          }
        });
      }).then(function () {
        if (node.hasAttribute('srcset')) return inlineSrcset(node, inline);
      }).then(function () {
        if (!/url\(/i.test(node.getAttribute('style') || '')) return;
        return inlineCssUrls(node.getAttribute('style'), inline).then(function (text) { node.setAttribute('style', text); });
      });
    }).then(function () {
      return eachInTurn(sheets, function (sheet) {
        return inlineCssUrls(sheet.textContent, inline).then(function (text) { sheet.textContent = text; });
      });
    }).then(function () {
      return inlineCssUrls(importText, inline);
    });
  }

  // Parses the page inertly and moves its style sheets and images into it: { html, css, bodyClass, missing }.
  function inlinePage(html, assets) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var missing = [];
    function miss(ref) {
      if (missing.indexOf(ref) < 0) missing.push(ref);
    }
    var importText = '';
    return inlineLinks(doc, assets, miss).then(function () {
      return inlineImports(doc, assets, miss);
    }).then(function (text) {
      return inlineResources(doc, text, assets, miss);
    }).then(function (text) {
      importText = text;
      var styles = Array.prototype.map.call(doc.querySelectorAll('style'), function (s) { return s.textContent; });
      return {
        // An imported page only has to be seen: nothing in it may run wherever its body is rendered again.
        html: DocClean.html(doc.body.innerHTML),
        css: importText + '\n' + styles.join('\n'),
        bodyClass: doc.body.getAttribute('class') || '',
        missing: missing,
      };
    });
  }

  function baseTitle(name, ending) {
    return name.replace(ending, '');
  }

  function missingMessage(missing) {
    var text = '以下外部资源没有找到（对应位置会显示占位框）：\n\n' + missing.slice(0, MISSING_SHOWN).join('\n');
    if (missing.length > MISSING_SHOWN) text += '\n…另有 ' + (missing.length - MISSING_SHOWN) + ' 项';
    return text + '\n\n两个办法任选：\n· 选中 .html 时把同目录的 .css 和图片一起多选；\n' +
      '· 或直接把整个文件夹拖进窗口，资源会自动按文件名配对内联。';
  }

  // Before start-up nothing is imported; while the library still loads, the import waits for it.
  // `unread` lists files of the same open that could not be read before they got here ({ name }).
  function importFiles(list, unread) {
    if (!library) return Promise.resolve();
    var files = Array.prototype.slice.call(list || []);
    var failed = Array.prototype.slice.call(unread || []);
    return ready.then(function () {
      return importBatch(files, failed);
    });
  }

  function importBatch(files, unreadable) {
    if (!files.length) return Promise.resolve();
    var assets = new Map();
    files.forEach(function (f) { assets.set(f.name.toLowerCase(), f); });
    var pages = files.filter(function (f) { return PAGE_FILE.test(f.name); });
    var texts = files.filter(function (f) { return MD_FILE.test(f.name); });
    if (!pages.length && !texts.length) {
      var onlyResources = files.every(function (f) { return RESOURCE_FILE.test(f.name); });
      var notes = [onlyResources
        ? '这批文件里只有样式和图片，没有 .html 网页文件。\n请把网页文件和它同目录的资源一起选中，或直接把整个文件夹拖进窗口。'
        : '这批文件里没有可打开的 .html / .md 文件。'];
      if (unreadable.length) notes.push(FileSaver.unreadMessage(unreadable));
      return eachInTurn(notes, UI.alert).then(function () {});
    }
    // The shown page keeps its edits; the new records become current but are shown only by the closing refresh.
    storeCurrent();
    var made = 0;
    var styled = false;
    var bound = false;
    var missing = [];
    return eachInTurn(pages, function (file) {
      return FileSaver.readText(file).then(function (html) {
        return inlinePage(html, assets);
      }).then(function (result) {
        var doc = create(baseTitle(file.name, PAGE_FILE), result.html, result.css, result.bodyClass);
        made++;
        if (file.diskPath) {
          doc.filePath = file.diskPath;
          bound = true;
        }
        if (!isBlank(result.css)) styled = true;
        result.missing.forEach(function (ref) {
          if (missing.indexOf(ref) < 0) missing.push(ref);
        });
      }, function () {
        unreadable.push({ name: file.name });
      });
    }).then(function () {
      // A Markdown file stays unbound: 保存 writes a page, never over the Markdown file.
      return eachInTurn(texts, function (file) {
        return FileSaver.readText(file).then(function (text) {
          create(baseTitle(file.name, MD_FILE), MD.render(text), '', '');
          made++;
        }, function () {
          unreadable.push({ name: file.name });
        });
      });
    }).then(function () {
      // Typing in the shown page while the files were read goes into that page before the new one is shown.
      storeCurrent();
      save();
      refresh();
      if (made) {
        toast('已导入 ' + made + ' 份文档' + (styled ? '（含外部样式）' : '') + (bound ? '，已关联源文件' : ''));
      }
      if (styled) previewOnNow();
      var messages = [];
      if (missing.length) messages.push(missingMessage(missing));
      if (unreadable.length) messages.push(FileSaver.unreadMessage(unreadable));
      return eachInTurn(messages, UI.alert);
    }).then(function () {});
  }

  // ---- File operations ----

  function openHtml() {
    if (!FileSaver.isDesktop()) {
      el.file.click();
      return Promise.resolve();
    }
    return FileSaver.openFiles({ multiple: true, filters: OPEN_FILTERS }).then(function (result) {
      if (result.cancelled) return;
      if (result.error) return UI.alert('打开失败：' + result.error).then(function () {});
      return importFiles(result.files, result.failed).then(function () {
        if (!result.renamed.length) return;
        return UI.alert(FileSaver.renamedMessage(result.renamed, true)).then(function () {});
      });
    });
  }

  function onFileChosen() {
    var chosen = Array.prototype.slice.call(el.file.files || []);
    el.file.value = '';
    return importFiles(chosen);
  }

  function saveName() {
    return el.title.value || '网页';
  }

  function saveHtml(asNew) {
    var doc = shown();
    if (!doc) return Promise.resolve();
    storeCurrent();
    var fileName = saveName() + '.html';
    var content = PdfExport.buildDoc({
      title: saveName(), bodyHtml: doc.content, css: doc.css, bodyClass: doc.bodyClass, flat: false,
    });
    var overwrite = !asNew && !!doc.filePath;
    var saving = overwrite
      ? FileSaver.save({ path: doc.filePath, content: content, mime: HTML_TYPE })
      : FileSaver.saveAs({ defaultName: fileName, content: content, mime: HTML_TYPE });
    return saving.then(function (result) {
      // 保存 of a file changed on disk may have gone elsewhere at the user's choice: the page follows it.
      var moved = result.ok && !!result.path && result.path !== doc.filePath;
      if (moved) {
        doc.filePath = result.path;
        save();
      }
      if (shown() === doc) paintSavedTo(overwrite && result.fellBack ? result.error : '');
      FileSaver.reportSave(result, overwrite ? FileSaver.baseName(doc.filePath) : fileName, overwrite && !moved, toast);
    });
  }

  // Resolves { mode, markdown } for the shown page, or null when there is none or the choice is cancelled.
  function convertCurrent() {
    var doc = shown();
    if (!doc) return Promise.resolve(null);
    storeCurrent();
    return chooseMdMode(doc.content, doc.css).then(function (mode) {
      if (!mode) return null;
      return { mode: mode, markdown: htmlToMd(doc.content, { layoutMode: mode, css: doc.css }) };
    });
  }

  function toMarkdownView() {
    return convertCurrent().then(function (done) {
      if (!done) return;
      App.toMdEditor(el.title.value || '来自 HTML', done.markdown);
      toast(done.mode === 'keep' ? '已转到 Markdown 编辑器（并排版面已保留）' : '已转到 Markdown 编辑器');
    });
  }

  function exportMarkdown() {
    var name = saveName() + '.md';
    return convertCurrent().then(function (done) {
      if (!done) return;
      FileSaver.download(name, done.markdown, MD_TYPE);
      toast(done.mode === 'keep' ? '已导出 .md（并排版面已保留）' : '已导出 .md');
    });
  }

  function exportPdf() {
    var doc = shown();
    if (!doc) return;
    storeCurrent();
    ExportDialog.open({
      title: saveName(), bodyHtml: doc.content, css: doc.css, bodyClass: doc.bodyClass, wrap: wrapsInPaper(doc),
    });
  }

  // ---- HTML to Markdown ----
  // Standard and keep-layout conversion of a page to Markdown, and the dialog that chooses between them.
  var mdConvert = (function () {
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
    var WS = /[ \t\n\r\f]+/g;
    var KEEP_LIMIT = 61440;
    var KEEP_BUDGET = 24;
    var KEPT_PROPS = ('display flex flex-direction flex-wrap flex-flow flex-grow flex-shrink flex-basis gap row-gap ' +
      'column-gap grid-template-columns grid-template-rows grid-auto-flow grid-column grid-row align-items ' +
      'align-self justify-content justify-self place-items padding padding-top padding-right padding-bottom ' +
      'padding-left margin margin-top margin-right margin-bottom margin-left border border-top border-right ' +
      'border-bottom border-left border-radius background background-color text-align color font-size ' +
      'font-weight line-height width min-width max-width height min-height max-height box-sizing ' +
      'vertical-align white-space opacity letter-spacing').split(' ');
    var KEPT_SET = KEPT_PROPS.reduce(function (set, p) { set[p] = 1; return set; }, Object.create(null));
    var CHROME = /(^|[-_])(topbar|navbar|nav|header|footer|menu|sidebar|sidenav|breadcrumb|toc|pager|pagination|masthead)($|[-_])/i;
    var STRIPPED = 'script,style,noscript,iframe,object,embed,link,meta,base';

    // State of the one conversion in progress; every conversion sets it afresh.
    var st = null;

    // `keep` holds the sheet's tables in the keep-layout mode and is null in the standard one.
    function newState(keep) {
      return { lines: [], fences: [], level: 2, budget: KEEP_BUDGET, keep: keep };
    }

    function collapse(s) { return String(s).replace(WS, ' '); }
    function flat(s) { return trimWs(collapse(s)); }
    function isPunct(ch) { return PUNCT.test(ch); }
    function isWordChar(ch) { return /[\p{L}\p{N}]/u.test(ch); }
    function isSpace(ch) { return /[ \t\n\r\f]/.test(ch); }
    function parse(html) {
      var doc = new DOMParser().parseFromString(String(html == null ? '' : html), 'text/html');
      mergeRuns(doc);
      return doc;
    }
    function classes(el) { return (el.getAttribute('class') || '').trim().split(/\s+/).filter(Boolean); }
    function firstClass(el) { return classes(el)[0] || ''; }
    function startBlock() { if (st.lines.length && st.lines[st.lines.length - 1] !== '') st.lines.push(''); }

    // Literal text is written as it reads, except where the engine would take a character for markup.
    function escapeText(s) {
      if (!/[`\\*_~<&\]]/.test(s)) return s;
      var out = '';
      for (var i = 0; i < s.length; i++) {
        var c = s[i], prev = i ? s[i - 1] : '', next = i + 1 < s.length ? s[i + 1] : '';
        var esc = false;
        if (c === '`') esc = true;
        else if (c === '\\') esc = /[!-/:-@[-`{-~]/.test(next);
        else if (c === '*') esc = !(isSpace(prev) && isSpace(next));
        else if (c === '_') esc = !(isWordChar(prev) && isWordChar(next)) && !(prev === ' ' && next === ' ');
        else if (c === '~') esc = prev === '~' || next === '~';
        else if (c === '<') esc = /[A-Za-z/!?]/.test(next);
        else if (c === '&') esc = /^&#?[A-Za-z0-9]+;/.test(s.slice(i, i + 34));
        else if (c === ']') esc = next === '(';
        out += esc ? '\\' + c : c;
      }
      return out;
    }

    // A line that begins like a block marker would turn a sentence into a heading, quote or list.
    function escapeLineStarts(text) {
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

    function inlineNodes(nodes) {
      var out = '';
      for (var i = 0; i < nodes.length; i++) out += inlineNode(nodes[i]);
      return out;
    }

    function inline(node) { return inlineNodes(node.childNodes); }

    var FLOW_ENDS = BLOCK_SET_DIV + ',li,td,th,dt,dd,br,body';

    // The character just before or after an element in the text as it flows, across the edges of wrapping inline
    // elements but not out of the block; white space and the block's edge read as ''.
    function neighbourText(node, dir) {
      var block = node.parentElement ? node.parentElement.closest(FLOW_ENDS) : null;
      if (!block) return '';
      var walker = node.ownerDocument.createTreeWalker(block, NodeFilter.SHOW_ALL);
      var last = node;
      while (last.lastChild) last = last.lastChild;
      walker.currentNode = dir < 0 ? node : last;
      for (var n = dir < 0 ? walker.previousNode() : walker.nextNode(); n; n = dir < 0 ? walker.previousNode() : walker.nextNode()) {
        if (n.nodeType === 1 && n.matches(FLOW_ENDS)) return '';
        if (n.nodeType !== 3 || !n.nodeValue) continue;
        // Walking back reaches the text of a nested block before the block itself.
        if (n.parentElement.closest(FLOW_ENDS) !== block) return '';
        var ch = dir < 0 ? n.nodeValue[n.nodeValue.length - 1] : n.nodeValue[0];
        return isSpace(ch) ? '' : ch;
      }
      return '';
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

    function inlineNode(node) {
      if (node.nodeType === 3) return escapeText(collapse(node.nodeValue));
      if (node.nodeType !== 1) return '';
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
      var kids = node.childNodes;
      for (var i = 0; i < kids.length; i++) i = blockNode(kids, i);
    }

    // Converts kids[i] and returns the index of the last child it consumed.
    function blockNode(kids, i) {
      var node = kids[i];
      if (node.nodeType === 3 || (node.nodeType === 1 && INLINE_MARKED[node.tagName])) return inlineRun(kids, i);
      if (node.nodeType !== 1 || SKIPPED[node.tagName]) return i;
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
      else return container(kids, i);
      return i;
    }

    // Runs of spaces and tabs become one space, and none is left at the edges of a line.
    function tidy(text) {
      return trimWs(text.replace(/[ \t]+/g, ' ').replace(/ ?\n ?/g, '\n'));
    }

    function paragraph(text) {
      var line = tidy(text);
      // Word processors hold empty lines open with a no-break space.
      if (line.replace(/\u00a0/g, '').trim()) st.lines.push(escapeLineStarts(line), '');
    }

    // Text standing among blocks is a line of its own; with a marked element in it, a paragraph.
    function inlineRun(kids, i) {
      var end = i, hasMark = false;
      while (end < kids.length && (kids[end].nodeType === 3 || kids[end].nodeType === 8 ||
        (kids[end].nodeType === 1 && INLINE_MARKED[kids[end].tagName]))) {
        if (kids[end].nodeType === 1) hasMark = true;
        end++;
      }
      var nodes = Array.prototype.slice.call(kids, i, end);
      if (hasMark) paragraph(inlineNodes(nodes));
      else {
        var text = flat(nodes.map(function (n) { return n.nodeType === 3 ? n.nodeValue : ''; }).join(''));
        if (text) st.lines.push(escapeLineStarts(escapeText(text)));
      }
      return end - 1;
    }

    function headingText(el) {
      var text = tidy(inline(el)).split('\n').filter(Boolean).join('\n');
      var first = Array.prototype.find.call(el.childNodes, function (n) {
        return n.nodeType === 1 || (n.nodeType === 3 && trimWs(n.nodeValue));
      });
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
      li.childNodes.forEach(function (n) {
        if (n.nodeType !== 1 || !ITEM_BLOCKS[n.tagName]) {
          // A space keeps the words of neighbouring blocks apart.
          text += n.nodeType === 1 && n.matches(BLOCK_SET_DIV) ? ' ' + inline(n) + ' ' : inlineNode(n);
          return;
        }
        if (first || trimWs(text)) flush();
        if (n.tagName === 'UL' || n.tagName === 'OL') list(n, inner, n.tagName === 'OL');
        else {
          var block = isolated(function () { blockNode([n], 0); });
          if (block) verbatim(block.replace(/^(?=.)/gm, inner));
        }
      });
      if (first || trimWs(text)) flush();
    }

    // Editors put nested lists and stray text straight into a list; they belong to the item before them.
    function adoptStrays(el) {
      var item = null, inRun = false;
      Array.prototype.slice.call(el.childNodes).forEach(function (n) {
        var isList = n.nodeType === 1 && (n.tagName === 'UL' || n.tagName === 'OL');
        if (n.nodeType === 1 && n.tagName === 'LI') item = n;
        else if (n.nodeType === 3 && !trimWs(n.nodeValue)) return;
        else if (n.nodeType === 1 || n.nodeType === 3) {
          if (!item) item = el.insertBefore(el.ownerDocument.createElement('li'), n);
          // A run of loose text shows on a line of its own below the item's words.
          else if (!isList && !inRun) item.appendChild(el.ownerDocument.createElement('br'));
          item.appendChild(n);
        }
        inRun = item !== null && n.parentNode === item && !isList;
      });
    }

    function list(el, indent, numbered) {
      adoptStrays(el);
      var start = /^\d{1,9}$/.test(trimWs(el.getAttribute('start') || '')) ? parseInt(el.getAttribute('start'), 10) : 1;
      var counter = numbered ? start : 1;
      Array.prototype.forEach.call(el.children, function (li) {
        listItem(li, indent, numbered ? counter + '. ' : '- ');
        counter++;
      });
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
      node.childNodes.forEach(function (kid) { out += codeText(kid); });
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
    var CELL_PARAGRAPHS = 'p,div,section,article,figure,figcaption';

    function cells(tr) {
      return Array.prototype.filter.call(tr.children, function (c) { return c.tagName === 'TH' || c.tagName === 'TD'; });
    }

    function cellText(cell) {
      var parts = [], text = '';
      cell.childNodes.forEach(function (n) {
        if (n.nodeType === 1 && n.matches(CELL_PARAGRAPHS)) {
          parts.push(text, cellText(n));
          text = '';
        } else {
          text += inlineNode(n);
        }
      });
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
      var all = Array.prototype.slice.call(el.rows);
      var spanned = all.some(function (tr) {
        return cells(tr).some(function (c) { return span(c, 'colspan') > 1 || span(c, 'rowspan') > 1 || c.querySelector(CELL_BLOCKS); });
      });
      if (spanned) return htmlTable(el);
      var rows = all.map(function (tr) {
        var row = cells(tr);
        return {
          cells: row.map(cellText),
          aligns: row.map(alignOf),
          head: tr.parentElement.tagName === 'THEAD' || row.some(function (c) { return c.tagName === 'TH'; }),
        };
      });
      var width = rows.reduce(function (w, r) { return Math.max(w, r.cells.length); }, 0);
      if (!width) return;
      // A first row set wholly in bold, as word processors write a header, is the header.
      var header = rows[0].head || cells(all[0]).every(function (c) {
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

    function container(kids, i) {
      var el = kids[i];
      if (st.keep && st.budget > 0 && worthKeeping(el, st.keep)) {
        var kept = keptHtml(el, st.keep);
        if (kept.length <= KEEP_LIMIT) {
          startBlock();
          st.lines.push(kept, '');
          st.budget--;
          return i;
        }
      }
      // An image and its caption are two paragraphs.
      if (el.tagName === 'FIGURE') {
        blockChildren(el);
        return i;
      }
      if (cardHead(el)) return i;
      var last = cardGroup(kids, i);
      if (last > i) return last;
      if (!el.querySelector(BLOCK_SET_DIV)) paragraph(isUnitRow(el) ? rowText(el) : inline(el));
      else blockChildren(el);
      return i;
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

    function cardGroup(kids, i) {
      var first = kids[i];
      if (!cardLike(first)) return i;
      var cls = firstClass(first);
      var form = cls ? '' : shape(first);
      if (!cls && cardLines(first, []).length < 2) return i;
      var members = [first], last = i;
      for (var j = i + 1; j < kids.length; j++) {
        var n = kids[j];
        if (n.nodeType === 3 && !trimWs(n.nodeValue)) continue;
        if (n.nodeType !== 1 || n.tagName !== first.tagName || !cardLike(n)) break;
        if (cls ? firstClass(n) !== cls : shape(n) !== form || cardLines(n, []).length < 2) break;
        members.push(n);
        last = j;
      }
      if (members.length < 2) return i;
      members.forEach(function (m) {
        var lines = cardLines(m, []);
        if (!lines.length) return;
        var rest = lines.slice(1).join(' ');
        st.lines.push('- **' + lines[0] + '**' + (rest ? (GLUE.indexOf(rest[0]) >= 0 ? '' : ' ') + rest : ''));
      });
      st.lines.push('');
      return last;
    }

    // ---- keep layout ----

    function stripMedia(css) {
      var out = '', from = 0, at;
      while ((at = css.indexOf('@media', from)) >= 0) {
        out += css.slice(from, at);
        var open = css.indexOf('{', at);
        if (open < 0) return out;
        var depth = 0, k = open;
        for (; k < css.length; k++) {
          if (css[k] === '{') depth++;
          else if (css[k] === '}' && --depth === 0) break;
        }
        from = k + 1;
      }
      return out + css.slice(from);
    }

    function declarations(text) {
      var map = new Map();
      text.split(';').forEach(function (part) {
        var colon = part.indexOf(':');
        if (colon < 0) return;
        var prop = part.slice(0, colon).trim().toLowerCase(), value = part.slice(colon + 1).trim();
        if (prop && value) map.set(prop, value);
      });
      return map;
    }

    function keepTables(css) {
      var sheet = stripMedia(String(css || '')).replace(/\/\*[\s\S]*?\*\//g, '');
      var rules = [], vars = Object.create(null), flexClasses = Object.create(null), m;
      var ruleRe = /([^{}]*)\{([^{}]*)\}/g;
      while ((m = ruleRe.exec(sheet))) {
        var selector = m[1].trim();
        if (!selector || selector[0] === '@') continue;
        var decls = declarations(m[2]);
        if (!decls.size) continue;
        rules.push({ last: lastCompound(selector), decls: decls });
        if (/^(inline-)?(flex|grid)$/i.test((decls.get('display') || '').trim())) {
          (selector.match(/\.[A-Za-z_][\w-]*/g) || []).forEach(function (c) { flexClasses[c.slice(1)] = 1; });
        }
      }
      var varRe = /(--[A-Za-z][\w-]*)\s*:\s*([^;{}]*)/g;
      while ((m = varRe.exec(sheet))) if (!(m[1] in vars)) vars[m[1]] = m[2].trim();
      return { rules: rules, vars: vars, flexClasses: flexClasses };
    }

    function lastCompound(selector) {
      var parts = selector.split(/\s*[>+~]\s*|\s+/).filter(Boolean);
      return parts.length ? parts[parts.length - 1] : '';
    }

    function compoundMatches(el, compound) {
      var rest = compound.replace(/::?[\w-]+(\([^)]*\))?/g, '').trim();
      if (!rest) return false;
      var tag = /^[A-Za-z][\w-]*/.exec(rest);
      if (tag && tag[0].toLowerCase() !== el.tagName.toLowerCase()) return false;
      var wanted = (rest.match(/\.[\w-]+/g) || []).map(function (c) { return c.slice(1); });
      if (!wanted.length) return !!tag;
      var own = classes(el);
      return wanted.every(function (c) { return own.indexOf(c) >= 0; });
    }

    function resolveVars(value, vars) {
      for (var pass = 0; pass < 6 && value.indexOf('var(') >= 0; pass++) {
        var next = value.replace(/var\(\s*(--[\w-]+)\s*(?:,([^()]*))?\)/g, function (all, name, fallback) {
          if (name in vars) return vars[name];
          return fallback != null ? fallback.trim() : '';
        });
        if (next === value) break;
        value = next;
      }
      return value.trim();
    }

    function isFlexGrid(el, tables) {
      return classes(el).some(function (c) { return tables.flexClasses[c]; }) ||
        /display\s*:\s*(inline-)?(flex|grid)/i.test(el.getAttribute('style') || '');
    }

    function isChrome(el) {
      return el.tagName === 'NAV' || el.tagName === 'FOOTER' || !!el.querySelector('nav,footer') ||
        classes(el).some(function (c) { return CHROME.test(c); });
    }

    function unitLike(el) {
      return !!flat(el.textContent) && (el.children.length >= 2 || !!el.querySelector('b,strong,img,br,svg'));
    }

    function worthKeeping(el, tables) {
      if (isChrome(el)) return false;
      var text = flat(el.textContent);
      if (!text || text.length > 600 || el.children.length < 2) return false;
      var kids = Array.prototype.slice.call(el.children);
      if (isFlexGrid(el, tables)) return kids.filter(unitLike).length >= 2;
      var seen = Object.create(null);
      return kids.filter(function (c) { return isFlexGrid(c, tables); }).some(function (c) {
        var key = c.tagName + ' ' + firstClass(c);
        if (seen[key]) return true;
        seen[key] = 1;
        return false;
      });
    }

    function writeStyles(el, tables) {
      var map = new Map();
      tables.rules.forEach(function (rule) {
        if (!compoundMatches(el, rule.last)) return;
        rule.decls.forEach(function (value, prop) { if (KEPT_SET[prop]) map.set(prop, value); });
      });
      declarations(el.getAttribute('style') || '').forEach(function (value, prop) { map.set(prop, value); });
      var entries = [];
      map.forEach(function (value, prop) {
        var v = resolveVars(value, tables.vars);
        if (v && v.indexOf('var(') < 0 && !/inherit|initial|unset/i.test(v)) entries.push(prop + ':' + v);
      });
      if (entries.length) el.setAttribute('style', entries.join(';'));
      else el.removeAttribute('style');
    }

    function keptHtml(el, tables) {
      var copy = el.cloneNode(true);
      copy.querySelectorAll(STRIPPED).forEach(function (n) { n.remove(); });
      [copy].concat(Array.prototype.slice.call(copy.querySelectorAll('*'))).forEach(function (n) {
        Array.prototype.slice.call(n.attributes).forEach(function (a) {
          if (/^on/i.test(a.name) || a.name === 'data-page-node-id') n.removeAttribute(a.name);
        });
        writeStyles(n, tables);
      });
      return copy.outerHTML.replace(/\n(?:[ \t]*\n)+/g, '\n');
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

    // ---- mode chooser ----

    var MUTED = 'var(--dt-text-2)';
    var MODES = [
      { mode: 'plain', name: '标准 Markdown', key: 'plainMd',
        desc: '纯 Markdown 语法。任何编辑器、任何平台都能正常显示，但并排的方块会变成一行行列表 —— 谁在谁旁边这层信息就没了。' },
      { mode: 'keep', name: '保留版面', key: 'keepHtml',
        desc: '并排的方块原样保留（写成内嵌 HTML），外观跟原文档一致。样式已内联进去，离开这里也还在；但有些平台会忽略 HTML。' },
    ];

    function box(tag, css, text) {
      var el = document.createElement(tag);
      el.style.cssText = css;
      if (text != null) el.textContent = text;
      return el;
    }

    function paintCard(card, on) {
      card.style.borderColor = on ? 'var(--dt-primary)' : 'var(--dt-border)';
      card.style.background = on ? 'var(--dt-chosen)' : 'var(--dt-card)';
      var dot = card.firstChild.firstChild;
      dot.style.borderColor = on ? 'var(--dt-primary)' : 'var(--dt-border)';
      dot.style.background = on ? 'var(--dt-primary)' : 'transparent';
      dot.style.boxShadow = on ? 'inset 0 0 0 2.5px var(--dt-card)' : 'none';
    }

    // Resolves 'plain', 'keep', or null when the user cancels; without anything side by side it asks nothing.
    function chooseMdMode(html, css) {
      var cmp = compareLayoutModes(html, css);
      if (!cmp) return Promise.resolve('plain');
      return new Promise(function (resolve) {
        var selected = 'plain';
        var overlay = box('div', '');
        overlay.className = 'ui-overlay';
        var dlg = box('div', 'width:720px;max-width:94vw;padding:20px 22px 16px;');
        dlg.className = 'ui-box';
        var title = box('div', 'font-weight:500;font-size:15px;margin-bottom:6px;', '用哪种方式转成 Markdown？');
        title.className = 'ui-msg';
        dlg.appendChild(title);
        dlg.appendChild(box('div', 'font-size:12.5px;line-height:1.7;color:' + MUTED + ';margin-bottom:14px;',
          '下面是你这份文档里的一处并排版面（' + cmp.sampleText + '…），两种方式的差别看这里最清楚。'));
        var row = box('div', 'display:flex;gap:14px;align-items:stretch;');
        var cards = MODES.map(function (m) {
          var card = box('div', 'flex:1 1 0;min-width:0;border:1.5px solid var(--dt-border);border-radius:10px;padding:14px;' +
            'cursor:pointer;background:var(--dt-card);transition:border-color .15s;');
          card.dataset.mode = m.mode;
          var head = box('div', 'display:flex;align-items:center;gap:8px;margin-bottom:5px;');
          head.appendChild(box('span', 'width:13px;height:13px;border:1.5px solid var(--dt-border);border-radius:50%;' +
            'box-sizing:border-box;flex-shrink:0;'));
          head.appendChild(box('span', 'font-size:14px;font-weight:500;', m.name));
          card.appendChild(head);
          card.appendChild(box('div', 'font-size:12.5px;line-height:1.6;color:' + MUTED + ';margin-bottom:10px;min-height:54px;', m.desc));
          var frame = box('div', 'height:198px;overflow:hidden;border:1px solid var(--dt-border);border-radius:8px;background:#fff;');
          var preview = box('div', 'width:600px;transform:scale(.42);transform-origin:0 0;padding:12px 16px;color:#1a1a1a;' +
            'font-size:13px;line-height:1.7;font-family:inherit;');
          // The engine strips active content from raw HTML, so the kept block shows without running anything.
          preview.innerHTML = MD.render(cmp[m.key]);
          frame.appendChild(preview);
          card.appendChild(frame);
          card.addEventListener('click', function () {
            selected = m.mode;
            cards.forEach(function (c) { paintCard(c, c.dataset.mode === selected); });
          });
          row.appendChild(card);
          return card;
        });
        cards.forEach(function (c) { paintCard(c, c.dataset.mode === selected); });
        dlg.appendChild(row);
        dlg.appendChild(box('div', 'font-size:12px;line-height:1.6;color:' + MUTED + ';margin-top:12px;',
          '两种方式产出的 .md 内容不同，转完不能互换 —— 想换要重新转一次。'));
        var btns = box('div', 'margin-top:14px;');
        btns.className = 'ui-btns';
        var cancel = box('button', '', '取消');
        cancel.type = 'button';
        cancel.className = 'ui-btn';
        var start = box('button', '', '开始转换');
        start.type = 'button';
        start.className = 'ui-btn primary';
        btns.appendChild(cancel);
        btns.appendChild(start);
        dlg.appendChild(btns);
        overlay.appendChild(dlg);

        function close(result) {
          overlay.remove();
          document.removeEventListener('keydown', onKey);
          resolve(result);
        }
        function onKey(e) {
          if (e.key !== 'Escape') return;
          e.preventDefault();
          close(null);
        }
        cancel.addEventListener('click', function () { close(null); });
        start.addEventListener('click', function () { close(selected); });
        overlay.addEventListener('mousedown', function (e) { if (e.target === overlay) close(null); });
        document.addEventListener('keydown', onKey);
        document.body.appendChild(overlay);
        // Focus leaves the button that opened the dialog, so that Enter cannot open a second one.
        dlg.tabIndex = -1;
        dlg.focus({ preventScroll: true });
      });
    }

    return { htmlToMd: htmlToMd, compareLayoutModes: compareLayoutModes, chooseMdMode: chooseMdMode };
  })();

  var htmlToMd = mdConvert.htmlToMd;
  var compareLayoutModes = mdConvert.compareLayoutModes;
  var chooseMdMode = mdConvert.chooseMdMode;
  // ---- end HTML to Markdown ----

  return {
    init: init,
    loadDoc: loadDoc,
    importFiles: importFiles,
    scopeCss: scopeCss,
    htmlToMd: function (html, opts) {
      return htmlToMd(html, opts);
    },
    compareLayoutModes: function (html, css) {
      return compareLayoutModes(html, css);
    },
    chooseMdMode: chooseMdMode,
    newDoc: newDoc,
    save: function () { return saveHtml(false); },
    saveAs: function () { return saveHtml(true); },
    open: openHtml,
    exportPdf: exportPdf,
  };
})();
