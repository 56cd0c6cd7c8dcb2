// Page ranges: reads a typed page selection ("1-3、5") into page indexes, and writes a selection back as text.
'use strict';

var PageRange = (function () {
  function parse(str, n) {
    var input = String(str == null ? '' : str).trim();
    if (!input) return null;
    var set = new Set();
    var items = input.split(/[,，、\s]+/);
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      if (!item) continue;
      if (/^(全|全部|all)$/i.test(item)) return null;
      var range = /^(\d+)\s*[-–—~至]\s*(\d+)$/.exec(item);
      if (range) {
        var lo = Math.min(+range[1], +range[2]);
        var hi = Math.max(+range[1], +range[2]);
        for (var p = Math.max(1, lo); p <= Math.min(n, hi); p++) set.add(p - 1);
      } else if (/^\d+$/.test(item) && +item >= 1 && +item <= n) {
        set.add(+item - 1);
      }
    }
    return set;
  }

  function text(set) {
    if (!set || !set.size) return '';
    var idx = Array.from(set).sort(function (a, b) {
      return a - b;
    });
    var parts = [];
    for (var i = 0; i < idx.length; i++) {
      var start = idx[i];
      while (i + 1 < idx.length && idx[i + 1] === idx[i] + 1) i++;
      parts.push(start === idx[i] ? String(start + 1) : (start + 1) + '-' + (idx[i] + 1));
    }
    return parts.join(',');
  }

  // "1-3,5" as it stands in file names and hints: "1-3、5".
  function label(set) {
    return text(set).replace(/,/g, '、');
  }

  // The exported document's name: the title, and the chosen pages when not all of them are exported.
  function docName(title, set) {
    return title + (set ? '-第' + label(set) + '页' : '');
  }

  // What an export holds, for its hint: all `count` pages, or the chosen ones out of them.
  function scope(count, set) {
    if (!set) return ' ' + count + ' 页';
    if (set.size === 1) return '第 ' + (Array.from(set)[0] + 1) + ' 页（原文档共 ' + count + ' 页）';
    return '第 ' + label(set) + ' 页，共 ' + set.size + ' 页（原文档共 ' + count + ' 页）';
  }

  return {
    parse: parse,
    text: text,
    label: label,
    docName: docName,
    scope: scope,
  };
})();
