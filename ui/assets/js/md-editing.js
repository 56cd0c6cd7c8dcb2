// Markdown editing commands on a text area: toolbar actions, list and quote continuation on Enter, Tab and shortcut keys.
'use strict';

var MdEditing = (function () {
  var TABLE = '\n| 列1 | 列2 | 列3 |\n| --- | --- | --- |\n|  |  |  |\n';
  var FENCE_OPEN = '\n```js\n';
  var FENCE_CLOSE = '\n```\n';
  var LIST_MARKER = /^(\s*)(?:[-*+]|\d+\.)\s+/;
  var QUOTE_PREFIX = /^\s*(?:>\s?)+/;
  var ITEM = /^([-*+]|(\d{1,9})([.)]))\s+(?:(\[[ xX]\])(\s+))?/;

  function lineStartOf(text, pos) {
    return text.lastIndexOf('\n', pos - 1) + 1;
  }

  function lineEndOf(text, pos) {
    var i = text.indexOf('\n', pos);
    return i < 0 ? text.length : i;
  }

  // A rule stands between blank lines: right under a line of text "---" would make that line a heading. Only the
  // line breaks the text around it lacks are added, so blank lines already there do not pile up.
  function ruleBefore(textBefore) {
    return textBefore ? '\n\n'.slice(/\n{0,2}$/.exec(textBefore)[0].length) : '';
  }

  function ruleAfter(textAfter) {
    return '\n\n'.slice(/^\n{0,2}/.exec(textAfter)[0].length);
  }

  // The editing commands of the text area `ta`. `edited` runs once after each command has changed the text;
  // `shortcuts` holds the caller's own Ctrl/⌘ keys (lower-case key → operation) beside the editing ones.
  function attach(ta, edited, shortcuts) {
    var programEdit = false;

    // Replaces one range through the editing commands, so the text area's own undo can take it back;
    // where the webview refuses them the range is written directly. Then the caret is placed and the
    // live pipeline runs once.
    function replaceRange(start, end, text, selStart, selEnd) {
      var expected = ta.value.slice(0, start) + text + ta.value.slice(end);
      ta.focus();
      ta.setSelectionRange(start, end);
      programEdit = true;
      try {
        if (text) document.execCommand('insertText', false, text);
        else if (start !== end) document.execCommand('delete');
      } finally {
        programEdit = false;
      }
      if (ta.value !== expected) ta.value = expected;
      ta.setSelectionRange(selStart, selEnd);
      edited();
    }

    function wrapSel(before, after, placeholder) {
      var s = ta.selectionStart;
      var e = ta.selectionEnd;
      var inner = s === e ? placeholder : ta.value.slice(s, e);
      var at = s + before.length;
      replaceRange(s, e, before + inner + after, at, at + inner.length);
    }

    // Prefixes every line of the selected block, replacing a list marker it already has; numbering
    // counts the block's lines from 1.
    function prefixLines(prefix, numbered) {
      var text = ta.value;
      var start = lineStartOf(text, ta.selectionStart);
      var end = lineEndOf(text, ta.selectionEnd);
      var block = text.slice(start, end).split('\n').map(function (line, i) {
        return (numbered ? i + 1 + '. ' : prefix) + line.replace(LIST_MARKER, '$1');
      }).join('\n');
      replaceRange(start, end, block, start + block.length, start + block.length);
    }

    // The rule goes in at the start of the selection, which stays selected after it; a caret lands past the
    // blank line below the rule.
    function insertRule() {
      var s = ta.selectionStart;
      var e = ta.selectionEnd;
      var before = ruleBefore(ta.value.slice(0, s)) + '---';
      var rule = before + ruleAfter(ta.value.slice(s));
      var at = s + before.length + 2;
      replaceRange(s, s, rule, at, Math.max(at, e + rule.length));
    }

    function insertText(t) {
      var s = ta.selectionStart;
      replaceRange(s, ta.selectionEnd, t, s + t.length, s + t.length);
    }

    var actions = {
      bold: function () { wrapSel('**', '**', '加粗文字'); },
      italic: function () { wrapSel('*', '*', '斜体文字'); },
      code: function () { wrapSel('`', '`', 'code'); },
      link: function () { wrapSel('[', '](https://)', '链接文字'); },
      hr: insertRule,
      fontsize: function (px) { wrapSel('<span style="font-size:' + px + 'px">', '</span>', '文字'); },
      codeblock: function () { wrapSel(FENCE_OPEN, FENCE_CLOSE, '// 代码'); },
      table: function () { wrapSel(TABLE, '', ''); },
      h1: function () { prefixLines('# '); },
      h2: function () { prefixLines('## '); },
      h3: function () { prefixLines('### '); },
      ul: function () { prefixLines('- '); },
      quote: function () { prefixLines('> '); },
      ol: function () { prefixLines('', true); },
    };

    // Continues a list item, task item or quote when Enter is pressed at the end of its line; answers
    // false when the ordinary Enter applies.
    function autoContinue() {
      var text = ta.value;
      var pos = ta.selectionStart;
      if (pos !== ta.selectionEnd || (pos < text.length && text.charAt(pos) !== '\n')) return false;
      var start = lineStartOf(text, pos);
      var line = text.slice(start, pos);
      var quote = (line.match(QUOTE_PREFIX) || [''])[0];
      var body = line.slice(quote.length);
      var item = body.match(ITEM);
      if (item) {
        if (!/\S/.test(body.slice(item[0].length))) {
          replaceRange(start, pos, '', start, start);
          return true;
        }
        var marker = item[2] ? String(parseInt(item[2], 10) + 1) + item[3] : item[1];
        insertText('\n' + quote + marker + ' ' + (item[4] ? item[4] + item[5] : ''));
        return true;
      }
      if (!quote) return false;
      insertText(/\S/.test(body) ? '\n' + quote : '\n');
      return true;
    }

    var keys = Object.assign({
      b: function () { actions.bold(); },
      i: function () { actions.italic(); },
      k: function () { actions.link(); },
    }, shortcuts);

    function onEditorKeydown(e) {
      // Keys that confirm an input method's composition belong to the input method.
      if (e.isComposing || e.keyCode === 229) return;
      var mod = e.ctrlKey || e.metaKey;
      if (e.key === 'Tab' && !mod && !e.altKey) {
        e.preventDefault();
        insertText('  ');
      } else if (e.key === 'Enter' && !mod && !e.altKey && !e.shiftKey) {
        if (autoContinue()) e.preventDefault();
      } else if (mod && !e.shiftKey && !e.altKey) {
        var run = keys[String(e.key).toLowerCase()];
        if (!run) return;
        e.preventDefault();
        run();
      }
    }

    return {
      actions: actions,
      onKeydown: onEditorKeydown,
      // True while a command's own edit runs; the input event it raises is the command's, not the user's.
      isProgramEdit: function () { return programEdit; },
    };
  }

  return {
    attach: attach,
  };
})();
