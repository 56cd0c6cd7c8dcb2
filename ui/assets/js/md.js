// Markdown view: the document library, the live paper preview, the editing surface and the split view.
'use strict';

var MD = (function () {
  var $ = function (id) { return document.getElementById(id); };

  var els = {
    list: $('doc-items'),
    newDoc: $('btn-new-doc'),
    title: $('doc-title'),
    savedTo: $('md-saved-to'),
    count: $('md-count'),
    saveBtn: $('btn-save-md'),
    delBtn: $('btn-del-doc'),
    editPane: $('md-edit-pane'),
    preview: $('md-preview'),
    pane: $('md-preview-pane'),
    split: $('md-split'),
    splitter: $('md-splitter'),
    modeBar: $('md-view-mode'),
    toolbar: $('md-toolbar'),
    fontSize: $('md-fontsize'),
    fileInput: $('md-file'),
    toast: $('toast'),
  };

  var STORE_KEY = 'qorn_md_docs_v1';
  var DEFAULT_NAME = '未命名文档';
  var DEFAULT_CONTENT = '# 未命名文档\n\n开始写…\n';
  var EDITOR_HINT = '用 Markdown 写点什么…\n也可以把 .md / .html 文件直接拖进窗口。';
  var PAPER_SCOPE = '#md-preview';
  var EMPTY_HINT = '<p style="color:#6B7280">左侧新建或选择一个文档</p>';
  var BODY_STORE_MS = 300;
  var TITLE_STORE_MS = 400;
  var TOAST_MS = 1800;
  // An earlier version shipped a welcome document; it is dropped at start, the user's own documents are kept.
  var OLD_WELCOME = /^#?\s*欢迎使用Ostrelay/;

  var library = null;
  var store = { docs: [], currentId: null };
  // The document the panes show; it differs from the current one only while an import reads its files.
  var shownId = null;
  var bodyTimer = 0;
  var titleTimer = 0;
  var toastTimer = 0;

  // ---- Message line ----

  function toast(msg) {
    els.toast.textContent = msg;
    els.toast.classList.remove('hidden');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { els.toast.classList.add('hidden'); }, TOAST_MS);
  }

  // ---- Library ----

  function byId(id) {
    for (var i = 0; i < store.docs.length; i++) {
      if (store.docs[i].id === id) return store.docs[i];
    }
    return null;
  }

  function current() {
    return byId(store.currentId);
  }

  function shownDoc() {
    return byId(shownId);
  }

  function save() {
    return library.store(store.docs);
  }

  // Ids carry the creation time; a clash within one millisecond draws again, so ids stay unique.
  function newId(now) {
    var id;
    do {
      id = 'd' + now + Math.floor(Math.random() * 1000);
    } while (store.docs.some(function (d) { return d.id === id; }));
    return id;
  }

  function create(name, content) {
    var now = Date.now();
    var doc = {
      id: newId(now),
      name: name || DEFAULT_NAME,
      content: content || DEFAULT_CONTENT,
      filePath: '',
      updated: now,
    };
    store.docs.unshift(doc);
    store.currentId = doc.id;
    save();
    return doc;
  }

  function remove(id) {
    store.docs = store.docs.filter(function (d) { return d.id !== id; });
    if (!current()) store.currentId = store.docs.length ? store.docs[0].id : null;
    save();
  }

  function dropOldWelcome() {
    var kept = store.docs.filter(function (d) { return !OLD_WELCOME.test(d.name + d.content); });
    if (kept.length === store.docs.length) return;
    store.docs = kept;
    store.currentId = kept.length ? kept[0].id : null;
    save();
  }

  // Copies the editor's text into the document it shows, so no switch of documents drops unsaved typing.
  function commitEditor() {
    var doc = shownDoc();
    if (!doc) return null;
    var text = editor.text();
    if (doc.content !== text) {
      doc.content = text;
      doc.updated = Date.now();
    }
    return doc;
  }

  function commitOutgoing() {
    var doc = commitEditor();
    if (doc && els.title.value) doc.name = els.title.value;
    return doc;
  }

  // ---- Preview rendering ----

  function render(src) {
    return MdEngine.render(src);
  }

  // What the paper shows, part by part: each rendered part's key and how many top-level nodes it made; and the text
  // it shows, whose anchors the paper gets.
  var shown = null;
  var shownText = null;
  var inert = document.implementation.createHTMLDocument('');

  // Form fields keep what the user put in them, which new nodes would clear.
  var FIELD = /^(INPUT|TEXTAREA|SELECT|OPTION)$/;

  // The text nodes to rewrite, from the paper's node `first` on, so that its run of nodes reads exactly as `fresh`, or
  // null where the two differ in more than text. The root nodes' anchors are left out; they are painted again.
  function textChanges(first, fresh) {
    var changes = [];
    var sameButText = function (a, b, root) {
      if (a.nodeType !== b.nodeType || a.nodeName !== b.nodeName) return false;
      if (a.nodeType === Node.TEXT_NODE) {
        if (a.data !== b.data) changes.push({ node: a, data: b.data });
        return true;
      }
      if (a.nodeType !== Node.ELEMENT_NODE) return a.isEqualNode(b);
      if (FIELD.test(a.nodeName) || a.childNodes.length !== b.childNodes.length) return false;
      var names = a.getAttributeNames().filter(function (name) { return !(root && name === 'data-line'); });
      if (names.length !== b.attributes.length) return false;
      for (var i = 0; i < names.length; i++) if (a.getAttribute(names[i]) !== b.getAttribute(names[i])) return false;
      for (var c = a.firstChild, d = b.firstChild; c; c = c.nextSibling, d = d.nextSibling) {
        if (!sameButText(c, d, false)) return false;
      }
      return true;
    };
    for (var a = first, b = fresh.firstChild; b; a = a.nextSibling, b = b.nextSibling) {
      if (!sameButText(a, b, true)) return null;
    }
    return changes;
  }

  // Builds nodes only for the run of rendered parts that differs from what the paper shows and swaps that run in:
  // each part parses on its own to exactly its share of the whole rendering, so the paper ends up as after setting
  // the whole HTML, while an edit parses and lays out only the blocks it touched. Where the new nodes differ from the
  // old only in text, as when a word is typed, the old nodes take the new text instead and need no new style. `edit`
  // tells the engine where `src` may differ from the text before (see CodeEditor's readText); the anchors may wait
  // (`anchorsLater`) for the next read of them.
  function renderInto(src, edit, anchorsLater) {
    var parts = MdEngine.renderParts(src, edit);
    var paper = els.preview;
    // A paper that no longer mirrors the last rendering (or has none) is rebuilt whole.
    var total = shown ? shown.reduce(function (n, p) { return n + p.count; }, 0) : 0;
    if (!shown || total !== paper.childNodes.length) {
      shown = [];
      total = 0;
      paper.textContent = '';
    }
    var head = 0;
    var from = 0;
    while (head < shown.length && head < parts.length && shown[head].key === parts[head].key) from += shown[head++].count;
    var tail = 0;
    var to = total;
    while (tail < shown.length - head && tail < parts.length - head &&
      shown[shown.length - 1 - tail].key === parts[parts.length - 1 - tail].key) to -= shown[shown.length - 1 - tail++].count;
    var fresh = document.createDocumentFragment();
    var box = inert.createElement('div');
    var made = parts.slice(head, parts.length - tail).map(function (part) {
      box.innerHTML = part.html;
      var count = box.childNodes.length;
      while (box.firstChild) fresh.appendChild(document.adoptNode(box.firstChild));
      return { key: part.key, count: count };
    });
    DocClean.switchOffSheets(fresh, 'link');
    // The author's style elements restyle the paper alone, scoped as a page's own sheet is.
    fresh.querySelectorAll('style').forEach(function (style) {
      style.textContent = StyleScoper.scopeCss(style.textContent, PAPER_SCOPE);
    });
    // Diagrams drawn before come back at once from their source; a new one arrives when mermaid has drawn it.
    Diagrams.drawIn(fresh);
    // One look-up by index, which costs a walk along the paper once it changed.
    var next = paper.childNodes[from] || null;
    var rewritten = [];
    var texts = to - from === fresh.childNodes.length && next && !Diagrams.pendingIn(fresh) ?
      textChanges(next, fresh) : null;
    if (texts) {
      texts.forEach(function (change) { change.node.data = change.data; });
      for (var k = from; k < to; k++, next = next.nextSibling) rewritten.push(next);
    } else {
      for (var n = from; n < to; n++) {
        var stale = next;
        next = next.nextSibling;
        paper.removeChild(stale);
      }
      paper.insertBefore(fresh, next);
    }
    shown = shown.slice(0, head).concat(made, shown.slice(shown.length - tail));
    shownText = src;
    sync.paperChanged(anchorsLater, rewritten);
  }

  function showEmptyPreview() {
    shown = null;
    shownText = null;
    els.preview.innerHTML = EMPTY_HINT;
  }

  // ---- Count, saved-to label, list and title ----

  // Words are single characters of the common CJK block or runs of ASCII letters; white space never
  // counts, so the text need not be trimmed first.
  function countWords(text) {
    var words = 0;
    var inRun = false;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0x4e00 && c <= 0x9fa5) {
        words++;
        inRun = false;
      } else if (isLetter(c)) {
        if (!inRun) words++;
        inRun = true;
      } else {
        inRun = false;
      }
    }
    return words;
  }

  function isLetter(c) {
    return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
  }

  // The last text counted and its words: an edit counts again only from the run of letters before it to the one after
  // it, as words never reach over anything else.
  var counted = { text: '', words: 0 };

  function wordsOf(text, edit) {
    var old = counted.text;
    var told = !!edit && edit.before === old;
    var from = told ? edit.from : TextDiff.sameStart(old, text);
    var tail = told ? edit.tail : TextDiff.sameEnd(old, text, from);
    while (from > 0 && isLetter(text.charCodeAt(from - 1))) from--;
    while (tail > 0 && isLetter(text.charCodeAt(text.length - tail))) tail--;
    var words = counted.words - countWords(old.slice(from, old.length - tail)) +
      countWords(text.slice(from, text.length - tail));
    counted = { text: text, words: words };
    return words;
  }

  function updateCount(text, edit) {
    els.count.textContent = text ? wordsOf(text, edit) + ' 字 / ' + text.length + ' 字符' : '';
  }

  // `failed` is the reason the last save of the shown document did not reach its file.
  function paintSavedTo(doc, failed) {
    var label = els.savedTo;
    if (!doc) {
      label.textContent = '';
      label.title = '';
      label.classList.remove('bound', 'failed');
      label.classList.add('hidden');
      return;
    }
    label.classList.remove('hidden');
    var binding = FileSaver.bindingLabel(doc.filePath, '文档', failed, Unsaved.isMarked(doc));
    label.classList.toggle('bound', !!doc.filePath && !failed);
    label.classList.toggle('failed', !!failed);
    label.classList.toggle('unsaved', Unsaved.isMarked(doc) && !failed);
    label.textContent = binding.text;
    label.title = binding.title;
    els.saveBtn.title = binding.saveTitle;
  }

  function renderList() {
    var list = els.list;
    list.textContent = '';
    store.docs.forEach(function (doc) {
      var li = document.createElement('li');
      li.textContent = doc.name || DEFAULT_NAME;
      li.title = doc.name;
      if (doc.id === store.currentId) li.className = 'active';
      Unsaved.markItem(li, doc);
      li.addEventListener('click', function () { openDoc(doc.id); });
      list.appendChild(li);
    });
  }

  function refreshAll() {
    dropFollow();
    followCosts = [];
    drawCosts = [];
    keysSinceTry = 0;
    tryAfter = TRY_FIRST;
    shownId = store.currentId;
    renderList();
    var doc = current();
    paintSavedTo(doc);
    if (!doc) {
      els.title.value = '';
      editor.setText('');
      showEmptyPreview();
      els.count.textContent = '';
      return;
    }
    els.title.value = doc.name;
    editor.setText(doc.content);
    renderInto(doc.content);
    updateCount(doc.content);
  }

  function openDoc(id) {
    if (commitOutgoing()) save();
    store.currentId = id;
    refreshAll();
  }

  function onTitleInput() {
    var doc = shownDoc();
    if (!doc) return;
    doc.name = els.title.value;
    doc.updated = Date.now();
    library.note(doc.id, { name: doc.name });
    clearTimeout(titleTimer);
    titleTimer = setTimeout(storeTitle, TITLE_STORE_MS);
  }

  function storeTitle() {
    titleTimer = 0;
    save();
    renderList();
  }

  // ---- Live pipeline ----

  // The keystroke's own frame holds the editor's update, the journal and the unsaved mark, so the typed character
  // shows at once whatever the document's size. The preview and the count follow: in the keystroke, before the
  // editor draws it, while that and laying out the paper cost little, so the browser lays out the editor and the
  // paper once; else once the editor is painted, once for a burst of keys. Meanwhile the preview says it is behind
  // with aria-busy. The preview's place follows its text.
  var followFrame = 0;
  var followTimer = 0;
  var followPending = false;
  var followedBeforeDraw = false;
  var placeFrame = 0;
  var placeTimer = 0;
  // What the last few follow-ups took, by their middle one, so one stalled by a collection does not send the next
  // keystroke's preview a frame later; a document just shown has not told yet, so its first one waits for the paint.
  // A follow-up goes into the keystroke while it and the drawing it adds fit in about one frame.
  var followCosts = [];
  var FOLLOW_COSTS_KEPT = 3;
  var FOLLOW_IN_FRAME_MS = 16;
  // What the rest of a keystroke that took its follow-up in cost after it, per part of the paper: the editor's drawing
  // and the layout of the page, which grows with the paper's blocks. Now and then a keystroke tries again, so a stalled
  // measure does not keep the preview a frame behind for good: a try's measure replaces the ones before, and each try
  // that finds the drawing still costly waits twice as long for the next.
  var drawCosts = [];
  var followEnded = 0;
  var trying = false;
  var keysSinceTry = 0;
  var TRY_FIRST = 8;
  var TRY_MOST = 256;
  var tryAfter = TRY_FIRST;

  // The middle of a short list, the lower one of two.
  function middle(list) {
    var sorted = list.slice().sort(function (a, b) { return a - b; });
    return sorted[(sorted.length - 1) >> 1];
  }

  function followsCheaply() {
    var draw = drawCosts.length ? middle(drawCosts) * shown.length : 0;
    return middle(followCosts) + draw <= FOLLOW_IN_FRAME_MS;
  }

  function beforeDraw() {
    followedBeforeDraw = false;
    if (followPending || !followCosts.length || !shown) return;
    trying = !followsCheaply();
    if (trying && ++keysSinceTry < tryAfter) return;
    keysSinceTry = 0;
    follow(true);
    followEnded = performance.now();
    followedBeforeDraw = true;
  }

  function onInput(change) {
    var doc = shownDoc();
    // The journal and the mark are stored at once: the window may close before the next task, let alone the timed
    // store. The journal reads only the changed range, not the whole text.
    if (doc) library.noteChange(doc.id, 'content', change);
    if (doc && Unsaved.edited(doc)) {
      save();
      renderList();
      paintSavedTo(doc);
    }
    clearTimeout(bodyTimer);
    bodyTimer = setTimeout(storeBody, BODY_STORE_MS);
    // The preview took this change in before the editor drew it.
    if (followedBeforeDraw) {
      followedBeforeDraw = false;
      var drawn = (performance.now() - followEnded) / Math.max(1, shown.length);
      drawCosts = (trying ? [] : drawCosts).concat(drawn).slice(-FOLLOW_COSTS_KEPT);
      if (trying) tryAfter = followsCheaply() ? TRY_FIRST : Math.min(2 * tryAfter, TRY_MOST);
      return;
    }
    if (followPending) return;
    followPending = true;
    els.preview.setAttribute('aria-busy', 'true');
    followFrame = requestAnimationFrame(function () {
      followFrame = 0;
      // A task queued from the frame callback runs once that frame is painted.
      followTimer = setTimeout(follow, 0);
    });
  }

  function dropFollow() {
    cancelAnimationFrame(followFrame);
    clearTimeout(followTimer);
    cancelAnimationFrame(placeFrame);
    clearTimeout(placeTimer);
    followFrame = followTimer = placeFrame = placeTimer = 0;
    followPending = false;
    els.preview.removeAttribute('aria-busy');
  }

  function follow(inFrame) {
    var started = performance.now();
    dropFollow();
    var read = editor.readText();
    renderInto(read.text, read.edit, inFrame);
    updateCount(read.text, read.edit);
    followCosts = followCosts.concat(performance.now() - started).slice(-FOLLOW_COSTS_KEPT);
    if (!inFrame) return placePreview();
    // The keystroke's frame lays the new paper out anyway: the preview's place, which reads that layout, and the
    // paper's anchors follow once the frame is painted, unless a later keystroke's follow-up comes first.
    placeFrame = requestAnimationFrame(function () {
      placeFrame = 0;
      placeTimer = setTimeout(placePreview, 0);
    });
  }

  function placePreview() {
    placeTimer = 0;
    sync.syncPreview();
    markCaretSection();
  }

  // Text typed while no document is open becomes a new document instead of being dropped.
  function storeBody() {
    bodyTimer = 0;
    if (shownDoc()) {
      commitEditor();
      save();
    } else if (editor.text()) {
      var doc = create(DEFAULT_NAME, editor.text());
      els.title.value = doc.name;
      renderList();
      paintSavedTo(doc);
    }
  }

  // Pending stores are written at once when the page goes away, so a quick close loses nothing.
  function flushPending() {
    if (bodyTimer) {
      clearTimeout(bodyTimer);
      storeBody();
    }
    if (titleTimer) {
      clearTimeout(titleTimer);
      storeTitle();
    }
  }

  // ---- Documents: new, delete, text from other modules ----

  function newDoc() {
    commitOutgoing();
    create(DEFAULT_NAME, DEFAULT_CONTENT);
    refreshAll();
    els.title.focus();
  }

  // Deletes the document the panes show and the question names, even when an import made another one current.
  function deleteDoc() {
    var doc = shownDoc();
    if (!doc) return Promise.resolve(false);
    var msg = '确定删除「' + (doc.name || DEFAULT_NAME) + '」？此操作不可恢复。';
    return UI.confirm(msg, { danger: true, okText: '删除' }).then(function (ok) {
      if (!ok || byId(doc.id) !== doc) return false;
      remove(doc.id);
      refreshAll();
      toast('已删除');
      return true;
    });
  }

  // The outgoing document keeps what was typed into it even when its body store is still pending.
  function loadExternal(name, content) {
    commitEditor();
    create(name, content);
    refreshAll();
  }

  // ---- Editing ----

  // The view's own key beside the editing ones.
  var SHORTCUTS = {
    e: function () { setMode(viewMode === 'edit' ? 'split' : 'edit'); },
  };
  var editor = CodeEditor.create(els.editPane, {
    language: 'markdown',
    id: 'md-editor',
    placeholder: EDITOR_HINT,
    onKeydown: function (e) { return editing.onKeydown(e); },
    onChange: onInput,
    beforeDraw: beforeDraw,
    onCaret: function () {
      // A preview still behind the text is brought along by its follow-up.
      if (followPending) return;
      sync.syncPreview();
      markCaretSection();
    },
  });
  var editing = MdEditing.attach(editor, SHORTCUTS);

  function onToolbarClick(e) {
    var btn = e.target.closest('[data-act]');
    if (!btn || !els.toolbar.contains(btn)) return;
    var act = editing.actions[btn.getAttribute('data-act')];
    if (act) act();
  }

  // The list works as an action, not as a state: it goes back to its empty entry after each use.
  function onFontSize() {
    var px = els.fontSize.value;
    if (!px) return;
    els.fontSize.value = '';
    editing.actions.fontsize(px);
  }

  // ---- Scrolling and view modes ----

  var RESIZE_PAUSE_MS = 160;
  var SPLIT_MIN = 0.18;
  var SPLIT_MAX = 0.82;

  var viewMode = 'split';
  var resizeTimer = 0;

  var sync = PreviewSync.attach({
    editor: editor,
    pane: els.pane,
    preview: els.preview,
    anchors: function () { return shownText === null ? [] : MdEngine.blockAnchors(shownText); },
  });

  function setMode(mode) {
    viewMode = mode;
    els.split.classList.toggle('mode-edit', mode === 'edit');
    els.split.classList.toggle('mode-preview', mode === 'preview');
    els.modeBar.querySelectorAll('[data-mode]').forEach(function (btn) {
      btn.classList.toggle('active', btn.getAttribute('data-mode') === mode);
    });
    if (mode !== 'edit') setTimeout(sync.syncPreview, 0);
  }

  function onModeClick(e) {
    var btn = e.target.closest('[data-mode]');
    if (btn && els.modeBar.contains(btn)) setMode(btn.getAttribute('data-mode'));
  }

  function applyEditWidth(w) {
    var total = els.split.clientWidth || 1;
    var px = Math.round(Math.max(SPLIT_MIN * total, Math.min(SPLIT_MAX * total, w)));
    els.split.style.setProperty('--dt-edit-w', px + 'px');
  }

  function bindSplitter() {
    var bar = els.splitter;
    var startX = 0;
    var startW = 0;
    function move(e) {
      applyEditWidth(startW + e.clientX - startX);
    }
    function up() {
      bar.classList.remove('dragging');
      bar.removeEventListener('pointermove', move);
      bar.removeEventListener('pointerup', up);
      bar.removeEventListener('pointercancel', up);
      bar.removeEventListener('lostpointercapture', up);
      sync.syncPreview();
    }
    bar.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      bar.classList.add('dragging');
      try {
        bar.setPointerCapture(e.pointerId);
      } catch (err) {
        // Without capture the drag still works while the pointer stays over the splitter.
      }
      startX = e.clientX;
      startW = editor.dom.getBoundingClientRect().width;
      bar.addEventListener('pointermove', move);
      bar.addEventListener('pointerup', up);
      // A drag the system takes away ends like a release, or the splitter would stay stuck to the pointer.
      bar.addEventListener('pointercancel', up);
      bar.addEventListener('lostpointercapture', up);
    });
    bar.addEventListener('dblclick', function () {
      els.split.style.removeProperty('--dt-edit-w');
      sync.syncPreview();
    });
  }

  // ---- Outline ----

  var outline = Outline.attach({
    box: $('md-outline'),
    tree: $('md-outline-tree'),
    toggle: $('btn-md-outline'),
    root: els.preview,
    pane: els.pane,
    scrollers: [editor.scroller, els.pane],
    onPick: function (heading) { sync.showLine(sync.lineOfElement(heading), heading); },
  });

  function markCaretSection() {
    var line = editor.lineAt(editor.selection().start);
    outline.markLast(function (heading) { return sync.lineOfElement(heading) <= line; });
  }

  function onResize() {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(sync.syncPreview, RESIZE_PAUSE_MS);
  }

  // ---- Files: save, open, export, hand-over ----

  var MD_TYPE = 'text/markdown;charset=utf-8';
  var HTML_TYPE = 'text/html;charset=utf-8';
  var FILE_TITLE = '文档';
  var OPEN_FILTERS = [
    { name: 'Markdown / 文本', extensions: ['md', 'markdown', 'txt'] },
    { name: '网页', extensions: ['html', 'htm'] },
  ];
  var KNOWN_EXT = /\.(html|htm|md|markdown|txt)$/i;
  var PAGE_EXT = /\.html?$/i;

  // The first step of every way out: the fields go into the document and the library is stored.
  function commit() {
    var doc = commitOutgoing();
    if (doc) save();
    return doc;
  }

  function saveMd(forceDialog) {
    var doc = commit();
    return doc ? saveDoc(doc, forceDialog) : Promise.resolve(false);
  }

  // Writes a committed document to its file, or through the dialog; resolves true when the file was written.
  function saveDoc(doc, forceDialog) {
    var fileName = (doc.name || FILE_TITLE) + '.md';
    var overwrite = !forceDialog && !!doc.filePath;
    var text = doc.content;
    var token = Unsaved.saving(doc);
    var saving = overwrite
      ? FileSaver.save({ path: doc.filePath, content: text, mime: MD_TYPE, stamp: doc.fileStamp, form: doc.fileForm })
      : FileSaver.saveAs({ defaultName: fileName, content: text, mime: MD_TYPE, form: doc.fileForm });
    return saving.then(function (res) {
      // 保存 of a file changed on disk may have gone elsewhere at the user's choice: the document follows it.
      var moved = res.ok && !!res.path && res.path !== doc.filePath;
      var followed = BoundFile.follow(doc, res);
      if (Unsaved.settled(doc, token, res) || followed) {
        save();
        renderList();
      }
      if (shownDoc() === doc) paintSavedTo(doc, overwrite && res.fellBack ? res.error : '');
      FileSaver.reportSave(res, overwrite ? FileSaver.baseName(doc.filePath) : fileName, overwrite && !moved, toast);
      return !!res.ok && !res.web && !res.fellBack;
    });
  }

  // Bound documents with edits not in their files, each with a way to write it as 保存 does.
  function markedDocs() {
    commitOutgoing();
    return store.docs.filter(Unsaved.isMarked).map(function (doc) {
      return { title: doc.name || DEFAULT_NAME, path: doc.filePath, save: function () { return saveDoc(doc, false); } };
    });
  }

  // Web pages become Markdown and stay unbound, so 保存 never writes Markdown over the page itself.
  // `unread` lists files of the same open that could not be read before they got here ({ name }).
  function importMdFiles(files, unread) {
    if (!files || !files.length) return Promise.resolve();
    commitEditor();
    var made = 0;
    var bound = 0;
    var failed = (unread || []).slice();
    return files.reduce(function (chain, file) {
      return chain.then(function () {
        return FileSaver.readText(file).then(function (text) {
          var name = file.name.replace(KNOWN_EXT, '');
          var isPage = PAGE_EXT.test(file.name);
          var doc = create(name, isPage ? HtmlToMd.htmlToMd(text) : text);
          made++;
          if (!isPage && file.diskPath) {
            BoundFile.bind(doc, file);
            bound++;
          }
        }, function () {
          failed.push({ name: file.name });
        });
      });
    }, Promise.resolve()).then(function () {
      save();
      refreshAll();
      if (made) toast('已导入 ' + made + ' 份文档' + (bound ? '（已关联源文件，保存会直接覆盖）' : ''));
      if (failed.length) UI.alert(FileSaver.unreadMessage(failed));
    });
  }

  function openFiles() {
    if (!FileSaver.isDesktop()) {
      els.fileInput.click();
      return Promise.resolve();
    }
    return FileSaver.openFiles({ multiple: true, filters: OPEN_FILTERS }).then(function (res) {
      if (res.cancelled) return;
      if (!res.ok) return UI.alert('打开失败：' + (res.error || '未知错误'));
      return importMdFiles(res.files, res.failed).then(function () {
        return FileSaver.tellRead(res);
      });
    });
  }

  // The list is copied before the input is cleared: clearing empties it, and clearing lets the same file be chosen again.
  function onFileInput() {
    var files = Array.prototype.slice.call(els.fileInput.files || []);
    els.fileInput.value = '';
    return importMdFiles(files);
  }

  function exportHtml() {
    var doc = commit();
    if (!doc) return Promise.resolve();
    var name = doc.name || FILE_TITLE;
    // A document with formulas carries KaTeX's sheet with its fonts, and its diagrams as SVG, so the file shows them
    // on its own.
    return Diagrams.inline(render(editor.text())).then(function (body) {
      return Promise.all([PdfExport.loadPaperCss(), MdMath.sheetFor(body)]).then(function (sheets) {
        var page = PdfExport.buildDoc({ title: name, bodyHtml: body, wrap: true, paperCss: sheets[0], css: sheets[1],
          flat: false });
        FileSaver.download(name + '.html', page, HTML_TYPE);
        toast('已导出 .HTML');
      });
    }).catch(function (err) {
      return UI.alert('导出 HTML 失败：' + FileSaver.errorText(err));
    });
  }

  function exportPdf() {
    var doc = commit();
    if (!doc) return;
    return Diagrams.inline(render(editor.text())).then(function (body) {
      return ExportDialog.open({ title: doc.name || FILE_TITLE, bodyHtml: body, wrap: true });
    });
  }

  function sendToHtml() {
    var doc = commit();
    if (!doc) return;
    App.toHtmlEditor(doc.name || '来自 Markdown', render(editor.text()));
    toast('已转到 HTML 编辑器');
  }

  // ---- Start-up ----

  // Stored records are untrusted: every field gets its type, and a missing or repeated id a fresh one.
  function normalise(records) {
    store.docs = [];
    records.forEach(function (r) {
      var text = function (v) { return v == null ? '' : String(v); };
      var id = text(r.id);
      var taken = !id || store.docs.some(function (d) { return d.id === id; });
      store.docs.push({
        id: taken ? newId(Date.now()) : id,
        name: text(r.name),
        content: text(r.content),
        filePath: text(r.filePath),
        fileStamp: BoundFile.storedStamp(r.fileStamp),
        fileForm: BoundFile.storedForm(r.fileForm),
        modified: r.modified === true,
        updated: Number(r.updated) || 0,
      });
    });
    return store.docs;
  }

  function startLibrary(records) {
    var docs = normalise(records);
    store.currentId = docs.length ? docs[0].id : null;
    dropOldWelcome();
    if (!store.docs.length) create(DEFAULT_NAME, '');
  }

  function bindClick(id, handler) {
    $(id).addEventListener('click', handler);
  }

  function init() {
    library = FileSaver.library(STORE_KEY);
    Unsaved.register({ marked: markedDocs });
    return library.load().then(function (docs) {
      startLibrary(docs);
      els.newDoc.addEventListener('click', newDoc);
      els.delBtn.addEventListener('click', deleteDoc);
      els.title.addEventListener('input', onTitleInput);
      editor.scroller.addEventListener('scroll', sync.onEditorScroll);
      els.toolbar.addEventListener('click', onToolbarClick);
      // The preview shows the text; a task box ticked there would stay ticked in a part the next rendering keeps.
      els.preview.addEventListener('click', function (e) {
        if (e.target.matches && e.target.matches('input[type="checkbox"]')) e.preventDefault();
      });
      DocClean.holdLinks(els.preview);
      els.fontSize.addEventListener('change', onFontSize);
      bindSplitter();
      window.addEventListener('resize', onResize);
      els.modeBar.addEventListener('click', onModeClick);
      bindClick('btn-export-html', exportHtml);
      bindClick('btn-save-md', function () { saveMd(false); });
      bindClick('btn-saveas-md', function () { saveMd(true); });
      bindClick('btn-import-md', openFiles);
      els.fileInput.addEventListener('change', onFileInput);
      bindClick('btn-print-pdf', exportPdf);
      bindClick('btn-send-html', sendToHtml);
      window.addEventListener('pagehide', flushPending);
      document.addEventListener('visibilitychange', function () {
        if (document.visibilityState === 'hidden') flushPending();
      });
      refreshAll();
    });
  }

  return {
    toast: toast,
    render: render,
    countWords: countWords,
    loadExternal: loadExternal,
    importFiles: importMdFiles,
    init: init,
    newDoc: newDoc,
    save: function () { return saveMd(false); },
    saveAs: function () { return saveMd(true); },
    open: openFiles,
    exportPdf: exportPdf,
  };
})();
