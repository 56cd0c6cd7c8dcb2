// The parts of CodeMirror the page's code editors use, gathered under one global.
import { EditorSelection, EditorState, Prec } from '@codemirror/state';
import { EditorView, ViewPlugin, keymap, placeholder } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, insertNewline, isolateHistory } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { html } from '@codemirror/lang-html';
import { search, searchKeymap, openSearchPanel } from '@codemirror/search';
import { tags, tagHighlighter } from '@lezer/highlight';

window.CM = {
  EditorSelection, EditorState, Prec,
  EditorView, ViewPlugin, keymap, placeholder,
  defaultKeymap, history, historyKeymap, insertNewline, isolateHistory,
  syntaxHighlighting,
  markdown, markdownLanguage,
  html,
  search, searchKeymap, openSearchPanel,
  tags, tagHighlighter,
};
