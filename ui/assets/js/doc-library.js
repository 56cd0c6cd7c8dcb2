// Document libraries: each view's records kept in local storage or IndexedDB, with a journal of edits not yet stored.
'use strict';

var DocLibrary = (function () {
  // Stores of one library run one after another, so a slow write never lands after a later one.
  var queues = {};
  // Storage troubles are told once per page life; the timed stores would otherwise repeat them.
  var told = {};
  // Per library key: the records as stored (by id), edits the store does not hold yet, and whether it may be written.
  var libraries = {};

  var DB_NAME = 'qorn_libraries_v1';
  var DB_STORE = 'libraries';
  // Left in local storage under the library's key while the library itself lives in IndexedDB.
  var IN_DB_MARKER = '{"qornLibraryIn":"indexeddb"}';
  var LOCKED_NOTE = '\n这次打开期间不会写入文档库，新的改动不会保留；要留下的内容请先用「另存为」存到磁盘。';

  var errorText = UI.errorText;

  // ---- storage ----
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

  // What turns `from` into `to`: the lengths of their common start and end, and the text between them in `to`.
  function splice(from, to) {
    var at = TextDiff.sameStart(from, to);
    var cut = TextDiff.sameEnd(from, to, at);
    return { at: at, cut: cut, text: to.slice(at, to.length - cut) };
  }

  // A field's edit is kept as the held text it was noted against and the splice that turns it into the edited text,
  // so an edit told by where it changed never needs the whole text.
  function editOf(base, text) {
    var edit = splice(base, text);
    edit.base = base;
    return edit;
  }

  function editedText(edit) {
    return edit.base.slice(0, edit.at) + edit.text + edit.base.slice(edit.base.length - edit.cut);
  }

  function isUnchanged(edit) {
    var end = edit.base.length - edit.cut;
    return edit.text.length === end - edit.at && edit.text === edit.base.slice(edit.at, end);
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

  // Rewrites the journal from the edits the store does not hold yet. An edit noted against an older held text is
  // taken over to the present one; edits the store holds stay, unchanged, as the start of later ones.
  function writeJournal(key) {
    var state = stateOf(key);
    var entries = [];
    Object.keys(state.edits).forEach(function (id) {
      var base = state.held[id] || {};
      var edit = state.edits[id];
      var fields = {};
      Object.keys(edit).forEach(function (field) {
        var from = textOf(base[field]);
        if (edit[field].base !== from) edit[field] = editOf(from, editedText(edit[field]));
        var e = edit[field];
        if (isUnchanged(e)) return;
        fields[field] = { at: e.at, cut: e.cut, text: e.text, length: from.length, sum: heldSum(state, id, field, from) };
      });
      if (Object.keys(fields).length) entries.push({ id: id, fields: fields });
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
        var patch = entry.fields[field];
        edit[field] = { base: textOf(state.held[entry.id] && state.held[entry.id][field]), at: patch.at, cut: patch.cut,
          text: patch.text };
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

  function noteFields(key, id, fields) {
    var state = stateOf(key);
    if (state.locked || !id) return;
    var edit = state.edits[id] || (state.edits[id] = {});
    var held = state.held[id] || {};
    Object.keys(fields).forEach(function (field) {
      edit[field] = editOf(textOf(held[field]), fields[field]);
    });
    writeJournal(key);
  }

  // Only the changed range is read, unless the field's last note is not known to be the text the change started from.
  function noteChange(key, id, field, change) {
    var state = stateOf(key);
    if (state.locked || !id) return;
    var last = state.edits[id] && state.edits[id][field];
    var base = textOf((state.held[id] || {})[field]);
    if (!last || last.base !== base || last.at + last.text.length + last.cut !== change.before) {
      var fields = {};
      fields[field] = change.slice(0, change.length);
      return noteFields(key, id, fields);
    }
    // An edit that holds nothing unstored starts afresh where the change is.
    var fresh = isUnchanged(last);
    var tail = change.length - change.to;
    var at = fresh ? change.from : Math.min(last.at, change.from);
    var cut = fresh ? tail : Math.min(last.cut, tail);
    state.edits[id][field] = { base: base, at: at, cut: cut, text: change.slice(at, change.length - cut) };
    writeJournal(key);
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
        noteFields(key, id, fields);
      },
      // Notes an edit of one field by where it changed, at once: `change` is { from, to, length, before, slice(a, b) },
      // where [from, to) of the new text, `length` long, holds all that differs from the text noted before, which was
      // `before` long.
      noteChange: function (id, field, change) {
        noteChange(key, id, field, change);
      },
    };
  }

  return {
    open: library,
  };
})();
