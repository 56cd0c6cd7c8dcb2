// Workbench shell: view switching, support dialog, web-site link, file shortcuts, the bridge between the editors,
// drop import, start-up.
'use strict';

var App = (function () {
  // The frame's elements are found once, before any document is shown: a document may carry any id or class (a
  // heading "# support-root" gets that id), and a later lookup by it could find the document's element instead.
  var views = {
    md: document.getElementById('view-md'),
    html: document.getElementById('view-html'),
  };
  var supportRoot = document.getElementById('support-root');
  var dropOverlay = document.getElementById('drop-overlay');
  var tabs = document.querySelectorAll('.topbar .tab');

  function showView(name) {
    tabs.forEach(function (tab) {
      tab.classList.toggle('active', tab.dataset.view === name);
    });
    Object.keys(views).forEach(function (key) {
      if (views[key]) views[key].classList.toggle('hidden', key !== name);
    });
  }

  function openInBrowser(url) {
    window.open(url, '_blank', 'noopener,noreferrer');
  }

  function openUrl(url) {
    if (!FileSaver.isDesktop()) {
      openInBrowser(url);
      return;
    }
    // The host refuses schemes it does not open; the browser's own way is the quiet fallback.
    window.__HOST__.invoke('open_url', { url: String(url) }).catch(function () {
      openInBrowser(url);
    });
  }

  function toggleSupport(on) {
    var root = supportRoot;
    if (!root) return;
    root.classList.toggle('hidden', !on);
    if (on) {
      var card = root.querySelector('.support-card');
      if (card) card.focus({ preventScroll: true });
    }
  }

  function supportShowing() {
    return !!supportRoot && !supportRoot.classList.contains('hidden');
  }

  function bindClick(id, handler) {
    var el = document.getElementById(id);
    if (el) el.addEventListener('click', handler);
  }

  function toMdEditor(title, text) {
    MD.loadExternal(title || '未命名文档', text == null ? '' : String(text));
    showView('md');
  }

  function toHtmlEditor(title, body) {
    HTMLEditor.loadDoc(title || '未命名网页', body == null ? '' : String(body), '');
    showView('html');
  }

  // ---- drop import: dropped files and folders go to the view of their kind ----

  var MAX_FILES = 400;
  var MAX_DEPTH = 5;
  var MD_EXTENSIONS = ['md', 'markdown', 'mdown', 'mkd', 'mkdn', 'mdwn', 'txt', 'text'];
  var MD_NAME_END = new RegExp('\\.(' + MD_EXTENSIONS.join('|') + ')$', 'i');
  var HTML_EXTENSIONS = ['html', 'htm', 'xhtml'];
  var MD_TYPES = [
    'text/markdown',
    'text/x-markdown',
    'text/x-web-markdown',
    'text/plain',
    'application/markdown',
    'application/x-markdown',
  ];
  var NO_FILE_MESSAGE =
    '这次拖放没有读到文件。\n· 拖的是文件夹：请等窗口提示"松手即导入"再松手；\n· 拖的是纯文本或链接：请改用「打开 .md」按钮。';
  var ASSETS_ONLY_MESSAGE =
    '投进来的都是样式或图片文件，没有 .html 网页。\n把网页和它同目录的 .css / 图片一起选中再拖，外部样式就会自动内联。';
  var PDF_MESSAGE =
    'PDF 已经不在工作台的支持范围了。\n本工作台只做两件事：Markdown 编辑、HTML 编辑（都能导出 PDF）。\n需要改 PDF 里的文字，请先在别处转成 .md 或 .html 再拖进来。';
  var UNKNOWN_MESSAGE =
    '没认出可导入的文件。\n支持：.md / .markdown / .txt、.html（连同同批 .css 与图片），也可以直接拖文件夹。';
  var dragDepth = 0;

  // A name has an extension when it ends in a dot and one to eight ASCII letters or digits.
  function extensionOf(name) {
    var m = /\.([A-Za-z0-9]{1,8})$/.exec(name || '');
    return m ? m[1].toLowerCase() : '';
  }

  function classify(file) {
    var ext = extensionOf(file.name);
    var type = String(file.type || '').toLowerCase();
    if (ext === 'pdf' || type === 'application/pdf') return 'pdf';
    if (HTML_EXTENSIONS.indexOf(ext) >= 0 || type === 'text/html') return 'html';
    if (MD_EXTENSIONS.indexOf(ext) >= 0 || MD_TYPES.indexOf(type) >= 0) return 'md';
    // README, LICENSE, Makefile… open as Markdown; text/css with an extension stays an asset for inlining.
    if (!ext && (type === '' || type.indexOf('text/') === 0)) return 'md';
    return 'asset';
  }

  // Engines differ in what they fill during a drag; a missed file drag would let the webview navigate to
  // the file and replace the workbench, so any one of the three signs counts.
  function hasFiles(e) {
    var dt = e && e.dataTransfer;
    if (!dt) return false;
    if (dt.files && dt.files.length > 0) return true;
    if (dt.items && Array.prototype.some.call(dt.items, function (item) {
      return item.kind === 'file';
    })) return true;
    return !!dt.types && Array.prototype.indexOf.call(dt.types, 'Files') >= 0;
  }

  function entryOf(item) {
    try {
      if (item.webkitGetAsEntry) return item.webkitGetAsEntry();
      return item.getAsEntry ? item.getAsEntry() : null;
    } catch (e) {
      // An item that cannot give an entry is skipped; the plain file list still covers it.
      return null;
    }
  }

  function fileOfEntry(entry) {
    return new Promise(function (resolve) {
      try {
        entry.file(resolve, function () {
          resolve(null);
        });
      } catch (e) {
        resolve(null);
      }
    });
  }

  function readBatch(reader) {
    return new Promise(function (resolve) {
      try {
        reader.readEntries(resolve, function () {
          resolve([]);
        });
      } catch (e) {
        resolve([]);
      }
    });
  }

  // Walks entries one after another; `add` returns false once the list is full.
  function walkEntries(entries, level, add) {
    return entries.reduce(function (chain, entry) {
      return chain.then(function (more) {
        return more ? walkEntry(entry, level, add) : false;
      });
    }, Promise.resolve(true));
  }

  function walkEntry(entry, level, add) {
    if (level > MAX_DEPTH) return Promise.resolve(true);
    if (entry.isFile) return fileOfEntry(entry).then(add);
    if (!entry.isDirectory) return Promise.resolve(true);
    var reader = entry.createReader();
    function next() {
      return readBatch(reader).then(function (batch) {
        if (!batch.length) return true;
        return walkEntries(batch, level + 1, add).then(function (more) {
          return more ? next() : false;
        });
      });
    }
    return next();
  }

  // Everything the drop event offers is taken before the first pause: the data transfer is emptied
  // once the event handler returns.
  function collectDrop(dt) {
    var files = [];
    var seen = {};
    function add(file) {
      if (files.length >= MAX_FILES) return false;
      if (file && file.name) {
        var key = file.name + '|' + (file.size || 0) + '|' + (file.lastModified || 0);
        if (!seen[key]) {
          seen[key] = true;
          files.push(file);
        }
      }
      return files.length < MAX_FILES;
    }
    var plain = dt && dt.files ? Array.prototype.slice.call(dt.files) : [];
    var entries = [];
    Array.prototype.forEach.call((dt && dt.items) || [], function (item) {
      var entry = item.kind === 'file' ? entryOf(item) : null;
      if (entry) entries.push(entry);
    });
    var folderNames = entries
      .filter(function (entry) {
        return entry.isDirectory;
      })
      .map(function (entry) {
        return entry.name;
      });
    var walked = folderNames.length ? walkEntries(entries, 1, add) : Promise.resolve();
    return walked
      .catch(function () {
        // A failing walk only narrows the result; what was collected so far is kept.
      })
      .then(function () {
        // A folder stands in the plain list as a file of its own name; it is no document.
        if (!files.length) {
          plain.forEach(function (file) {
            if (folderNames.indexOf(file.name) < 0) add(file);
          });
        }
        return files;
      });
  }

  function readText(file) {
    return Promise.resolve()
      .then(function () {
        return FileSaver.readText(file);
      })
      .then(
        function (text) {
          return { file: file, text: text };
        },
        function () {
          return { file: file, failed: true };
        }
      );
  }

  var MB = 1024 * 1024;

  // Files the host's drop bridge did not read: too large for the per-file limit, or failing to read.
  function skippedMessage(skipped) {
    return (
      '这些文件没有导入：\n· ' +
      skipped
        .map(function (s) {
          if (s.reason === 'size') {
            return s.name + '（' + (s.size / MB).toFixed(1) + ' MB，超过单个文件 ' + s.limit / MB + ' MB 的上限）';
          }
          return (s.name ? s.name + '：' : '') + '读取失败（' + s.error + '）';
        })
        .join('\n· ')
    );
  }

  function docName(fileName) {
    return fileName.replace(MD_NAME_END, '');
  }

  // `skipped` lists what the host's drop bridge left out (see skippedMessage); it is named at the end.
  function routeDrop(files, skipped) {
    var kinds = { md: [], html: [], pdf: [], asset: [] };
    (files || []).forEach(function (file) {
      kinds[classify(file)].push(file);
    });
    var mds = kinds.md;
    var htmls = kinds.html;
    var pdfs = kinds.pdf;
    var done = [];
    var groups = [];
    var unread = [];
    var htmlFailed = false;

    var mdStep = !mds.length
      ? Promise.resolve()
      : Promise.all(mds.map(readText)).then(function (results) {
          // An unreadable file is named at the end instead of becoming an empty document.
          var read = results.filter(function (r) {
            if (r.failed) unread.push(r.file.name);
            return !r.failed;
          });
          read.forEach(function (r) {
            MD.loadExternal(docName(r.file.name), r.text);
          });
          if (read.length) {
            done.push(read.length + ' 份 Markdown');
            groups.push(['md', read.length]);
          }
        });

    return mdStep
      .then(function () {
        if (!htmls.length) return;
        return Promise.resolve()
          .then(function () {
            return HTMLEditor.importFiles(htmls.concat(kinds.asset));
          })
          .then(
            function () {
              done.push(htmls.length + ' 个网页');
              groups.push(['html', htmls.length]);
            },
            function (e) {
              htmlFailed = true;
              UI.alert('网页导入失败：' + FileSaver.errorText(e));
            }
          );
      })
      .then(function () {
        // Routing is done once the message is up; it does not wait for the user to answer it.
        if (!htmls.length && kinds.asset.length && !mds.length) {
          UI.alert(ASSETS_ONLY_MESSAGE);
          return;
        }
        if (!done.length) {
          if (unread.length) UI.alert('这些文件没能读取：\n· ' + unread.join('\n· '));
          else if (!htmlFailed) UI.alert(pdfs.length ? PDF_MESSAGE : UNKNOWN_MESSAGE);
          return;
        }
        // The sort is stable and Markdown is recorded first, so a tie goes to Markdown.
        groups.sort(function (a, b) {
          return b[1] - a[1];
        });
        showView(groups[0][0]);
        var message = '已导入：' + done.join('、');
        if (pdfs.length) message += '（' + pdfs.length + ' 个 PDF 已跳过：工作台不再支持 PDF 导入）';
        if (unread.length) message += '；未能读取：' + unread.join('、');
        MD.toast(message);
        var renamed = (files || [])
          .map(function (file) {
            return file.name;
          })
          .filter(function (name) {
            return name.indexOf('\uFFFD') >= 0;
          });
        if (renamed.length) UI.alert(FileSaver.renamedMessage(renamed, false));
      })
      .catch(function (e) {
        UI.alert('导入失败：' + FileSaver.errorText(e));
      })
      .then(function () {
        if (skipped && skipped.length) UI.alert(skippedMessage(skipped));
      });
  }

  function showDropOverlay(on) {
    if (dropOverlay) dropOverlay.classList.toggle('hidden', !on);
  }

  function onDragOver(e) {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (e.type === 'dragenter') dragDepth++;
    e.dataTransfer.dropEffect = 'copy';
    showDropOverlay(true);
  }

  function onDragLeave(e) {
    if (!hasFiles(e)) return;
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) showDropOverlay(false);
  }

  // The veil goes on every drop, also one that carries nothing the router can use.
  function onDrop(e) {
    var skipped = e.dataTransfer && e.dataTransfer.hostSkipped;
    dragDepth = 0;
    showDropOverlay(false);
    if (!hasFiles(e) && !skipped) return;
    e.preventDefault();
    collectDrop(e.dataTransfer).then(function (files) {
      if (files.length) routeDrop(files, skipped);
      else UI.alert(skipped && skipped.length ? skippedMessage(skipped) : NO_FILE_MESSAGE);
    });
  }

  function onDragEnd() {
    dragDepth = 0;
    showDropOverlay(false);
  }

  // ---- file shortcuts: Ctrl and a letter run a file button of the active view ----

  // Each row: the key, whether Shift is held, and the view operation that the button runs.
  var SHORTCUTS = [
    { key: 's', shift: false, op: 'save' },
    { key: 's', shift: true, op: 'saveAs' },
    { key: 'o', shift: false, op: 'open' },
    { key: 'n', shift: false, op: 'newDoc' },
    { key: 'p', shift: false, op: 'exportPdf' },
  ];
  // The in-page dialogs and the mode chooser leave the page when closed; the others are hidden. All stand directly in
  // the body, where no document's element does.
  var DIALOG_LAYERS = ':scope > .ui-overlay, :scope > #ex-overlay, :scope > #support-root';

  function activeEditor() {
    return views.html && !views.html.classList.contains('hidden') ? HTMLEditor : MD;
  }

  function dialogShowing() {
    return Array.prototype.some.call(document.body.querySelectorAll(DIALOG_LAYERS), function (layer) {
      return !layer.classList.contains('hidden');
    });
  }

  function shortcutOf(e) {
    if (!e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return null;
    var key = String(e.key).toLowerCase();
    return SHORTCUTS.filter(function (row) {
      return row.key === key && row.shift === e.shiftKey;
    })[0];
  }

  // The browser's own save, open, new window and print never run over the workbench. With a dialog up the
  // key does nothing at all, and a held key runs its operation once.
  function onShortcut(e) {
    var shortcut = shortcutOf(e);
    if (!shortcut) return;
    e.preventDefault();
    if (e.repeat || dialogShowing()) return;
    activeEditor()[shortcut.op]();
  }

  // 1. Views and tabs.
  tabs.forEach(function (tab) {
    tab.addEventListener('click', function () {
      showView(tab.dataset.view);
    });
  });

  // 2. Support dialog, Escape, the file shortcuts and the web-site link.
  bindClick('btn-support', function () {
    toggleSupport(true);
  });
  bindClick('support-close', function () {
    toggleSupport(false);
  });
  bindClick('support-mask', function () {
    toggleSupport(false);
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && supportShowing()) toggleSupport(false);
  });
  document.addEventListener('keydown', onShortcut);
  bindClick('site-link', function (e) {
    e.preventDefault();
    openUrl(e.currentTarget.href);
  });

  // 3. The shell object with the editor bridge.
  var app = {
    toMdEditor: toMdEditor,
    toHtmlEditor: toHtmlEditor,
  };

  // 4. The whole window is one drop zone.
  window.addEventListener('dragenter', onDragOver);
  window.addEventListener('dragover', onDragOver);
  window.addEventListener('dragleave', onDragLeave);
  window.addEventListener('drop', onDrop);
  window.addEventListener('dragend', onDragEnd);

  // 5. After the host replaced a page whose process ended, the user hears it once: the mark leaves the address.
  var recovered = /[?&]recovered=(\w+)/.exec(location.search);
  if (recovered) {
    history.replaceState(null, '', location.pathname);
    UI.alert(
      (recovered[1] === 'memory' ? '工作台页面因为内存不足被系统结束了' : '工作台页面意外退出了') +
        '，已经重新载入。\n文档库里存过的内容都在；退出前最后一两秒的输入可能没来得及保存，请看一眼当前文档。'
    );
  }

  // Files named on the host's command line open once both editors have started, bound as from the open
  // dialog: Markdown and text in the Markdown view, pages in the HTML view.
  function openStartFiles() {
    if (!FileSaver.isDesktop()) return Promise.resolve();
    return window.__HOST__
      .invoke('take_start_files', {})
      .then(null, function () {
        // A host that cannot hand over start files was started with none.
        return [];
      })
      .then(function (paths) {
        if (!Array.isArray(paths) || !paths.length) return;
        return FileSaver.readDiskFiles(paths).then(function (read) {
          var byKind = function (kind) {
            return read.files.filter(function (file) {
              return classify(file) === kind;
            });
          };
          var texts = byKind('md');
          var pages = byKind('html');
          var others = read.files.filter(function (file) {
            return texts.indexOf(file) < 0 && pages.indexOf(file) < 0;
          });
          var first = texts.length
            ? MD.importFiles(texts, read.failed)
            : read.failed.length && UI.alert(FileSaver.unreadMessage(read.failed));
          return Promise.resolve(first)
            .then(function () {
              if (pages.length) showView(texts.length > pages.length ? 'md' : 'html');
              return pages.length && HTMLEditor.importFiles(pages);
            })
            .then(function () {
              return FileSaver.tellRead(read);
            })
            .then(function () {
              if (!others.length) return;
              var names = others.map(function (file) {
                return file.name;
              });
              return UI.alert('这些文件不是工作台能打开的类型，没有导入：\n' + names.join('\n'));
            });
        });
      })
      .catch(function (e) {
        UI.alert('打开命令行里的文件失败：' + FileSaver.errorText(e));
      });
  }

  // 6. The drop and shell operations.
  app.classify = classify;
  app.collectDrop = collectDrop;
  app.routeDrop = routeDrop;
  app.hasFiles = hasFiles;
  app.openUrl = openUrl;
  app.openStartFiles = openStartFiles;
  app.toggleSupport = toggleSupport;
  // The host calls this before its window closes.
  app.requestClose = Unsaved.requestClose;
  return app;
})();

// 7. Start the editors once the shell exists.
Promise.all([
  typeof MD !== 'undefined' && MD.init(),
  typeof HTMLEditor !== 'undefined' && HTMLEditor.init(),
]).then(App.openStartFiles);
