// File bridge: saving and opening through the host when it is there, browser downloads when it is not.
'use strict';

var FileSaver = (function () {
  // Host downloads waiting for the host's word on where they went, by object URL.
  var pendingDownloads = {};

  var TEXT_TYPE = 'text/plain;charset=utf-8';
  var IMAGE_TYPES = {
    png: 'image/png',
    jpg: 'image/jpeg',
    jpeg: 'image/jpeg',
    gif: 'image/gif',
    webp: 'image/webp',
    svg: 'image/svg+xml',
    bmp: 'image/bmp',
    avif: 'image/avif',
    ico: 'image/x-icon',
  };

  // ---- host and helpers ----

  function host() {
    var bridge = window.__HOST__;
    return bridge && typeof bridge.invoke === 'function' ? bridge : null;
  }

  function isDesktop() {
    return host() !== null;
  }

  function invoke(command, args) {
    return host().invoke(command, args);
  }

  var errorText = UI.errorText;

  function baseName(path) {
    if (!path) return '';
    var text = String(path);
    return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  }
  // The save button's tooltip opens with its name and keys, as the other file buttons' tooltips do.
  var SAVE_TITLE_HEAD = '保存（Ctrl+S）\n';

  // The saved-to label and the save button's tooltip for a document bound to `path` (or unbound);
  // `noun` names the kind of document ("文档", "网页"). `failed` is the reason the last save did not reach it;
  // `modified` says it was edited since it was last saved there or opened from there.
  function bindingLabel(path, noun, failed, modified) {
    if (path && failed) {
      return {
        text: '保存失败 · ' + (baseName(path) || path),
        title: '上次保存没能写入这个文件：\n' + path + '\n原因：' + failed + '\n\n磁盘上的文件还是之前的内容。',
        saveTitle: SAVE_TITLE_HEAD + '再试一次覆盖：' + path,
      };
    }
    if (path) {
      return {
        text: '已关联 ' + (baseName(path) || path) + (modified ? ' · 未保存' : ''),
        title: '这份' + noun + '已关联磁盘上的文件：\n' + path + (modified ? '\n有未保存到文件的修改。' : '') +
          '\n\n点【保存】直接覆盖它（不再弹框）。',
        saveTitle: SAVE_TITLE_HEAD + '直接覆盖：' + path,
      };
    }
    return {
      text: '未保存到文件',
      title: '这份' + noun + '还没有对应的磁盘文件。\n点【保存】会弹出对话框让你选一次位置，选定之后就不再弹了。',
      saveTitle: SAVE_TITLE_HEAD + '还没有对应文件：首次保存会弹出对话框选位置，之后直接覆盖',
    };
  }


  // The text after the last dot, lower-cased; a name without a dot counts as its own extension.
  function extension(name) {
    return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  }

  function base64ToBytes(text) {
    var binary = atob(text || '');
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // ---- saving ----

  // The host answers every download it was handed with where it went or why it could not be written.
  function onHostDownload(e) {
    var outcome = e.detail || {};
    var waiting = pendingDownloads[outcome.url];
    if (waiting) {
      delete pendingDownloads[outcome.url];
      waiting(outcome);
    } else if (outcome.error) {
      UI.alert(downloadFailedMessage(outcome));
    }
  }

  function downloadFailedMessage(outcome) {
    return '下载失败：' + outcome.name + ' 没能写入下载文件夹 ' + outcome.folder + '\n原因：' + outcome.error;
  }

  // Resolves { ok, name, path } once the file is written (inside the host `name` is its real name, after
  // any " (1)", and `path` where it lies; a browser tells nothing, so `path` is null there), or
  // { ok: false, name, folder, error } when the host could not write it.
  function download(name, content, type) {
    var blob = content instanceof Blob ? content : new Blob([content], { type: type || 'application/octet-stream' });
    var url = URL.createObjectURL(blob);
    var release = function () {
      try {
        URL.revokeObjectURL(url);
      } catch (e) {
        // A URL that cannot be released only costs memory until the page closes.
      }
    };
    var outcome = isDesktop()
      ? new Promise(function (resolve) {
          pendingDownloads[url] = resolve;
        }).then(function (told) {
          release();
          return told.error
            ? { ok: false, name: told.name, folder: told.folder, error: told.error }
            : { ok: true, name: baseName(told.path), path: told.path };
        })
      : Promise.resolve({ ok: true, name: name, path: null });
    // The link is never put into the document: the page the user works on gains nothing for a download, and the
    // host takes the download from the engine, whoever started it.
    var link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.click();
    if (!isDesktop()) setTimeout(release, 2000);
    return outcome;
  }

  function downloaded(name, content, mime) {
    return download(name, content, mime).then(function () {
      return { ok: true, path: null, web: true, name: name };
    });
  }

  // A failed native save still hands the content to a download, so nothing typed is lost; the record says
  // where it went, or, when that failed too, that nothing was written at all.
  function fellBack(name, content, mime, error, target) {
    return Promise.resolve()
      .then(function () {
        return download(name, content, mime);
      })
      .catch(function (e) {
        return { ok: false, error: errorText(e) };
      })
      .then(function (got) {
        var record = { ok: got.ok, path: null, web: true, fellBack: true, error: errorText(error), target: target };
        if (got.ok) {
          record.name = got.name;
          record.downloadPath = got.path;
        } else {
          record.web = false;
          record.downloadError = got.error;
        }
        return record;
      });
  }

  // Tells the user how a save went; `name` is the file name the save was for, `overwrite` whether it
  // replaced the bound file, `toast` the editor's message line.
  function reportSave(res, name, overwrite, toast) {
    if (res.cancelled) return;
    if (res.replaced && res.ok) {
      UI.alert(
        '文档里有 ' + res.replaced + ' 个残缺的字符（孤立的 UTF-16 代理项），UTF-8 文件存不下它们，' +
          '写出的文件里已换成 \uFFFD（U+FFFD）。编辑器里的原文没有改动。'
      );
    }
    if (res.fellBack) {
      var head = '保存失败：' + (res.target || name) + '\n原因：' + res.error;
      if (res.ok) {
        UI.alert(head + '\n\n内容没有丢：已改为备用下载，存成了\n' + (res.downloadPath || res.name));
      } else {
        UI.alert(
          head + '\n\n备用下载也没能写入：' + res.downloadError + '\n内容还在编辑器里，请用「另存为」换个位置再试。'
        );
      }
    } else if (res.web) {
      toast('已下载 ' + res.name);
    } else if (res.recreated) {
      toast('已重新写入：' + (baseName(res.path) || name));
    } else if (overwrite) {
      toast('已覆盖：' + (baseName(res.path) || name));
    } else {
      toast('已保存：' + (baseName(res.path) || name) + '（下次点【保存】直接覆盖）');
    }
  }

  // Text a file can hold: UTF-8 has no form for a lone UTF-16 surrogate, so each one becomes U+FFFD.
  // Answers the text and how many were replaced; the editor keeps its own text as it is.
  function encodable(content) {
    var replaced = 0;
    if (typeof content !== 'string') return { content: content, replaced: 0 };
    var text = content.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, function () {
      replaced++;
      return '\uFFFD';
    });
    return { content: text, replaced: replaced };
  }

  // The record of a save, with the number of replaced characters when there were any.
  function noting(replaced) {
    return function (record) {
      if (replaced && !record.cancelled) record.replaced = replaced;
      return record;
    };
  }

  function saveAs(options) {
    var opts = options || {};
    var name = opts.defaultName || 'document.txt';
    var text = encodable(opts.content == null ? '' : opts.content);
    var content = text.content;
    var mime = opts.mime || TEXT_TYPE;
    if (!isDesktop()) return downloaded(name, content, mime).then(noting(text.replaced));
    var ext = extension(name) || 'txt';
    var dialog = {
      title: '保存文件',
      defaultPath: name,
      filters: [{ name: ext.toUpperCase() + ' 文件', extensions: [ext] }],
    };
    var chosen = null;
    return invoke('dialog_save', { options: dialog })
      .then(function (path) {
        if (!path) return { ok: false, cancelled: true };
        chosen = path;
        return write(path, content, mime, opts.form);
      })
      .catch(function (e) {
        return fellBack(name, content, mime, e, chosen);
      })
      .then(noting(text.replaced));
  }

  // Writes `content` to `path` in `form` (see BoundFile); the record carries the file's new stamp, and the form when
  // it changed.
  function write(path, content, mime, form) {
    var args = { path: path, contents: BoundFile.declared(content, mime, form) };
    if (form) args.form = form;
    return invoke('save_text_file', args).then(function (answer) {
      if (answer && answer.unwritable) {
        return BoundFile.askUtf8(baseName(path), path, form, answer.unwritable).then(function (utf8) {
          if (!utf8) return { ok: false, cancelled: true };
          var asUtf8 = BoundFile.asUtf8(form);
          return write(path, content, mime, asUtf8).then(function (record) {
            if (record.ok && !record.form) record.form = asUtf8;
            return record;
          });
        });
      }
      var record = { ok: true, path: path };
      if (answer && typeof answer.mtimeMs === 'number') record.stamp = { mtimeMs: answer.mtimeMs, size: answer.size };
      return record;
    });
  }

  function sameStamp(a, b) {
    return !!a && !!b && a.mtimeMs === b.mtimeMs && a.size === b.size;
  }

  // Before 保存 writes a bound file, the user chooses when the file is gone ('again' writes it where it was) or was
  // changed by another program since it was read or written (true overwrites); 'alt' saves elsewhere, false
  // cancels. Without a known stamp a file that is there is written without asking.
  function askBeforeWriting(path, known) {
    return invoke('stat_file', { path: path }).then(
      function (now) {
        if (now === null) {
          return UI.confirm(
            '文件已不在原处：「' + baseName(path) + '」在打开或上次保存之后被移走或删除了：\n' + path +
              '\n\n要在原处重新写入它，还是另存到别处？',
            { okText: '重新写入', cancelText: '取消', altText: '另存为…' }
          ).then(function (choice) {
            return choice === true ? 'again' : choice;
          });
        }
        if (!known || sameStamp(known, now)) return true;
        return UI.confirm(
          '「' + baseName(path) + '」在磁盘上被别的程序改过了（在打开或上次保存之后）：\n' + path +
            '\n\n覆盖会丢掉那些改动。要怎么做？',
          { okText: '覆盖', cancelText: '取消', altText: '另存为…', danger: true }
        );
      },
      function () {
        // A file that cannot even be looked at will not be written either: the write says why.
        return true;
      }
    );
  }

  // `stamp` is what the bound file was when the document last read or wrote it, `form` the form it was read in.
  function save(options) {
    var opts = options || {};
    var path = opts.path || '';
    var name = baseName(path) || 'document';
    var text = encodable(opts.content == null ? '' : opts.content);
    var content = text.content;
    var mime = opts.mime || TEXT_TYPE;
    if (!isDesktop()) return downloaded(name, content, mime).then(noting(text.replaced));
    return askBeforeWriting(path, opts.stamp).then(function (choice) {
      if (choice === 'alt') return saveAs({ defaultName: name, content: opts.content, mime: mime, form: opts.form });
      if (!choice) return { ok: false, cancelled: true };
      return write(path, content, mime, opts.form)
        .then(function (record) {
          if (choice === 'again' && record.ok) record.recreated = true;
          return record;
        })
        .catch(function (e) {
          return fellBack(name, content, mime, e, path);
        })
        .then(noting(text.replaced));
    });
  }

  // ---- opening ----

  // A file's bytes with its stamp; a text file also with the form it is in. Only a file whose bytes are all valid
  // text, and whose name the page can give back, is bound to its path (`diskPath`); `damage` tells what is wrong
  // with the others' bytes.
  function readDiskFile(path) {
    var name = baseName(path) || '未命名';
    var type = IMAGE_TYPES[extension(name)];
    // Bytes, not text: the page's reader decodes them as it decodes a dropped file, so a file that is not UTF-8
    // opens the same whichever way it came in.
    return invoke('read_file_base64', { path: path, stamped: true }).then(function (answer) {
      var bytes = base64ToBytes(answer.content);
      var file = new File([bytes], name, { type: type || TEXT_TYPE });
      file.diskStamp = { mtimeMs: answer.mtimeMs, size: answer.size };
      var seen = type ? null : TextReader.inspect(bytes, TextReader.isPageName(name));
      if (seen) file.diskForm = seen.form;
      var sound = !seen || (seen.known && !seen.replaced.length);
      if (!sound) file.damage = seen;
      // The host shows the bytes of a name that is not UTF-8 as U+FFFD; such a path reads in this run only.
      if (sound && path.indexOf('\uFFFD') < 0) file.diskPath = path;
      return file;
    });
  }

  // One file after another, in the order given. A file that cannot be read is recorded with its
  // error and the rest of the batch is still read: { files, paths, failed: [{ path, name, error }],
  // renamed: [names shown with U+FFFD], damaged: [files whose bytes are not all valid text] }.
  function readDiskFiles(paths) {
    var files = [];
    var read = [];
    var failed = [];
    var renamed = [];
    var damaged = [];
    return (paths || [])
      .reduce(function (chain, path) {
        return chain.then(function () {
          return readDiskFile(path).then(
            function (file) {
              files.push(file);
              read.push(path);
              if (file.damage) damaged.push(file);
              else if (!file.diskPath) renamed.push(file.name);
            },
            function (e) {
              failed.push({ path: path, name: baseName(path) || '未命名', error: errorText(e) });
            }
          );
        });
      }, Promise.resolve())
      .then(function () {
        return { files: files, paths: read, failed: failed, renamed: renamed, damaged: damaged };
      });
  }

  // Files read are returned even when others of the batch failed; only a batch with nothing
  // readable counts as a failed open.
  function openFiles(options) {
    var opts = options || {};
    if (!isDesktop()) return Promise.resolve({ ok: false, web: true });
    var dialog = {
      title: '打开文件',
      multiple: opts.multiple !== false,
      directory: false,
      filters: opts.filters || [],
    };
    return invoke('dialog_open', { options: dialog })
      .then(function (answer) {
        var paths = typeof answer === 'string' ? [answer] : answer;
        if (!paths || !paths.length) return { ok: false, cancelled: true };
        return readDiskFiles(paths).then(function (read) {
          if (!read.files.length) return { ok: false, error: read.failed[0].error };
          return {
            ok: true,
            files: read.files,
            paths: read.paths,
            failed: read.failed,
            renamed: read.renamed,
            damaged: read.damaged,
          };
        });
      })
      .catch(function (e) {
        return { ok: false, error: errorText(e) };
      });
  }

  // The one wording for files of an import that could not be read, whichever way they came in.
  function unreadMessage(failed) {
    return (
      '以下文件读取失败，没有导入：\n' +
      failed
        .map(function (f) {
          return f.name;
        })
        .join('\n')
    );
  }

  // The one wording for files whose names are not UTF-8, whichever way they came in; `bound` says
  // whether the other files of the import were bound to their source.
  function renamedMessage(names, bound) {
    return (
      '这些文件的名字不是有效的 UTF-8，无法识别的字节已显示为 \uFFFD：\n' +
      names.join('\n') +
      (bound ? '\n它们已导入，但没有关联源文件，保存时会让你另选位置。' : '\n它们已按这个名字导入。')
    );
  }

  // Tells in turn what an open from disk could not do as asked: names that are not UTF-8, bytes that are not text.
  function tellRead(read) {
    var messages = (read.damaged || []).map(BoundFile.damagedMessage);
    if (read.renamed && read.renamed.length) messages.push(renamedMessage(read.renamed, true));
    return messages.reduce(function (chain, message) {
      return chain.then(function () {
        return UI.alert(message);
      });
    }, Promise.resolve());
  }

  window.addEventListener('dovetome-download', onHostDownload);

  return {
    isDesktop: isDesktop,
    saveAs: saveAs,
    save: save,
    download: download,
    openFiles: openFiles,
    readDiskFiles: readDiskFiles,
    readText: TextReader.read,
    unreadMessage: unreadMessage,
    renamedMessage: renamedMessage,
    tellRead: tellRead,
    reportSave: reportSave,
    baseName: baseName,
    errorText: errorText,
    bindingLabel: bindingLabel,
    base64ToBytes: base64ToBytes,
    library: DocLibrary.open,
  };
})();
