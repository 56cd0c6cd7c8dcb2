// Text of the files the page reads: the bytes decoded as a browser decodes a page's, whatever charset they are in.
'use strict';

var TextReader = (function () {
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

  return {
    decode: decodeText,
    read: readText,
  };
})();
