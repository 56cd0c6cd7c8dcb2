// File bridge: saving and opening through the host when it is there, browser downloads when it is not,
// and the storage of the two document libraries.
'use strict';

var FileSaver = (function () {
  // Stores of one library run one after another, so a slow write never lands after a later one.
  var queues = {};
  // Storage troubles are told once per page life; the timed stores would otherwise repeat them.
  var told = {};
  // Per library key: the records as stored (by id), edits the store does not hold yet, and whether it may be written.
  var libraries = {};
  // Host downloads waiting for the host's word on where they went, by object URL.
  var pendingDownloads = {};
  // What each file was when this page last read or wrote it ({ mtimeMs, size } by path), so that 保存 can
  // tell a file another program changed since then. Kept for the life of the page.
  var stamps = {};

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
  var DB_NAME = 'qorn_libraries_v1';
  var DB_STORE = 'libraries';
  // Left in local storage under the library's key while the library itself lives in IndexedDB.
  var IN_DB_MARKER = '{"qornLibraryIn":"indexeddb"}';
  var COMPARE_SLICE = 4096;
  var LOCKED_NOTE = '\n这次打开期间不会写入文档库，新的改动不会保留；要留下的内容请先用「另存为」存到磁盘。';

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

  // The text of a failure as the user is shown it: an Error's message, or the value itself.
  function errorText(e) {
    return e && e.message ? String(e.message) : String(e);
  }

  var BOMS = [
    [[0xef, 0xbb, 0xbf], 'utf-8'],
    [[0xff, 0xfe], 'utf-16le'],
    [[0xfe, 0xff], 'utf-16be'],
  ];
  var DECLARED_CHARSET = /<meta[^>]+charset\s*=\s*["']?\s*([\w.:-]+)/i;

  function decoderFor(label) {
    try {
      return new TextDecoder(label);
    } catch (e) {
      // A charset the browser does not know is passed over, as browsers do.
      return null;
    }
  }

  // The text of a file's bytes, decided as a browser decides a page's: the byte-order mark, then the charset a page
  // declares in its first kilobyte, then UTF-8, and GB18030 where the bytes are no UTF-8 (Chinese files of older tools).
  function decodeText(bytes, isPage) {
    for (var i = 0; i < BOMS.length; i++) {
      var mark = BOMS[i][0];
      if (mark.every(function (b, k) { return bytes[k] === b; })) return new TextDecoder(BOMS[i][1]).decode(bytes);
    }
    if (isPage) {
      var head = new TextDecoder('latin1').decode(bytes.subarray(0, 1024));
      var declared = DECLARED_CHARSET.exec(head);
      var decoder = declared && decoderFor(declared[1]);
      if (decoder) return decoder.decode(bytes);
    }
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch (e) {
      return new TextDecoder('gb18030').decode(bytes);
    }
  }

  // Reads a file of the page (opened, imported or dropped) as text; see decodeText.
  function readText(file) {
    return file.arrayBuffer().then(function (buffer) {
      return decodeText(new Uint8Array(buffer), /\.(html?|xhtml)$/i.test(file.name || ''));
    });
  }

  function baseName(path) {
    if (!path) return '';
    var text = String(path);
    return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  }
  // The save button's tooltip opens with its name and keys, as the other file buttons' tooltips do.
  var SAVE_TITLE_HEAD = '保存（Ctrl+S）\n';

  // The saved-to label and the save button's tooltip for a document bound to `path` (or unbound);
  // `noun` names the kind of document ("文档", "网页"). `failed` is the reason the last save did not reach it.
  function bindingLabel(path, noun, failed) {
    if (path && failed) {
      return {
        text: '保存失败 · ' + (baseName(path) || path),
        title: '上次保存没能写入这个文件：\n' + path + '\n原因：' + failed + '\n\n磁盘上的文件还是之前的内容。',
        saveTitle: SAVE_TITLE_HEAD + '再试一次覆盖：' + path,
      };
    }
    if (path) {
      return {
        text: '已关联 ' + (baseName(path) || path),
        title: '这份' + noun + '已关联磁盘上的文件：\n' + path + '\n\n点【保存】直接覆盖它（不再弹框）。',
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
    var link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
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
        return write(path, content);
      })
      .catch(function (e) {
        return fellBack(name, content, mime, e, chosen);
      })
      .then(noting(text.replaced));
  }

  function write(path, content) {
    return invoke('save_text_file', { path: path, contents: content }).then(function (stamp) {
      remember(path, stamp);
      return { ok: true, path: path };
    });
  }

  // Notes the stamp of a host answer and gives its content. An answer without a stamp (a bare text, or null
  // for a save) leaves nothing to compare, so the next 保存 of that file does not ask.
  function remember(path, answer) {
    var stamped = answer !== null && typeof answer === 'object';
    stamps[path] = stamped ? { mtimeMs: answer.mtimeMs, size: answer.size } : null;
    return stamped ? answer.content : answer;
  }

  function sameStamp(a, b) {
    return !!a && !!b && a.mtimeMs === b.mtimeMs && a.size === b.size;
  }

  // Before 保存 replaces a file that another program changed since this page read or wrote it, the user
  // chooses: true (overwrite), 'alt' (save elsewhere) or false (cancel). A file no longer there, or one this
  // page knows nothing of, is written without asking.
  function askIfChanged(path) {
    var known = stamps[path];
    if (!known) return Promise.resolve(true);
    return invoke('stat_file', { path: path }).then(
      function (now) {
        if (sameStamp(known, now)) return true;
        return UI.confirm(
          '「' + baseName(path) + '」在磁盘上被别的程序改过了（在打开或上次保存之后）：\n' + path +
            '\n\n覆盖会丢掉那些改动。要怎么做？',
          { okText: '覆盖', cancelText: '取消', altText: '另存为…', danger: true }
        );
      },
      function () {
        return true;
      }
    );
  }

  function save(options) {
    var opts = options || {};
    var path = opts.path || '';
    var name = baseName(path) || 'document';
    var text = encodable(opts.content == null ? '' : opts.content);
    var content = text.content;
    var mime = opts.mime || TEXT_TYPE;
    if (!isDesktop()) return downloaded(name, content, mime).then(noting(text.replaced));
    return askIfChanged(path).then(function (choice) {
      if (choice === 'alt') return saveAs({ defaultName: name, content: opts.content, mime: mime });
      if (!choice) return { ok: false, cancelled: true };
      return write(path, content)
        .catch(function (e) {
          return fellBack(name, content, mime, e, path);
        })
        .then(noting(text.replaced));
    });
  }

  // ---- opening ----

  function readDiskFile(path) {
    var name = baseName(path) || '未命名';
    var imageType = IMAGE_TYPES[extension(name)];
    var command = imageType ? 'read_file_base64' : 'read_text_file';
    return invoke(command, { path: path, stamped: true }).then(function (answer) {
      var content = remember(path, answer);
      var file = imageType
        ? new File([base64ToBytes(content)], name, { type: imageType })
        : new File([content], name, { type: TEXT_TYPE });
      // The host shows the bytes of a name that is not UTF-8 as U+FFFD; such a path reads in this run
      // only, so the file is never bound to it.
      if (path.indexOf('\uFFFD') < 0) file.diskPath = path;
      return file;
    });
  }

  // One file after another, in the order given. A file that cannot be read is recorded with its
  // error and the rest of the batch is still read: { files, paths, failed: [{ path, name, error }],
  // renamed: [names shown with U+FFFD] }.
  function readDiskFiles(paths) {
    var files = [];
    var read = [];
    var failed = [];
    var renamed = [];
    return (paths || [])
      .reduce(function (chain, path) {
        return chain.then(function () {
          return readDiskFile(path).then(
            function (file) {
              files.push(file);
              read.push(path);
              if (!file.diskPath) renamed.push(file.name);
            },
            function (e) {
              failed.push({ path: path, name: baseName(path) || '未命名', error: errorText(e) });
            }
          );
        });
      }, Promise.resolve())
      .then(function () {
        return { files: files, paths: read, failed: failed, renamed: renamed };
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

  // ---- document libraries ----
  // A library is one JSON array of records, rewritten whole on every store: in local storage while it fits there,
  // else in IndexedDB. An IndexedDB write can still be running when the window closes, so every edit is also noted
  // at once in a small journal in local storage: per record and field, the splice that turns the stored text into
  // the edited one. The next start replays the journal onto what it reads.

  function tellOnce(kind, message) {
    if (told[kind]) return;
    told[kind] = true;
    UI.alert(message);
  }

  function dbRun(mode, operation) {
    return new Promise(function (resolve, reject) {
      var opening = indexedDB.open(DB_NAME, 1);
      opening.onupgradeneeded = function () {
        opening.result.createObjectStore(DB_STORE);
      };
      opening.onerror = function () {
        reject(opening.error);
      };
      opening.onsuccess = function () {
        var db = opening.result;
        var tx;
        var request;
        // A transaction that cannot start (a closing connection, a store gone) rejects instead of leaving the caller
        // waiting for ever.
        try {
          tx = db.transaction(DB_STORE, mode);
          request = operation(tx.objectStore(DB_STORE));
        } catch (e) {
          db.close();
          reject(e);
          return;
        }
        tx.oncomplete = function () {
          db.close();
          resolve(request.result);
        };
        tx.onerror = tx.onabort = function () {
          db.close();
          reject(tx.error || request.error);
        };
      };
    });
  }

  function dbGet(key) {
    return dbRun('readonly', function (s) {
      return s.get(key);
    });
  }

  function dbPut(key, text) {
    return dbRun('readwrite', function (s) {
      return s.put(text, key);
    });
  }

  function dbDelete(key) {
    return dbRun('readwrite', function (s) {
      return s.delete(key);
    });
  }

  function localGet(key) {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      // Storage switched off reads as empty; the IndexedDB copy is looked for next.
      return null;
    }
  }

  function stateOf(key) {
    if (!libraries[key]) {
      libraries[key] = { held: Object.create(null), sums: Object.create(null), edits: Object.create(null), locked: false };
    }
    return libraries[key];
  }

  // After a failed read or a failed backup the stored value may be all the user has: nothing overwrites it.
  function lock(key) {
    stateOf(key).locked = true;
  }

  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  // ---- journal of unstored edits ----

  function journalKey(key) {
    return key + '_journal';
  }

  // The length of the common start of two texts; long runs are compared a slice at a time.
  function sameStart(a, b) {
    var n = Math.min(a.length, b.length);
    var i = 0;
    while (i + COMPARE_SLICE <= n && a.substr(i, COMPARE_SLICE) === b.substr(i, COMPARE_SLICE)) i += COMPARE_SLICE;
    while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
    return i;
  }

  // The length of the common end of two texts, leaving the first `skip` characters of both alone.
  function sameEnd(a, b, skip) {
    var n = Math.min(a.length, b.length) - skip;
    var i = 0;
    while (i + COMPARE_SLICE <= n &&
      a.substr(a.length - i - COMPARE_SLICE, COMPARE_SLICE) === b.substr(b.length - i - COMPARE_SLICE, COMPARE_SLICE)) {
      i += COMPARE_SLICE;
    }
    while (i < n && a.charCodeAt(a.length - 1 - i) === b.charCodeAt(b.length - 1 - i)) i++;
    return i;
  }

  // FNV-1a over the UTF-16 units: enough to tell whether a splice still meets the very text it was made against.
  function checksum(text) {
    var hash = 0x811c9dc5;
    for (var i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
    return hash >>> 0;
  }

  // Checksums of the stored texts, made once per stored text however often the journal is rewritten.
  function heldSum(state, id, field, text) {
    var name = id + '\n' + field;
    var known = state.sums[name];
    if (!known || known.text !== text) known = state.sums[name] = { text: text, sum: checksum(text) };
    return known.sum;
  }

  function splice(from, to, sum) {
    var at = sameStart(from, to);
    var cut = sameEnd(from, to, at);
    return { at: at, cut: cut, text: to.slice(at, to.length - cut), length: from.length, sum: sum };
  }

  function applies(patch, from) {
    return from.length === patch.length && checksum(from) === patch.sum;
  }

  function isCount(n) {
    return typeof n === 'number' && n >= 0 && Math.floor(n) === n;
  }

  function isJournal(value) {
    return Array.isArray(value) && value.every(function (entry) {
      return isRecord(entry) && typeof entry.id === 'string' && isRecord(entry.fields) &&
        Object.keys(entry.fields).every(function (field) {
          var p = entry.fields[field];
          return isRecord(p) && typeof p.text === 'string' && [p.at, p.cut, p.length, p.sum].every(isCount) &&
            p.at + p.cut <= p.length;
        });
    });
  }

  // The stored records by id, as copies that later edits of the live records do not reach.
  function holdings(records) {
    var held = Object.create(null);
    records.forEach(function (record) {
      if (typeof record.id === 'string' && !held[record.id]) held[record.id] = Object.assign({}, record);
    });
    return held;
  }

  // Rewrites the journal from the edits the store does not hold yet; edits it holds are forgotten.
  function writeJournal(key) {
    var state = stateOf(key);
    var entries = [];
    Object.keys(state.edits).forEach(function (id) {
      var base = state.held[id] || {};
      var edit = state.edits[id];
      var fields = {};
      Object.keys(edit).forEach(function (field) {
        var from = textOf(base[field]);
        if (edit[field] !== from) fields[field] = splice(from, edit[field], heldSum(state, id, field, from));
      });
      if (Object.keys(fields).length) entries.push({ id: id, fields: fields });
      else delete state.edits[id];
    });
    try {
      if (entries.length) localStorage.setItem(journalKey(key), JSON.stringify(entries));
      else localStorage.removeItem(journalKey(key));
    } catch (e) {
      tellOnce('journal', '最新的改动没能及时记下：' + errorText(e) + '\n关闭程序前请稍等几秒，让文档库存完。');
    }
  }

  // Each entry applies only where every one of its splices meets the text it was made against; a record the store
  // never got (made just before the close) comes back at the front. Applied edits stay noted until a store holds them.
  function replay(key, records, journal) {
    var state = stateOf(key);
    var list = records.slice();
    var misfits = 0;
    journal.forEach(function (entry) {
      var at = -1;
      list.forEach(function (r, i) {
        if (at < 0 && r.id === entry.id) at = i;
      });
      var record = Object.assign({}, at < 0 ? { id: entry.id } : list[at]);
      var fits = Object.keys(entry.fields).every(function (field) {
        var patch = entry.fields[field];
        var from = textOf(record[field]);
        if (!applies(patch, from)) return false;
        record[field] = from.slice(0, patch.at) + patch.text + from.slice(from.length - patch.cut);
        return true;
      });
      if (!fits) {
        misfits++;
        return;
      }
      if (at < 0) list.unshift(record);
      else list[at] = record;
      var edit = state.edits[entry.id] || (state.edits[entry.id] = {});
      Object.keys(entry.fields).forEach(function (field) {
        edit[field] = record[field];
      });
    });
    return { records: list, misfits: misfits, applied: journal.length - misfits };
  }

  function replayJournal(key, records) {
    var state = stateOf(key);
    state.held = holdings(records);
    var text = localGet(journalKey(key));
    if (text === null) return Promise.resolve(records);
    var journal;
    try {
      journal = JSON.parse(text);
    } catch (e) {
      journal = null;
    }
    var result = isJournal(journal) ? replay(key, records, journal) : { records: records, misfits: 1, applied: 0 };
    var kept = result.misfits
      ? setAside(key, journalKey(key), text, function (backupKey) {
          return '上次关闭前的最后改动有 ' + result.misfits + ' 处没能补回文档库，已原样备份为 ' + backupKey + '。';
        })
      : Promise.resolve();
    return kept.then(function () {
      // A locked library keeps its journal for the next start.
      if (state.locked) return result.records;
      if (!result.applied) {
        writeJournal(key);
        return result.records;
      }
      return storeKept(key, result.records);
    });
  }

  // Writes the records a start kept, so that what was set aside or replayed is not met again at the next start.
  function storeKept(key, records) {
    if (stateOf(key).locked) return Promise.resolve(records);
    return storeLibrary(key, records).then(
      function () {
        return records;
      },
      function (e) {
        tellStoreFailed(e);
        return records;
      }
    );
  }

  // ---- reading and writing ----

  // Keeps a value under a backup key named after `base`.
  function backUp(base, text) {
    var backupKey = base + '_backup_' + Date.now();
    try {
      localStorage.setItem(backupKey, text);
      return Promise.resolve(backupKey);
    } catch (e) {
      return dbPut(backupKey, text).then(function () {
        return backupKey;
      });
    }
  }

  // Backs up what cannot be read before the library goes on without it; a failed backup locks the library, so
  // that no later store overwrites the only copy.
  function setAside(key, base, text, message) {
    return backUp(base, text).then(
      function (backupKey) {
        UI.alert(message(backupKey));
      },
      function (e) {
        lock(key);
        UI.alert('文档库里有无法读取的内容，备份也没有成功：' + errorText(e) + LOCKED_NOTE);
      }
    );
  }

  // Every record that can be read is kept; what cannot is backed up and counted.
  function readRecords(key, text) {
    var value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      value = undefined;
    }
    if (!Array.isArray(value)) {
      return setAside(key, key, text, function (backupKey) {
        return '文档库里存的内容无法读取，已原样备份为 ' + backupKey + '，这次从空文档库开始。';
      }).then(function () {
        return storeKept(key, []);
      });
    }
    var good = value.filter(isRecord);
    var bad = value.filter(function (r) {
      return !isRecord(r);
    });
    if (!bad.length) return Promise.resolve(good);
    return setAside(key, key, JSON.stringify(bad), function (backupKey) {
      return '文档库里有 ' + bad.length + ' 条记录无法读取，已原样备份为 ' + backupKey + '；其余 ' + good.length + ' 份文档照常打开。';
    }).then(function () {
      return storeKept(key, good);
    });
  }

  // The stored text of a library, or null when there is none; rejects when it is there but cannot be read.
  function readLibrary(key) {
    var raw = localGet(key);
    if (raw !== null && raw !== IN_DB_MARKER) return Promise.resolve(raw);
    var read = function () {
      return dbGet(key);
    };
    // One retry: a single failed read of IndexedDB is often gone the moment after.
    return read().catch(read).then(
      function (text) {
        return typeof text === 'string' ? text : null;
      },
      function (e) {
        // Without the marker local storage holds no library, and IndexedDB is only looked at in case the marker
        // could not be written: the library is new.
        if (raw === null) return null;
        throw e;
      }
    );
  }

  function loadLibrary(key) {
    var state = stateOf(key);
    return readLibrary(key)
      .then(
        function (text) {
          return text === null ? [] : readRecords(key, text);
        },
        function (e) {
          lock(key);
          tellOnce('unread', '文档库读取失败：' + errorText(e) + '\n存着的文档没有动过，下次打开程序会重新读取。' + LOCKED_NOTE);
          return [];
        }
      )
      .then(function (records) {
        return state.locked ? records : replayJournal(key, records);
      });
  }

  function markInDb(key) {
    try {
      localStorage.removeItem(key);
      localStorage.setItem(key, IN_DB_MARKER);
    } catch (e) {
      // With the key missing, loading still looks in IndexedDB.
    }
  }

  // The user is told when the library moves, not on each later store of a library that lives there already.
  function storeInDb(key, text, moving) {
    return dbPut(key, text).then(function () {
      markInDb(key);
      if (!moving) return;
      tellOnce(
        'moved',
        '本地存储空间已满，文档库已改存到浏览器数据库，内容都在，可以照常使用。\n删掉不再需要的文档、或把大文档另存到磁盘，可以腾出空间。'
      );
    });
  }

  function writeLibrary(key, text) {
    var before = localGet(key);
    try {
      localStorage.setItem(key, text);
    } catch (e) {
      return storeInDb(key, text, before !== IN_DB_MARKER);
    }
    if (before === null || before === IN_DB_MARKER) {
      // The library fits again: the IndexedDB copy is stale now. Leaving it only wastes space, and the local value
      // is read first, so a failed delete is harmless; the library is written already, so nothing waits for it.
      dbDelete(key).catch(function () {});
    }
    return Promise.resolve();
  }

  function storeLibrary(key, records) {
    var held = holdings(records);
    return writeLibrary(key, JSON.stringify(records)).then(function () {
      var state = stateOf(key);
      state.held = held;
      writeJournal(key);
    });
  }

  function tellStoreFailed(e) {
    tellOnce(
      'failed',
      '文档库没能保存：' + errorText(e) + '\n这次打开期间的改动还在，请先用「另存为」把重要文档存到磁盘。'
    );
  }

  function queued(key, job) {
    var next = (queues[key] || Promise.resolve()).then(job);
    queues[key] = next.catch(function () {});
    return next;
  }

  // Edits of records the library no longer has are dropped, so a deleted document never comes back from the journal.
  function forgetRemoved(key, records) {
    var state = stateOf(key);
    var ids = Object.create(null);
    records.forEach(function (r) {
      ids[r.id] = true;
    });
    var gone = Object.keys(state.edits).filter(function (id) {
      return !ids[id];
    });
    gone.forEach(function (id) {
      delete state.edits[id];
    });
    if (gone.length) writeJournal(key);
  }

  function library(key) {
    return {
      load: function () {
        return queued(key, function () {
          return loadLibrary(key);
        });
      },
      store: function (records) {
        var list = records || [];
        if (stateOf(key).locked) return Promise.resolve();
        forgetRemoved(key, list);
        return queued(key, function () {
          return storeLibrary(key, list);
        }).catch(tellStoreFailed);
      },
      // Notes the present text of fields of one record ({ field: text }) in the journal, at once.
      note: function (id, fields) {
        var state = stateOf(key);
        if (state.locked || !id) return;
        var edit = state.edits[id] || (state.edits[id] = {});
        Object.keys(fields).forEach(function (field) {
          edit[field] = fields[field];
        });
        writeJournal(key);
      },
    };
  }

  window.addEventListener('dovetome-download', onHostDownload);

  return {
    isDesktop: isDesktop,
    saveAs: saveAs,
    save: save,
    download: download,
    openFiles: openFiles,
    readDiskFiles: readDiskFiles,
    readText: readText,
    unreadMessage: unreadMessage,
    renamedMessage: renamedMessage,
    reportSave: reportSave,
    baseName: baseName,
    errorText: errorText,
    bindingLabel: bindingLabel,
    base64ToBytes: base64ToBytes,
    library: library,
  };
})();
