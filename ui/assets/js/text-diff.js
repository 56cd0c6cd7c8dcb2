// Where two texts part: the lengths of their common start and common end, for the journal and the engine's re-parse.
'use strict';

var TextDiff = (function () {
  // Long runs are compared a slice at a time, which the engine does at memory speed.
  var COMPARE_SLICE = 4096;

  // The length of the common start of two texts.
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

  return {
    sameStart: sameStart,
    sameEnd: sameEnd,
  };
})();
