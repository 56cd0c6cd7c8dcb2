// Markdown editing commands on a code editor: toolbar actions, list and quote continuation on Enter, Tab and shortcut keys.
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

  // The editing commands of `editor` (a CodeEditor); its own change hook sees every edit they make. `shortcuts`
  // holds the caller's own Ctrl/⌘ keys (lower-case key → operation) beside the editing ones.
  function attach(editor, shortcuts) {
    // One undo step per command; the caret or selection is placed after it, and the editor keeps the focus a
    // toolbar click took away.
    function replaceRange(start, end, text, selStart, selEnd) {
      editor.focus();
      editor.replace(start, end, text, selStart, selEnd);
    }

    function wrapSel(before, after, placeholder) {
      var sel = editor.selection();
      var s = sel.start;
      var e = sel.end;
      var inner = s === e ? placeholder : editor.text().slice(s, e);
      var at = s + before.length;
      replaceRange(s, e, before + inner + after, at, at + inner.length);
    }

    // Prefixes every line of the selected block, replacing a list marker it already has; numbering
    // counts the block's lines from 1.
    function prefixLines(prefix, numbered) {
      var text = editor.text();
      var sel = editor.selection();
      var start = lineStartOf(text, sel.start);
      var end = lineEndOf(text, sel.end);
      var block = text.slice(start, end).split('\n').map(function (line, i) {
        return (numbered ? i + 1 + '. ' : prefix) + line.replace(LIST_MARKER, '$1');
      }).join('\n');
      replaceRange(start, end, block, start + block.length, start + block.length);
    }

    // The rule goes in at the start of the selection, which stays selected after it; a caret lands past the
    // blank line below the rule.
    function insertRule() {
      var sel = editor.selection();
      var s = sel.start;
      var e = sel.end;
      var text = editor.text();
      var before = ruleBefore(text.slice(0, s)) + '---';
      var rule = before + ruleAfter(text.slice(s));
      var at = s + before.length + 2;
      replaceRange(s, s, rule, at, Math.max(at, e + rule.length));
    }

    function insertText(t) {
      var sel = editor.selection();
      replaceRange(sel.start, sel.end, t, sel.start + t.length, sel.start + t.length);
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
      var text = editor.text();
      var sel = editor.selection();
      var pos = sel.start;
      if (pos !== sel.end || (pos < text.length && text.charAt(pos) !== '\n')) return false;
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

    // Answers true for a key it handled; every other key goes on to the editor's own. The editor holds back the keys
    // that confirm an input method's composition.
    function onEditorKeydown(e) {
      var mod = e.ctrlKey || e.metaKey;
      var handled = false;
      if (e.key === 'Tab' && !mod && !e.altKey) {
        insertText('  ');
        handled = true;
      } else if (e.key === 'Enter' && !mod && !e.altKey && !e.shiftKey) {
        handled = autoContinue();
      } else if (mod && !e.shiftKey && !e.altKey) {
        var run = keys[String(e.key).toLowerCase()];
        if (run) run();
        handled = !!run;
      }
      if (handled) e.preventDefault();
      return handled;
    }

    return {
      actions: actions,
      onKeydown: onEditorKeydown,
    };
  }

  return {
    attach: attach,
  };
})();
