// Text of the files the page reads: the bytes decoded as a browser decodes a page's, and the form they were in.
'use strict';

var TextReader = (function () {
  var BOMS = [
    [[0xef, 0xbb, 0xbf], 'utf-8'],
    [[0xff, 0xfe], 'utf-16le'],
    [[0xfe, 0xff], 'utf-16be'],
  ];
  var DECLARED_CHARSET = /<meta[^>]+charset\s*=\s*["']?\s*([\w.:-]+)/i;
  var PAGE_NAME = /\.(html?|xhtml)$/i;

  function decoderFor(label, fatal) {
    try {
      return new TextDecoder(label, { fatal: !!fatal });
    } catch (e) {
      // A charset the browser does not know is passed over, as browsers do.
      return null;
    }
  }

  function strictly(label, bytes) {
    try {
      return decoderFor(label, true).decode(bytes);
    } catch (e) {
      return null;
    }
  }

  // The length of the well-formed UTF-8 sequence at `i`, or 0 where none starts.
  function sequenceAt(bytes, i) {
    var lead = bytes[i];
    if (lead < 0x80) return 1;
    var length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (!length || i + length > bytes.length) return 0;
    for (var k = 1; k < length; k++) if ((bytes[i + k] & 0xc0) !== 0x80) return 0;
    var second = bytes[i + 1];
    // Overlong forms, surrogates and values past U+10FFFF, as the browser's decoder refuses them.
    if (lead === 0xe0 && second < 0xa0) return 0;
    if (lead === 0xed && second > 0x9f) return 0;
    if (lead === 0xf0 && second < 0x90) return 0;
    if (lead === 0xf4 && second > 0x8f) return 0;
    return length;
  }

  // Runs of bytes that are no UTF-8 ({ offset, length }), and how much the well-formed multi-byte sequences weigh:
  // those of three and four bytes (Chinese takes three) fully, those of two a quarter, as the byte pairs of GBK text
  // often make two-byte sequences by chance.
  function utf8Faults(bytes, start) {
    var faults = [];
    var good = 0;
    for (var i = start; i < bytes.length;) {
      var n = sequenceAt(bytes, i);
      if (n) {
        if (n > 1) good += n > 2 ? n : n / 4;
        i += n;
        continue;
      }
      var last = faults[faults.length - 1];
      if (last && last.offset + last.length === i) last.length++;
      else faults.push({ offset: i, length: 1 });
      i++;
    }
    return { faults: faults, good: good };
  }

  // UTF-16 units that make no character: lone surrogates, and an odd last byte.
  function utf16Faults(bytes, bigEndian) {
    var faults = [];
    var unit = function (i) { return bigEndian ? bytes[i] << 8 | bytes[i + 1] : bytes[i + 1] << 8 | bytes[i]; };
    for (var i = 2; i + 1 < bytes.length; i += 2) {
      var u = unit(i);
      if (u >= 0xd800 && u <= 0xdbff && i + 3 < bytes.length && (unit(i + 2) & 0xfc00) === 0xdc00) i += 2;
      else if (u >= 0xd800 && u <= 0xdfff) faults.push({ offset: i, length: 2 });
    }
    if (bytes.length % 2) faults.push({ offset: bytes.length - 1, length: 1 });
    return faults;
  }

  // GBK is GB18030 without its four-byte sequences; a file that has none is written back as GBK.
  function chineseLabel(bytes) {
    for (var i = 0; i < bytes.length;) {
      if (bytes[i] < 0x81 || bytes[i] === 0xff) i++;
      else if (bytes[i + 1] >= 0x30 && bytes[i + 1] <= 0x39) return 'gb18030';
      else i += 2;
    }
    return 'gbk';
  }

  // The line end most used in the text, and whether others are used too.
  function lineEnds(text) {
    if (text.indexOf('\r') < 0) return { eol: 'lf', mixed: false };
    var counts = { crlf: 0, lf: 0, cr: 0 };
    var breaks = /\r\n|\r|\n/g;
    var found;
    while ((found = breaks.exec(text))) counts[found[0] === '\n' ? 'lf' : found[0] === '\r' ? 'cr' : 'crlf']++;
    var used = Object.keys(counts).filter(function (k) { return counts[k]; });
    var most = used.reduce(function (a, b) { return counts[b] > counts[a] ? b : a; }, used[0] || 'lf');
    return { eol: most, mixed: used.length > 1 };
  }

  // Where each fault lies: its line (counted by the LF of the encoding, one or two bytes wide) and its first bytes.
  function placed(bytes, faults, unit, bigEndian) {
    var isLf = function (i) {
      if (unit === 1) return bytes[i] === 10;
      return bigEndian ? bytes[i] === 0 && bytes[i + 1] === 10 : bytes[i] === 10 && bytes[i + 1] === 0;
    };
    var line = 1;
    var at = 0;
    return faults.map(function (f) {
      for (; at < f.offset; at += unit) if (isLf(at)) line++;
      return { line: line, offset: f.offset, length: f.length, bytes: Array.from(bytes.subarray(f.offset, f.offset + 4)).slice(0, f.length) };
    });
  }

  function replacements(text) {
    var n = 0;
    for (var i = text.indexOf('\uFFFD'); i >= 0; i = text.indexOf('\uFFFD', i + 1)) n++;
    return n;
  }

  // What a file's bytes hold: { text, form: { encoding, bom, eol, mixed }, known, replaced }. The encoding is found as a
  // browser finds a page's: the byte-order mark, then the charset a page declares in its first kilobyte, then UTF-8.
  // Bytes that are no UTF-8 are read as GB18030 (Chinese files of older tools) only where the well-formed UTF-8
  // sequences weigh less than twice the bad bytes (see utf8Faults): a UTF-8 file with a few bad bytes stays UTF-8. `known` is
  // false when the bytes are valid in no encoding tried; `replaced` lists the runs of bad bytes shown as U+FFFD
  // ({ line, offset, length, bytes }) where the reading could place them.
  function inspect(bytes, isPage) {
    var known = true;
    var replaced = [];
    var seen = function (text, encoding, bom) {
      var ends = lineEnds(text);
      return {
        text: text,
        form: { encoding: encoding, bom: bom, eol: ends.eol, mixed: ends.mixed },
        known: known,
        replaced: replaced,
      };
    };
    for (var i = 0; i < BOMS.length; i++) {
      var mark = BOMS[i][0];
      if (!mark.every(function (b, k) { return bytes[k] === b; })) continue;
      var label = BOMS[i][1];
      var big = label === 'utf-16be';
      replaced = label === 'utf-8'
        ? placed(bytes, utf8Faults(bytes, 3).faults, 1)
        : placed(bytes, utf16Faults(bytes, big), 2, big);
      return seen(new TextDecoder(label).decode(bytes), label, true);
    }
    if (isPage) {
      var head = new TextDecoder('latin1').decode(bytes.subarray(0, 1024));
      var declared = DECLARED_CHARSET.exec(head);
      var decoder = declared && decoderFor(declared[1]);
      if (decoder && decoder.encoding !== 'utf-8') {
        var exact = strictly(decoder.encoding, bytes);
        known = exact !== null;
        return seen(known ? exact : decoder.decode(bytes), decoder.encoding, false);
      }
    }
    var utf8 = strictly('utf-8', bytes);
    if (utf8 !== null) return seen(utf8, 'utf-8', false);
    var scan = utf8Faults(bytes, 0);
    var bad = scan.faults.reduce(function (n, f) { return n + f.length; }, 0);
    var asUtf8 = new TextDecoder('utf-8').decode(bytes);
    if (scan.good < 2 * bad) {
      var chinese = strictly('gb18030', bytes);
      if (chinese !== null) return seen(chinese, chineseLabel(bytes), false);
      // Valid in nothing: shown in whichever reading loses less.
      known = false;
      var loose = new TextDecoder('gb18030').decode(bytes);
      if (replacements(loose) < replacements(asUtf8)) return seen(loose, 'gb18030', false);
    }
    replaced = placed(bytes, scan.faults, 1);
    return seen(asUtf8, 'utf-8', false);
  }

  function decodeText(bytes, isPage) {
    return inspect(bytes, isPage).text;
  }

  function isPageName(name) {
    return PAGE_NAME.test(name || '');
  }

  // Reads a file of the page (opened, imported or dropped) as text; see inspect.
  function readText(file) {
    return file.arrayBuffer().then(function (buffer) {
      return decodeText(new Uint8Array(buffer), isPageName(file.name));
    });
  }

  return {
    inspect: inspect,
    decode: decodeText,
    read: readText,
    isPageName: isPageName,
  };
})();
