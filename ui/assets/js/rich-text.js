// Formatting commands of an editable region: the toolbar's buttons, the font-size list and the link prompt.
'use strict';

var RichText = (function () {
  var FONT_BLOCKS = ['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI', 'BLOCKQUOTE', 'TD', 'TH', 'PRE'];

  function runCommand(command, arg) {
    document.execCommand('styleWithCSS', false, false);
    document.execCommand(command, false, arg);
  }

  // Wires the controls `parts` names ({ region, toolbar, fontSize, linkBtn }) to the region; `parts.changed` runs
  // after every command. Toolbar buttons with data-cmd (and data-arg) or data-block format the selection.
  function attach(parts) {
    var region = parts.region;
    // The font-size list takes the focus away, so the region's last selection is kept for it.
    var cachedRange = null;

    function cacheRange() {
      var sel = window.getSelection();
      if (sel.rangeCount && region.contains(sel.anchorNode)) cachedRange = sel.getRangeAt(0).cloneRange();
    }

    function blockAt(node) {
      for (var n = node; n && n !== region; n = n.parentNode) {
        if (n.nodeType === 1 && FONT_BLOCKS.indexOf(n.nodeName) >= 0) return n;
      }
      return null;
    }

    function onToolbarClick(e) {
      var button = e.target.closest('button');
      if (!button || !parts.toolbar.contains(button) || !(button.dataset.cmd || button.dataset.block)) return;
      region.focus();
      if (button.dataset.cmd) runCommand(button.dataset.cmd, button.dataset.arg);
      else runCommand('formatBlock', button.dataset.block);
      parts.changed();
    }

    function onFontSize() {
      var px = parts.fontSize.value;
      if (!px) return;
      region.focus();
      var sel = window.getSelection();
      if (cachedRange) {
        try {
          sel.removeAllRanges();
          sel.addRange(cachedRange);
        } catch (err) {
          // A range whose nodes left the region cannot be restored; the current selection is used.
        }
      }
      if (sel.rangeCount && region.contains(sel.anchorNode)) {
        var range = sel.getRangeAt(0);
        if (range.collapsed) {
          var block = blockAt(range.startContainer);
          if (block) block.style.fontSize = px + 'px';
        } else {
          var span = document.createElement('span');
          span.style.fontSize = px + 'px';
          try {
            range.surroundContents(span);
          } catch (err) {
            // The range crosses element boundaries: its contents move into the span instead.
            span.appendChild(range.extractContents());
            range.insertNode(span);
          }
          var end = document.createRange();
          end.selectNodeContents(span);
          end.collapse(false);
          sel.removeAllRanges();
          sel.addRange(end);
        }
      }
      cachedRange = null;
      parts.fontSize.value = '';
      parts.changed();
    }

    function onLink() {
      UI.prompt('链接地址：', 'https://').then(function (url) {
        if (!url) return;
        region.focus();
        runCommand('createLink', url);
        parts.changed();
      });
    }

    ['keyup', 'mouseup', 'blur'].forEach(function (type) {
      region.addEventListener(type, cacheRange);
    });
    parts.toolbar.addEventListener('click', onToolbarClick);
    parts.fontSize.addEventListener('change', onFontSize);
    parts.linkBtn.addEventListener('click', onLink);
  }

  return {
    attach: attach,
  };
})();
