// Markdown mode chooser: a dialog that shows one side-by-side block of a page converted both ways and asks which to use.
'use strict';

var MdModeDialog = (function () {
  // ---- Constants ----
  var MUTED = 'var(--dt-text-2)';
  var MODES = [
    { mode: 'plain', name: '标准 Markdown', key: 'plainMd',
      desc: '纯 Markdown 语法。任何编辑器、任何平台都能正常显示，但并排的方块会变成一行行列表 —— 谁在谁旁边这层信息就没了。' },
    { mode: 'keep', name: '保留版面', key: 'keepHtml',
      desc: '并排的方块原样保留（写成内嵌 HTML），外观跟原文档一致。样式已内联进去，离开这里也还在；但有些平台会忽略 HTML。' },
  ];

  // ---- Helpers ----

  function box(tag, css, text) {
    var el = document.createElement(tag);
    el.style.cssText = css;
    if (text != null) el.textContent = text;
    return el;
  }

  function paintCard(card, on) {
    card.style.borderColor = on ? 'var(--dt-primary)' : 'var(--dt-border)';
    card.style.background = on ? 'var(--dt-chosen)' : 'var(--dt-card)';
    var dot = card.firstChild.firstChild;
    dot.style.borderColor = on ? 'var(--dt-primary)' : 'var(--dt-border)';
    dot.style.background = on ? 'var(--dt-primary)' : 'transparent';
    dot.style.boxShadow = on ? 'inset 0 0 0 2.5px var(--dt-card)' : 'none';
  }

  // Resolves 'plain', 'keep', or null when the user cancels; without anything side by side it asks nothing.
  function chooseMdMode(html, css) {
    var cmp = HtmlToMd.compareLayoutModes(html, css);
    if (!cmp) return Promise.resolve('plain');
    return new Promise(function (resolve) {
      var selected = 'plain';
      var overlay = box('div', '');
      overlay.className = 'ui-overlay';
      var dlg = box('div', 'width:720px;max-width:94vw;padding:20px 22px 16px;');
      dlg.className = 'ui-box';
      var title = box('div', 'font-weight:500;font-size:15px;margin-bottom:6px;', '用哪种方式转成 Markdown？');
      title.className = 'ui-msg';
      dlg.appendChild(title);
      dlg.appendChild(box('div', 'font-size:12.5px;line-height:1.7;color:' + MUTED + ';margin-bottom:14px;',
        '下面是你这份文档里的一处并排版面（' + cmp.sampleText + '…），两种方式的差别看这里最清楚。'));
      var row = box('div', 'display:flex;gap:14px;align-items:stretch;');
      var cards = MODES.map(function (m) {
        var card = box('div', 'flex:1 1 0;min-width:0;border:1.5px solid var(--dt-border);border-radius:10px;padding:14px;' +
          'cursor:pointer;background:var(--dt-card);transition:border-color .15s;');
        card.dataset.mode = m.mode;
        var head = box('div', 'display:flex;align-items:center;gap:8px;margin-bottom:5px;');
        head.appendChild(box('span', 'width:13px;height:13px;border:1.5px solid var(--dt-border);border-radius:50%;' +
          'box-sizing:border-box;flex-shrink:0;'));
        head.appendChild(box('span', 'font-size:14px;font-weight:500;', m.name));
        card.appendChild(head);
        card.appendChild(box('div', 'font-size:12.5px;line-height:1.6;color:' + MUTED + ';margin-bottom:10px;min-height:54px;', m.desc));
        var frame = box('div', 'height:198px;overflow:hidden;border:1px solid var(--dt-border);border-radius:8px;background:#fff;');
        var preview = box('div', 'width:600px;transform:scale(.42);transform-origin:0 0;padding:12px 16px;color:#1a1a1a;' +
          'font-size:13px;line-height:1.7;font-family:inherit;');
        // The engine strips active content from raw HTML, so the kept block shows without running anything.
        preview.innerHTML = MD.render(cmp[m.key]);
        frame.appendChild(preview);
        card.appendChild(frame);
        card.addEventListener('click', function () {
          selected = m.mode;
          cards.forEach(function (c) { paintCard(c, c.dataset.mode === selected); });
        });
        row.appendChild(card);
        return card;
      });
      cards.forEach(function (c) { paintCard(c, c.dataset.mode === selected); });
      dlg.appendChild(row);
      dlg.appendChild(box('div', 'font-size:12px;line-height:1.6;color:' + MUTED + ';margin-top:12px;',
        '两种方式产出的 .md 内容不同，转完不能互换 —— 想换要重新转一次。'));
      var btns = box('div', 'margin-top:14px;');
      btns.className = 'ui-btns';
      var cancel = box('button', '', '取消');
      cancel.type = 'button';
      cancel.className = 'ui-btn';
      var start = box('button', '', '开始转换');
      start.type = 'button';
      start.className = 'ui-btn primary';
      btns.appendChild(cancel);
      btns.appendChild(start);
      dlg.appendChild(btns);
      overlay.appendChild(dlg);

      function close(result) {
        overlay.remove();
        document.removeEventListener('keydown', onKey);
        resolve(result);
      }
      function onKey(e) {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        close(null);
      }
      cancel.addEventListener('click', function () { close(null); });
      start.addEventListener('click', function () { close(selected); });
      overlay.addEventListener('mousedown', function (e) { if (e.target === overlay) close(null); });
      document.addEventListener('keydown', onKey);
      document.body.appendChild(overlay);
      // Focus leaves the button that opened the dialog, so that Enter cannot open a second one.
      dlg.tabIndex = -1;
      dlg.focus({ preventScroll: true });
    });
  }

  return { choose: chooseMdMode };
})();
