// HTML view: the page library, the rich-text / source / preview panes, a page's own style sheet, import and conversion.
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

  // ---- Constants ----
  var STORE_KEY = 'qorn_html_docs_v1';
  var DEFAULT_TITLE = '未命名网页';
  var SCOPE = '#html-editor';
  var REGION_CLASS = 'doc-paper html-edit';
  var MIN_SHEET_WIDTH = 320;
  var CONTENT_DELAY = 300;
  var TITLE_DELAY = 400;
  var RESIZE_DELAY = 160;
  var HTML_TYPE = 'text/html;charset=utf-8';
  var MD_TYPE = 'text/markdown;charset=utf-8';
  var PAGE_FILE = /\.html?$/i;
  var MD_FILE = /\.(md|markdown|txt)$/i;
  var LINK_ATTRS = ['href', 'xlink:href'];
  var RESOURCE_FILE = /\.(css|png|jpe?g|gif|webp|svg|bmp|avif)$/i;
  var OPEN_FILTERS = [
    { name: '网页 / Markdown', extensions: ['html', 'htm', 'md', 'markdown', 'txt'] },
    { name: '样式与图片（与网页同批选中即自动内联）', extensions: ['css', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif'] },
    { name: '全部文件', extensions: ['*'] },
  ];

  var el = {};
  [
    ['items', 'html-doc-items'], ['newDoc', 'btn-html-new-doc'], ['title', 'html-title'], ['savedTo', 'html-saved-to'],
    ['count', 'html-count'], ['srcBtn', 'btn-html-src'], ['previewBtn', 'btn-html-preview'], ['saveBtn', 'btn-save-html'],
    ['del', 'btn-html-del'], ['toolbar', 'html-toolbar'], ['fontSize', 'html-fontsize'], ['linkBtn', 'btn-html-link'],
    ['editPane', 'html-edit-pane'], ['editor', 'html-editor'], ['srcPane', 'html-src-pane'],
    ['frame', 'html-frame'], ['file', 'html-file'], ['importBtn', 'btn-html-import'], ['toMdBtn', 'btn-html-to-md'],
    ['exportMdBtn', 'btn-html-export-md'], ['printBtn', 'btn-html-print'], ['saveAsBtn', 'btn-saveas-html'],
  ].forEach(function (pair) {
    el[pair[0]] = document.getElementById(pair[1]);
  });

  // The source pane: the page's HTML, highlighted, with find and replace.
  var src = CodeEditor.create(el.srcPane, {
    language: 'html',
    id: 'html-src',
    placeholder: 'HTML 源码…',
    onChange: function () { scheduleContentStore(); },
  });

  // The scoped sheet of the current page; last in the head so that it wins over the workbench and paper sheets.
  var docStyle = document.createElement('style');
  docStyle.id = 'html-doc-style';
  document.head.appendChild(docStyle);

  // ---- Library ----

  function isBlank(text) {
    return !text || !String(text).trim();
  }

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
        fileStamp: BoundFile.storedStamp(raw.fileStamp),
        fileForm: BoundFile.storedForm(raw.fileForm),
        modified: raw.modified === true,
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
    var fields = { content: sourceMode ? src.text() : el.editor.innerHTML, title: normalTitle(el.title.value) };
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
      Unsaved.markItem(li, doc);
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
    var binding = FileSaver.bindingLabel(doc.filePath, '网页', failed, Unsaved.isMarked(doc));
    label.classList.toggle('bound', !!doc.filePath && !failed);
    label.classList.toggle('failed', !!failed);
    label.classList.toggle('unsaved', Unsaved.isMarked(doc) && !failed);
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
    var body = disableLinks(sourceMode ? src.text() : el.editor.innerHTML);
    var sheets = [wrap ? PdfExport.loadPaperCss() : '', MdMath.sheetFor(body)];
    return Promise.all(sheets).then(function (loaded) {
      // A mode change while the sheets were loading wins over this older request.
      if (seq !== previewSeq) return;
      el.frame.srcdoc = PdfExport.buildDoc({
        title: normalTitle(el.title.value),
        bodyHtml: body,
        css: withMath(doc ? doc.css : '', loaded[1]),
        bodyClass: doc ? doc.bodyClass : '',
        wrap: wrap,
        paperCss: loaded[0],
      });
      showPane('preview');
      el.previewBtn.classList.add('btn-primary');
      previewOn = true;
    });
  }

  function sourceOn() {
    rememberedPane = previewOn ? 'preview' : 'edit';
    if (previewOn) previewOff();
    src.setText(el.editor.innerHTML);
    showPane('source');
    el.srcBtn.classList.add('btn-primary');
    sourceMode = true;
    updateCount();
  }

  // Leaving source mode while its preview shows rebuilds that preview from the region, so the screen always
  // matches one of the four states and the preview button's highlight never outlives what it shows.
  function sourceOff() {
    sourceMode = false;
    var source = src.text();
    if (!isBlank(source)) setRegionHtml(source);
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
      src.setText('');
      el.count.textContent = '';
      showPane('edit');
      return;
    }
    el.title.value = doc.title;
    setRegionHtml(doc.content);
    src.setText(doc.content);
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
    docStyle.textContent = StyleScoper.scopeCss(css, SCOPE, { mediaWidth: appliedWidth, printHit: false });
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

  // The mark is stored at once: the timed store may never come if the window closes first.
  function noteEdit() {
    noteShown();
    var doc = shown();
    if (!doc || !Unsaved.edited(doc)) return;
    save();
    renderList();
    paintSavedTo();
  }

  function scheduleContentStore() {
    noteEdit();
    clearTimeout(contentTimer);
    contentTimer = setTimeout(storeCurrent, CONTENT_DELAY);
  }

  function scheduleTitleStore() {
    noteEdit();
    clearTimeout(titleTimer);
    titleTimer = setTimeout(storeCurrent, TITLE_DELAY);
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

  // ---- Outline ----

  var outline = Outline.attach({
    box: document.getElementById('html-outline'),
    tree: document.getElementById('html-outline-tree'),
    toggle: document.getElementById('btn-html-outline'),
    root: el.editor,
    pane: el.editPane,
    scrollers: [el.editPane],
  });

  function markCaretSection() {
    var at = window.getSelection().anchorNode;
    if (!at || !el.editor.contains(at)) return;
    outline.markLast(function (heading) {
      return heading.contains(at) || !!(heading.compareDocumentPosition(at) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
  }

  // ---- Start ----

  function bindInputs() {
    el.editor.addEventListener('input', function () {
      updateCount();
      scheduleContentStore();
    });
    el.title.addEventListener('input', scheduleTitleStore);
    DocClean.holdLinks(el.editor);
    el.editor.addEventListener('keyup', markCaretSection);
    el.editor.addEventListener('mouseup', markCaretSection);
    new ResizeObserver(onRegionResize).observe(el.editor);
    RichText.attach({
      region: el.editor, toolbar: el.toolbar, fontSize: el.fontSize, linkBtn: el.linkBtn,
      changed: function () {
        storeCurrent();
        updateCount();
      },
    });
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
    Unsaved.register({ marked: markedDocs });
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

  function baseTitle(name, ending) {
    return name.replace(ending, '');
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
      return PageImport.eachInTurn(notes, UI.alert).then(function () {});
    }
    // The shown page keeps its edits; the new records become current but are shown only by the closing refresh.
    storeCurrent();
    var made = 0;
    var styled = false;
    var bound = false;
    var missing = [];
    return PageImport.eachInTurn(pages, function (file) {
      return FileSaver.readText(file).then(function (html) {
        return PageImport.inlinePage(html, assets);
      }).then(function (result) {
        var doc = create(baseTitle(file.name, PAGE_FILE), result.html, result.css, result.bodyClass);
        made++;
        if (file.diskPath) {
          BoundFile.bind(doc, file);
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
      return PageImport.eachInTurn(texts, function (file) {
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
      if (missing.length) messages.push(PageImport.missingMessage(missing));
      if (unreadable.length) messages.push(FileSaver.unreadMessage(unreadable));
      return PageImport.eachInTurn(messages, UI.alert);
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
        return FileSaver.tellRead(result);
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
    if (!doc) return Promise.resolve(false);
    storeCurrent();
    return saveDoc(doc, asNew, saveName());
  }

  // A page with formulas carries KaTeX's sheet after its own; one without keeps its sheet as it is. A page saved here
  // and opened again holds the sheets the file builder writes (its fallback, the code colours, KaTeX's) in its own
  // style: those copies are left out, so each is written once however often the page goes round.
  function withMath(css, mathCss) {
    var own = [PdfExport.fallbackCss, PdfExport.hljsCss, mathCss].filter(Boolean);
    var text = own.reduce(function (rest, sheet) { return rest.split(sheet).join(''); }, css || '');
    if (text !== (css || '')) text = text.trim();
    return mathCss ? (text ? text + '\n' : '') + mathCss : text;
  }

  // Writes a stored page under the name `name` to its file, or through the dialog; resolves true when written.
  function saveDoc(doc, asNew, name) {
    var fileName = name + '.html';
    var page = { title: name, bodyHtml: doc.content, css: doc.css, bodyClass: doc.bodyClass, flat: false };
    var overwrite = !asNew && !!doc.filePath;
    var token = Unsaved.saving(doc);
    return MdMath.sheetFor(page.bodyHtml).then(function (mathCss) {
      page.css = withMath(page.css, mathCss);
      var content = PdfExport.buildDoc(page);
      return overwrite
        ? FileSaver.save({ path: doc.filePath, content: content, mime: HTML_TYPE, stamp: doc.fileStamp, form: doc.fileForm })
        : FileSaver.saveAs({ defaultName: fileName, content: content, mime: HTML_TYPE, form: doc.fileForm });
    }).then(function (result) {
      // 保存 of a file changed on disk may have gone elsewhere at the user's choice: the page follows it.
      var moved = result.ok && !!result.path && result.path !== doc.filePath;
      var followed = BoundFile.follow(doc, result);
      if (Unsaved.settled(doc, token, result) || followed) {
        save();
        renderList();
      }
      if (shown() === doc) paintSavedTo(overwrite && result.fellBack ? result.error : '');
      FileSaver.reportSave(result, overwrite ? FileSaver.baseName(doc.filePath) : fileName, overwrite && !moved, toast);
      return !!result.ok && !result.web && !result.fellBack;
    });
  }

  // Bound pages with edits not in their files, each with a way to write it as 保存 does once it is shown.
  // Listing them stores nothing (a close may be under way); the panes' text is stored when one is saved.
  function markedDocs() {
    return docs.filter(Unsaved.isMarked).map(function (doc) {
      var name = doc === shown() ? saveName() : normalTitle(doc.title);
      return {
        title: name,
        path: doc.filePath,
        save: function () {
          storeCurrent();
          return saveDoc(doc, false, name);
        },
      };
    });
  }

  // Resolves { mode, markdown } for the shown page, or null when there is none or the choice is cancelled.
  function convertCurrent() {
    var doc = shown();
    if (!doc) return Promise.resolve(null);
    storeCurrent();
    return MdModeDialog.choose(doc.content, doc.css).then(function (mode) {
      if (!mode) return null;
      return { mode: mode, markdown: HtmlToMd.htmlToMd(doc.content, { layoutMode: mode, css: doc.css }) };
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

  return {
    init: init,
    loadDoc: loadDoc,
    importFiles: importFiles,
    scopeCss: function (css, scope, opts) { return StyleScoper.scopeCss(css, scope, opts); },
    htmlToMd: function (html, opts) { return HtmlToMd.htmlToMd(html, opts); },
    compareLayoutModes: function (html, css) { return HtmlToMd.compareLayoutModes(html, css); },
    chooseMdMode: function (html, css) { return MdModeDialog.choose(html, css); },
    newDoc: newDoc,
    save: function () { return saveHtml(false); },
    saveAs: function () { return saveHtml(true); },
    open: openHtml,
    exportPdf: exportPdf,
  };
})();
