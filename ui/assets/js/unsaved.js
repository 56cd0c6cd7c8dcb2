// Edits not yet saved to a bound file: the mark on such documents, and the question before the window closes.
'use strict';

var Unsaved = (function () {
  // Each view that holds bound documents, as { marked() -> [{ title, path, save() -> Promise of true when written }] }.
  var views = [];
  // Edits per record since the page started; a save that finished after a later edit leaves the mark on.
  var edits = new WeakMap();
  var asking = false;

  var MARK = '●';
  var MARK_TITLE = '有未保存到文件的修改';

  function isMarked(doc) {
    return !!doc && !!doc.filePath && doc.modified === true;
  }

  // Counts an edit of `doc`; true when it made a bound document newly marked, so the caller stores and repaints.
  function edited(doc) {
    edits.set(doc, (edits.get(doc) || 0) + 1);
    if (!doc.filePath || doc.modified) return false;
    doc.modified = true;
    return true;
  }

  // What to hand back to `settled` once the save started now has finished.
  function saving(doc) {
    return edits.get(doc) || 0;
  }

  // Only a file really written clears the mark: a browser download or a fallback after a failed write does not.
  // True when the mark changed.
  function settled(doc, token, result) {
    if (!result.ok || result.web || result.fellBack || !result.path || result.path !== doc.filePath) return false;
    var modified = saving(doc) !== token;
    if (doc.modified === modified) return false;
    doc.modified = modified;
    return true;
  }

  // The list item of `doc` gets the mark in front of its name.
  function markItem(li, doc) {
    if (!isMarked(doc)) return;
    var mark = document.createElement('span');
    mark.className = 'unsaved-mark';
    mark.textContent = MARK;
    mark.title = MARK_TITLE;
    li.classList.add('unsaved');
    li.insertBefore(mark, li.firstChild);
  }

  function register(view) {
    views.push(view);
  }

  function markedDocs() {
    return views.reduce(function (all, view) {
      return all.concat(view.marked());
    }, []);
  }

  function nameOf(doc) {
    return doc.title + '（' + FileSaver.baseName(doc.path) + '）';
  }

  function closeWindow() {
    return window.__HOST__.invoke('close_window', {}).catch(function (e) {
      return UI.alert('窗口没能关闭：' + UI.errorText(e));
    });
  }

  // One after another, so that each save's own questions and messages come in turn; the names not written are kept.
  function saveAll(docs) {
    var failed = [];
    return docs
      .reduce(function (chain, doc) {
        return chain.then(function () {
          return doc.save().then(function (written) {
            if (!written) failed.push(nameOf(doc));
          });
        });
      }, Promise.resolve())
      .then(function () {
        return failed;
      });
  }

  function ask(docs) {
    var names = docs.map(function (doc) {
      return '· ' + nameOf(doc);
    });
    var message = '这些文档有未保存到文件的修改：\n' + names.join('\n') + '\n\n关闭前要保存它们吗？';
    return UI.confirm(message, { okText: '全部保存', altText: '不保存', cancelText: '取消' }).then(function (choice) {
      if (choice === 'alt') return closeWindow();
      if (!choice) return null;
      return saveAll(docs).then(function (failed) {
        if (!failed.length) return closeWindow();
        return UI.alert('这些文档没能保存到文件，窗口没有关闭：\n' + failed.join('\n'));
      });
    });
  }

  // The host asks before its window closes; the page answers with close_window when it may close. True tells the
  // host the page heard it; a second request while the question is open is the same question.
  function requestClose() {
    if (asking) return true;
    var docs = markedDocs();
    if (!docs.length) {
      closeWindow();
      return true;
    }
    asking = true;
    ask(docs)
      .catch(function (e) {
        return UI.alert('关闭前没能保存：' + UI.errorText(e));
      })
      .then(function () {
        asking = false;
      });
    return true;
  }

  // A plain browser has no host to ask first: its own prompt stands in, and only when something would be lost.
  function onBeforeUnload(e) {
    if (FileSaver.isDesktop() || !markedDocs().length) return;
    e.preventDefault();
    e.returnValue = '';
  }

  window.addEventListener('beforeunload', onBeforeUnload);

  return {
    isMarked: isMarked,
    edited: edited,
    saving: saving,
    settled: settled,
    markItem: markItem,
    register: register,
    requestClose: requestClose,
  };
})();
