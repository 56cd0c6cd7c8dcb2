// In-page modal dialogs (alert, confirm, prompt) that answer with promises instead of blocking.
'use strict';

var UI = (function () {
  var DEFAULTS = {
    message: '',
    inputValue: null,
    okText: '确定',
    cancelText: '取消',
    danger: false,
    hideCancel: false,
    altText: null,
  };

  // The look travels with the module so that every page that loads it (and the mode chooser that
  // borrows these classes) draws the same dialog. The layer sits above the export dialog (1100);
  // dialogs opened later are appended later and so stack on top.
  var STYLE =
    '.ui-overlay{position:fixed;inset:0;z-index:2000;display:flex;align-items:center;' +
    'justify-content:center;background:rgba(15,23,42,.4)}' +
    '.ui-box{box-sizing:border-box;width:380px;max-width:90vw;background:var(--dt-card,#fff);border-radius:12px;' +
    'padding:20px 22px;box-shadow:0 20px 48px -12px rgba(15,23,42,.35),0 2px 6px rgba(15,23,42,.08)}' +
    '.ui-msg{font-size:14px;line-height:1.7;color:var(--dt-text,#1F2937);white-space:pre-wrap;word-break:break-word}' +
    '.ui-input{box-sizing:border-box;display:block;width:100%;margin-top:12px;padding:7px 10px;' +
    'font:inherit;font-size:14px;color:inherit;background:var(--dt-card,#fff);border:1px solid var(--dt-border,#E5E9F2);' +
    'border-radius:8px;outline:none}' +
    '.ui-input:focus{border-color:var(--dt-primary,#1D4ED8)}' +
    '.ui-btns{display:flex;justify-content:flex-end;gap:8px;margin-top:18px}' +
    '.ui-btn{box-sizing:border-box;padding:6px 14px;font:inherit;font-size:14px;font-weight:500;' +
    'color:var(--dt-text,#1F2937);background:var(--dt-card,#fff);border:1px solid var(--dt-border,#E5E9F2);border-radius:8px;' +
    'cursor:pointer;white-space:nowrap}' +
    '.ui-btn:hover{border-color:var(--dt-primary,#1D4ED8);color:var(--dt-primary,#1D4ED8)}' +
    '.ui-btn.primary{background:var(--dt-primary,#1D4ED8);border-color:var(--dt-primary,#1D4ED8);' +
    'color:var(--dt-on-primary,#fff)}' +
    '.ui-btn.primary:hover{background:var(--dt-primary-dark,#1E40AF);border-color:var(--dt-primary-dark,#1E40AF);' +
    'color:var(--dt-on-primary,#fff)}' +
    '.ui-btn.danger{background:#DC2626;border-color:#DC2626;color:#fff}' +
    '.ui-btn.danger:hover{background:#B91C1C;border-color:#B91C1C;color:#fff}';

  // Installed when the module loads: the mode chooser borrows these classes and may open first.
  function installStyle() {
    var style = document.createElement('style');
    style.id = 'ui-dialog-style';
    style.textContent = STYLE;
    document.head.appendChild(style);
  }

  function element(tag, className, text) {
    var el = document.createElement(tag);
    el.className = className;
    if (text != null) el.textContent = text;
    return el;
  }

  // Only the newest overlay (a dialog of this module or the mode chooser) answers a key press, so one
  // Enter never confirms two dialogs at once.
  function isTopmost(overlay) {
    var all = document.querySelectorAll('.ui-overlay');
    return all.length > 0 && all[all.length - 1] === overlay;
  }

  function open(options) {
    var opts = Object.assign({}, DEFAULTS, options || {});
    var isPrompt = opts.inputValue !== null && opts.inputValue !== undefined;

    var overlay = element('div', 'ui-overlay');
    var box = element('div', 'ui-box');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.appendChild(element('div', 'ui-msg', opts.message == null ? '' : String(opts.message)));
    var field = null;
    if (isPrompt) {
      field = element('input', 'ui-input');
      field.type = 'text';
      field.value = String(opts.inputValue);
      box.appendChild(field);
    }
    var row = element('div', 'ui-btns');
    var cancelBtn = null;
    if (!opts.hideCancel) {
      cancelBtn = element('button', 'ui-btn', opts.cancelText);
      cancelBtn.type = 'button';
      row.appendChild(cancelBtn);
    }
    // A third way out (confirmations only), answered with the string 'alt'.
    var altBtn = null;
    if (opts.altText && !isPrompt) {
      altBtn = element('button', 'ui-btn', opts.altText);
      altBtn.type = 'button';
      row.appendChild(altBtn);
    }
    var okBtn = element('button', 'ui-btn ' + (opts.danger ? 'danger' : 'primary'), opts.okText);
    okBtn.type = 'button';
    row.appendChild(okBtn);
    box.appendChild(row);
    overlay.appendChild(box);

    // The element that had the keyboard loses it while the dialog is open, so that Space or typing cannot
    // reach the page behind, and gets it back when the dialog closes.
    var before = document.activeElement;
    if (before && before !== document.body && before.blur) before.blur();

    return new Promise(function (resolve) {
      var closed = false;

      function close(confirmed) {
        if (closed) return;
        closed = true;
        document.removeEventListener('keydown', onKey, true);
        var hadFocus = overlay.contains(document.activeElement) || document.activeElement === document.body;
        overlay.remove();
        if (hadFocus && before && before !== document.body && before.isConnected && before.focus) {
          before.focus({ preventScroll: true });
        }
        if (isPrompt) {
          var text = confirmed ? field.value.trim() : '';
          resolve(text === '' ? null : text);
        } else {
          resolve(confirmed);
        }
      }

      // Tab walks the dialog's own controls in a circle, whichever element had the focus.
      function cycleFocus(backwards) {
        var controls = Array.prototype.slice.call(box.querySelectorAll('input, button'));
        var at = controls.indexOf(document.activeElement);
        var step = backwards ? -1 : 1;
        var next = at < 0 ? (backwards ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
        controls[next].focus();
      }

      // Captured on the document so that Enter and Escape reach the dialog wherever the focus is,
      // the cancel button and the export dialog underneath included; no other key reaches the page behind.
      function onKey(e) {
        if (!isTopmost(overlay)) return;
        if (e.key === 'Enter' || e.key === 'Escape') {
          if (e.defaultPrevented || e.isComposing) return;
          e.preventDefault();
          close(e.key === 'Enter');
        } else if (e.key === 'Tab') {
          e.preventDefault();
          cycleFocus(e.shiftKey);
        } else if (!box.contains(e.target)) {
          e.preventDefault();
          e.stopPropagation();
        }
      }

      okBtn.addEventListener('click', function () {
        close(true);
      });
      if (cancelBtn) {
        cancelBtn.addEventListener('click', function () {
          close(false);
        });
      }
      if (altBtn) {
        altBtn.addEventListener('click', function () {
          close('alt');
        });
      }
      overlay.addEventListener('mousedown', function (e) {
        if (e.target === overlay && !opts.hideCancel) close(false);
      });
      document.addEventListener('keydown', onKey, true);
      document.body.appendChild(overlay);
      if (isPrompt) {
        setTimeout(function () {
          if (closed) return;
          field.focus();
          field.select();
        }, 30);
      }
    });
  }

  function confirm(message, options) {
    return open(Object.assign({}, options || {}, { message: message, inputValue: null }));
  }

  function prompt(message, defaultValue) {
    return open({ message: message, inputValue: defaultValue == null ? '' : String(defaultValue) });
  }

  function alert(message) {
    return open({ message: message, okText: '知道了', hideCancel: true });
  }

  // The text of a failure as the user is shown it: an Error's message, or the value itself.
  function errorText(e) {
    return e && e.message ? String(e.message) : String(e);
  }

  installStyle();

  return {
    alert: alert,
    confirm: confirm,
    prompt: prompt,
    errorText: errorText,
  };
})();
