// A source editor on CodeMirror: highlighting, undo, find and replace in Chinese, and the few operations the views use.
'use strict';

var CodeEditor = (function () {
  if (typeof CM === 'undefined') throw new Error('CodeEditor: the CodeMirror bundle (vendor/cm) is not loaded');

  // CodeMirror's own words, as its search panel and screen-reader notices ask for them.
  var PHRASES = {
    'Find': '查找',
    'Replace': '替换',
    'next': '下一个',
    'previous': '上一个',
    'all': '全部',
    'match case': '区分大小写',
    'regexp': '正则表达式',
    'by word': '全词匹配',
    'replace': '替换',
    'replace all': '全部替换',
    'close': '关闭',
    'current match': '当前匹配',
    'on line': '位于第几行：',
    'replaced match on line $': '已替换第 $ 行的匹配',
    'replaced $ matches': '已替换 $ 处匹配',
    'Go to line': '跳到行',
    'go': '跳转',
  };

  // Syntax classes the workbench's sheet colours with its palette, so the dark frame recolours them too.
  var HIGHLIGHT = CM.tagHighlighter([
    { tag: CM.tags.heading, class: 'dt-hl-heading' },
    { tag: CM.tags.emphasis, class: 'dt-hl-emphasis' },
    { tag: CM.tags.strong, class: 'dt-hl-strong' },
    { tag: CM.tags.strikethrough, class: 'dt-hl-strike' },
    { tag: CM.tags.monospace, class: 'dt-hl-code' },
    { tag: CM.tags.link, class: 'dt-hl-link' },
    { tag: CM.tags.url, class: 'dt-hl-url' },
    { tag: CM.tags.quote, class: 'dt-hl-quote' },
    { tag: CM.tags.list, class: 'dt-hl-list' },
    { tag: CM.tags.processingInstruction, class: 'dt-hl-mark' },
    { tag: CM.tags.contentSeparator, class: 'dt-hl-rule' },
    { tag: [CM.tags.tagName, CM.tags.angleBracket], class: 'dt-hl-tag' },
    { tag: CM.tags.attributeName, class: 'dt-hl-attr' },
    { tag: CM.tags.attributeValue, class: 'dt-hl-string' },
    { tag: [CM.tags.comment, CM.tags.meta], class: 'dt-hl-comment' },
  ]);

  var LANGUAGES = {
    // The view's own Enter continues lists; the language's would do it a second, different way.
    markdown: function () { return CM.markdown({ base: CM.markdownLanguage, addKeymap: false }); },
    html: function () { return CM.html(); },
  };

  // Ctrl+H opens the same panel as Ctrl+F, with the caret in its replace field.
  function openReplace(view) {
    if (!CM.openSearchPanel(view)) return false;
    var field = view.dom.querySelector('.cm-search input[name="replace"]');
    if (field) {
      field.focus();
      field.select();
    }
    return true;
  }

  // Where an update changed the text: [from, to) of the new text, `length` long, holds all that differs from the text
  // before it, which was `before` long; `slice(a, b)` reads the new text without building all of it.
  function changeOf(update) {
    var from = Infinity;
    var to = 0;
    update.changes.iterChangedRanges(function (fromA, toA, fromB, toB) {
      from = Math.min(from, fromB);
      to = Math.max(to, toB);
    });
    var doc = update.state.doc;
    return {
      from: from,
      to: to,
      length: doc.length,
      before: update.startState.doc.length,
      slice: function (a, b) { return doc.sliceString(a, b); },
    };
  }

  // Makes an editor inside `parent`. `opts`: `language` ('markdown' or 'html'), `id` (given to the editable element),
  // `placeholder`, `onKeydown(event)` (answers true when it handled the key; runs before CodeMirror's own keys),
  // `onChange(change)` after each change of the text but a `setText`, told where it changed (see `changeOf`),
  // `onCaret()` when only the selection moved, `beforeDraw()` at each such change before the editor draws it: it may
  // read `text()` or `readText()` and change the page outside the editor, which the browser then lays out with the
  // editor's own change in one pass, but must neither change the editor nor read its layout.
  function create(parent, opts) {
    // The text `readText` last handed out, and the bounds of every change since: { from, tail } (see `readText`).
    var lastRead = null;
    var unread = null;

    function noteUnread(change) {
      if (lastRead === null) return;
      var tail = change.length - change.to;
      unread = unread ? { from: Math.min(unread.from, change.from), tail: Math.min(unread.tail, tail) } :
        { from: change.from, tail: tail };
    }

    // Keys that confirm an input method's composition belong to the input method: neither the caller's keys nor
    // CodeMirror's own run on them, whatever key they name.
    var composingKey = false;

    function outsideComposition(bindings) {
      return bindings.map(function (binding) {
        var guarded = Object.assign({}, binding);
        ['run', 'shift'].forEach(function (kind) {
          if (binding[kind]) guarded[kind] = function (view) { return !composingKey && binding[kind](view); };
        });
        return guarded;
      });
    }

    var extensions = [
      CM.history(),
      CM.EditorView.lineWrapping,
      CM.EditorState.phrases.of(PHRASES),
      CM.EditorView.contentAttributes.of({ id: opts.id, spellcheck: 'false' }),
      CM.placeholder(opts.placeholder || ''),
      LANGUAGES[opts.language](),
      CM.syntaxHighlighting(HIGHLIGHT),
      CM.search({ top: true }),
      // A replacement from the search panel is undone on its own, never together with typing next to it.
      CM.EditorState.transactionExtender.of(function (tr) {
        return tr.isUserEvent('input.replace') ? { annotations: CM.isolateHistory.of('full') } : null;
      }),
      CM.Prec.highest(CM.EditorView.domEventObservers({
        keydown: function (e) { composingKey = e.isComposing || e.keyCode === 229; },
      })),
      CM.Prec.highest(CM.EditorView.domEventHandlers({
        keydown: function (e) { return !composingKey && !!opts.onKeydown && opts.onKeydown(e); },
      })),
      // Enter is a plain line break, as in a text field; the caller's keys decide when it does more.
      CM.keymap.of(outsideComposition([
        { key: 'Mod-h', run: openReplace, preventDefault: true },
        { key: 'Enter', run: CM.insertNewline, shift: CM.insertNewline },
      ].concat(CM.searchKeymap, CM.historyKeymap, CM.defaultKeymap))),
      CM.ViewPlugin.define(function () {
        return {
          update: function (update) {
            if (!update.docChanged) return;
            noteUnread(changeOf(update));
            if (!opts.beforeDraw) return;
            // A throw here would switch the hook off for good; it goes to the page's errors instead.
            try {
              opts.beforeDraw();
            } catch (err) {
              setTimeout(function () { throw err; });
            }
          },
        };
      }),
      CM.EditorView.updateListener.of(function (update) {
        if (update.docChanged) {
          if (opts.onChange) opts.onChange(changeOf(update));
        } else if (update.selectionSet && opts.onCaret) {
          opts.onCaret();
        }
      }),
    ];

    function stateOf(text) {
      return CM.EditorState.create({ doc: text, extensions: extensions });
    }

    var view = new CM.EditorView({ state: stateOf(''), parent: parent });

    function text() {
      return view.state.doc.toString();
    }

    // The text, with where it may differ from the text this last returned: `edit` is { before, from, tail }, the text
    // being `before` but for its run from `from` to `tail` characters before its end; null at the first read and
    // after a `setText`. A caller that keeps what it made of `before` need not compare the two texts. The text itself
    // is `before` with the new run put in, which costs far less than joining all the editor's lines again.
    function readText() {
      var now;
      var edit = null;
      if (lastRead === null) {
        now = text();
      } else if (!unread) {
        now = lastRead;
        edit = { before: lastRead, from: now.length, tail: 0 };
      } else {
        var doc = view.state.doc;
        now = lastRead.slice(0, unread.from) + doc.sliceString(unread.from, doc.length - unread.tail) +
          lastRead.slice(lastRead.length - unread.tail);
        edit = { before: lastRead, from: unread.from, tail: unread.tail };
      }
      lastRead = now;
      unread = null;
      return { text: now, edit: edit };
    }

    function selection() {
      var main = view.state.selection.main;
      return { start: main.from, end: main.to };
    }

    // A document shown afresh: its own text with an empty undo history, and no change reported.
    function setText(value) {
      view.setState(stateOf(value));
      lastRead = null;
      unread = null;
    }

    // One edit of the program's, undone on its own in one step whatever was typed just before or after it.
    function replace(from, to, insert, selStart, selEnd) {
      view.dispatch({
        changes: { from: from, to: to, insert: insert },
        selection: CM.EditorSelection.single(selStart, selEnd),
        annotations: CM.isolateHistory.of('full'),
        userEvent: 'input',
        scrollIntoView: true,
      });
    }

    // The 0-based line that holds `pos`, and the position where a 0-based line starts.
    function lineAt(pos) {
      return view.state.doc.lineAt(pos).number - 1;
    }

    function lineStart(line) {
      var doc = view.state.doc;
      return line >= doc.lines ? doc.length : doc.line(Math.max(0, line) + 1).from;
    }

    // Where the document's first line sits in the scroll area, below the content's padding.
    function documentOffset() {
      return view.documentTop - view.scrollDOM.getBoundingClientRect().top + view.scrollDOM.scrollTop;
    }

    // The line, with the fraction of it passed, at a height of the scroll area.
    function lineAtHeight(y) {
      var h = y - documentOffset();
      var block = view.lineBlockAtHeight(h);
      return lineAt(block.from) + Math.max(0, Math.min(1, (h - block.top) / (block.height || 1)));
    }

    // How far the glyphs of a drawn line of text sit below the top of its box: CodeMirror scrolls to glyphs, the
    // views want whole lines at the top.
    function leading() {
      var doc = view.state.doc;
      for (var at = view.viewport.from; at < view.viewport.to; at = doc.lineAt(at).to + 1) {
        var line = doc.lineAt(at);
        var glyphs = line.length ? view.coordsAtPos(line.from, 1) : null;
        if (glyphs) return Math.max(0, glyphs.top - view.documentTop - view.lineBlockAt(line.from).top);
      }
      return 0;
    }

    // The caret goes to the start of `line`, and the top of that line to the top of the editor's scroll area.
    function showLine(line) {
      var pos = lineStart(line);
      view.dispatch({
        selection: { anchor: pos },
        effects: CM.EditorView.scrollIntoView(pos, { y: 'start', yMargin: leading() }),
      });
    }

    // Scrolls a (fractional) line to the top of the editor. CodeMirror places it once it has measured the lines
    // around it; a height computed before would rest on its estimates for lines never drawn.
    function scrollToLine(line) {
      var doc = view.state.doc;
      var whole = Math.min(Math.floor(line), doc.lines - 1);
      var at = doc.line(whole + 1);
      var pos = at.from + Math.round(Math.max(0, Math.min(1, line - whole)) * at.length);
      view.dispatch({ effects: CM.EditorView.scrollIntoView(pos, { y: 'start', yMargin: leading() }) });
    }

    return {
      // The element that scrolls the text.
      scroller: view.scrollDOM,
      dom: view.dom,
      text: text,
      readText: readText,
      setText: setText,
      selection: selection,
      replace: replace,
      lineAt: lineAt,
      lineStart: lineStart,
      lineCount: function () { return view.state.doc.lines; },
      lineText: function (line) { return line < view.state.doc.lines ? view.state.doc.line(line + 1).text : ''; },
      lineAtHeight: lineAtHeight,
      scrollToLine: scrollToLine,
      showLine: showLine,
      focus: function () { view.focus(); },
    };
  }

  return {
    create: create,
  };
})();
