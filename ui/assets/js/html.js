// HTML view: the page library, the rich-text / source / preview panes, and the scoping of a page's own style sheet.
'use strict';

var HTMLEditor = (function () {
  // ---- State ----
  var docs = [];
  var currentId = null;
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
  var PURIFY_CONFIG = { FORCE_BODY: true };
  var VERBATIM_AT_RULES = ['@font-face', '@keyframes', '@-webkit-keyframes', '@page', '@charset', '@import', '@namespace'];
  var PX_PER_UNIT = { px: 1, pt: 96 / 72, mm: 96 / 25.4, em: 16, rem: 16 };

  var el = {};
  [
    ['items', 'html-doc-items'], ['newDoc', 'btn-html-new-doc'], ['title', 'html-title'], ['savedTo', 'html-saved-to'],
    ['count', 'html-count'], ['srcBtn', 'btn-html-src'], ['previewBtn', 'btn-html-preview'], ['saveBtn', 'btn-save-html'],
    ['del', 'btn-html-del'], ['toolbar', 'html-toolbar'], ['fontSize', 'html-fontsize'], ['linkBtn', 'btn-html-link'],
    ['editPane', 'html-edit-pane'], ['editor', 'html-editor'], ['srcPane', 'html-src-pane'], ['src', 'html-src'],
    ['frame', 'html-frame'],
  ].forEach(function (pair) {
    el[pair[0]] = document.getElementById(pair[1]);
  });

  var purifier = window.DOMPurify(window);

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

  function stripComments(css) {
    var out = '';
    var i = 0;
    while (i < css.length) {
      if (isQuote(css[i])) {
        var end = skipString(css, i);
        out += css.slice(i, end);
        i = end;
      } else if (css[i] === '/' && css[i + 1] === '*') {
        var close = css.indexOf('*/', i + 2);
        i = close < 0 ? css.length : close + 2;
      } else {
        out += css[i++];
      }
    }
    return out;
  }

  // Calls visit(ch, index, depth) for each character outside quoted strings; depth counts ( and [ nesting.
  // A visit that returns true stops the walk.
  function walk(text, from, visit) {
    var depth = 0;
    var i = from;
    while (i < text.length) {
      var ch = text[i];
      if (isQuote(ch)) {
        i = skipString(text, i);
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
    return (/^::?/.test(selector) && !/^:(is|where|not|has|matches|-webkit-any)\(/i.test(selector)) || selector.indexOf('--') === 0 || selector === 'from' || selector === 'to' ||
      /^\d+%/.test(selector);
  }

  function scopeSelectorList(list, scope) {
    var out = [];
    splitTopLevel(list, ',').forEach(function (piece) {
      var selector = piece.trim();
      if (!selector) return;
      if (staysUnscoped(selector)) {
        out.push(selector);
        return;
      }
      var root = /^(html|body)(?![A-Za-z0-9_])/.exec(selector);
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
    return rest[0] === '(';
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

  function scopeRules(css, scope, opts) {
    var out = '';
    var pos = 0;
    while (pos < css.length) {
      var open = indexOutsideStrings(css, pos, '{');
      if (open < 0) {
        out += css.slice(pos);
        break;
      }
      var head = css.slice(pos, open).trim();
      if (head[0] === '@') {
        // Statement at-rules (@import, @charset, @layer a, b;) ahead of the block are copied as they are.
        var semi = lastOutsideStrings(head, ';');
        if (semi >= 0) {
          out += head.slice(0, semi + 1);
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

  function current() {
    for (var i = 0; i < docs.length; i++) {
      if (docs[i].id === currentId) return docs[i];
    }
    return null;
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

  // A store takes everything the pending timers would, so they are dropped: a timer left running could later write
  // the region into a record made current meanwhile (an import makes its records current before showing them).
  function storeCurrent() {
    clearTimers();
    var doc = current();
    if (doc) {
      doc.content = sourceMode ? el.src.value : el.editor.innerHTML;
      doc.title = normalTitle(el.title.value);
      doc.updated = Date.now();
    }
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

  function paintSavedTo() {
    var doc = current();
    var label = el.savedTo;
    if (!doc) {
      label.textContent = '';
      label.title = '';
      label.classList.remove('bound');
      return;
    }
    var path = doc.filePath;
    label.classList.toggle('bound', !!path);
    if (path) {
      label.textContent = '已关联 ' + (FileSaver.baseName(path) || path);
      label.title = '这份网页已关联磁盘上的文件：\n' + path + '\n\n点【保存】直接覆盖它（不再弹框）。';
      el.saveBtn.title = '直接覆盖：' + path;
    } else {
      label.textContent = '未保存到文件';
      label.title = '这份网页还没有对应的磁盘文件。\n点【保存】会弹出对话框让你选一次位置，选定之后就不再弹了。';
      el.saveBtn.title = '还没有对应文件：首次保存会弹出对话框选位置，之后直接覆盖';
    }
  }

  function updateCount() {
    var text = el.editor.textContent.trim();
    el.count.textContent = text ? (text.match(/[\u4e00-\u9fa5]|[A-Za-z]+/g) || []).length + ' 字' : '';
  }

  // ---- Panes and modes ----

  // Stored pages, pasted source and handed-over documents are shown in the workbench itself, so nothing active
  // (scripts, frames, event attributes) may reach the region.
  function setRegionHtml(html) {
    el.editor.innerHTML = purifier.sanitize(html || '', PURIFY_CONFIG);
  }

  function showPane(name) {
    el.editPane.classList.toggle('hidden', name !== 'edit');
    el.srcPane.classList.toggle('hidden', name !== 'source');
    el.frame.classList.toggle('hidden', name !== 'preview');
  }

  function disableLinks(html) {
    var holder = document.createElement('template');
    holder.innerHTML = html;
    holder.content.querySelectorAll('a[href]').forEach(function (a) {
      if (!a.hasAttribute('data-href')) a.setAttribute('data-href', a.getAttribute('href'));
      a.removeAttribute('href');
    });
    return holder.innerHTML;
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
    var doc = current();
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
      if (!current() || previewOn || sourceMode || !appliedSheet || width === appliedWidth) return;
      applySheet(appliedSheet);
    }, RESIZE_DELAY);
  }

  // ---- Editing ----

  function scheduleContentStore() {
    clearTimeout(contentTimer);
    contentTimer = setTimeout(storeCurrent, CONTENT_DELAY);
  }

  function scheduleTitleStore() {
    clearTimeout(titleTimer);
    titleTimer = setTimeout(function () {
      storeCurrent();
      renderList();
    }, TITLE_DELAY);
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

  // Some webviews replace the whole workbench when a link in an editable region is followed.
  function stopLinkNavigation(e) {
    var link = e.target.closest && e.target.closest('a[href]');
    if (link && el.editor.contains(link)) e.preventDefault();
  }

  function newDoc() {
    storeCurrent();
    create('', '', '', '');
    refresh();
    el.title.focus();
  }

  function deleteDoc() {
    var doc = current();
    if (!doc) return;
    var message = '确定删除「' + normalTitle(el.title.value) + '」？此操作不可恢复。';
    UI.confirm(message, { danger: true, okText: '删除' }).then(function (ok) {
      if (!ok || current() !== doc) return;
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
    el.editor.addEventListener('click', stopLinkNavigation);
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

  // Filled by the import of pages with their style sheets and images; before start-up nothing is imported.
  function importFiles() {
    return Promise.resolve();
  }

  // ---- HTML to Markdown ----
  // (conversion section: owned by the conversion developer)
  function htmlToMd(html) {
    var holder = document.createElement('template');
    holder.innerHTML = html == null ? '' : String(html);
    return holder.content.textContent.trim();
  }

  function compareLayoutModes() {
    return null;
  }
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
  };
})();