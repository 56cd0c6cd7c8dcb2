// Export building blocks: the standalone document, the paper sheet's text, off-screen loading and the print path.
'use strict';

var PdfExport = (function () {
  var paperCssPromise = null;

  var PAPER_CSS_PATH = 'assets/css/paper.css';
  var STYLE_CSS_FILE = 'style.css';
  var BASE_LAYER = 'dt-base';
  // What a cancelled export throws, so that it ends without a message of failure.
  var CANCELLED = { cancelled: true };
  var MIN_SHEET_LENGTH = 200;
  var READY_BEAT_MS = 160;
  var LOAD_FALLBACK_MS = 2500;
  var PRINT_FRAME_LIFE_MS = 90000;
  var A4_WIDTH_MM = 210;
  var PX_PER_MM = 96 / 25.4;

  // The code colours and the fallback sheet stand below the paper's layer, as in the workbench.
  var HLJS_CSS = [
    '@layer dt-base{.hljs{color:#24292e;background:transparent}',
    '.hljs-doctag,.hljs-keyword,.hljs-meta .hljs-keyword,.hljs-template-tag,.hljs-template-variable,.hljs-type,' +
      '.hljs-variable.language_{color:#d73a49}',
    '.hljs-title,.hljs-title.class_,.hljs-title.function_{color:#6f42c1}',
    '.hljs-attr,.hljs-attribute,.hljs-literal,.hljs-meta,.hljs-number,.hljs-operator,.hljs-selector-attr,' +
      '.hljs-selector-class,.hljs-selector-id,.hljs-variable{color:#005cc5}',
    '.hljs-meta .hljs-string,.hljs-regexp,.hljs-string{color:#032f62}',
    '.hljs-built_in,.hljs-symbol{color:#e36209}',
    '.hljs-code,.hljs-comment,.hljs-formula{color:#6a737d}',
    '.hljs-name,.hljs-quote,.hljs-selector-pseudo,.hljs-selector-tag{color:#22863a}',
    '.hljs-subst{color:#24292e}',
    '.hljs-section{color:#005cc5;font-weight:700}',
    '.hljs-bullet{color:#735c0f}',
    '.hljs-emphasis{font-style:italic}',
    '.hljs-strong{font-weight:700}',
    '.hljs-addition{color:#22863a;background-color:#f0fff4}',
    '.hljs-deletion{color:#b31d28;background-color:#ffeef0}}',
  ].join('');

  var FALLBACK_CSS = [
    '@layer dt-base{body{font-family:-apple-system,"PingFang SC","Microsoft YaHei",sans-serif;line-height:1.8;color:#24292F;' +
      'font-size:15px;margin:0}',
    'h1,h2,h3,h4{margin:1.6em 0 .7em;font-weight:600;line-height:1.4}',
    'h1{font-size:1.7em}',
    'h2{font-size:1.4em}',
    'h3{font-size:1.15em}',
    'p{margin:1em 0}',
    'ul,ol{margin:1em 0;padding-left:1.7em}',
    'pre{background:#F6F8FA;border:1px solid #E5E9F2;border-radius:8px;padding:14px 16px;overflow:visible}',
    'code{font-family:ui-monospace,Menlo,Consolas,monospace;font-size:.875em;background:#F0F2F7;padding:.15em .4em;' +
      'border-radius:4px}',
    'pre code{background:none;padding:0;white-space:pre-wrap;word-break:break-all}',
    'table{border-collapse:collapse;width:100%;margin:1.2em 0}',
    'th,td{border:1px solid #E5E9F2;padding:8px 12px;text-align:left}',
    'th{background:#F4F6FA}',
    'blockquote{margin:1.2em 0;padding:.2em 1.1em;border-left:3px solid #1D4ED8;background:#F5F8FF;color:#4B5563}',
    'img{max-width:100%}',
    'a{color:#1D4ED8;text-decoration:none}}',
  ].join('\n');

  // Lays the paper flat: the page margin then comes from the print page setup or the PDF page margins.
  var FLAT_CSS = [
    'html,body{margin:0!important;padding:0!important;background:#fff!important}',
    '.doc-paper{max-width:none!important;margin:0!important;padding:0!important;border-radius:0!important;' +
      'box-shadow:none!important;min-height:0!important}',
  ].join('\n');

  function escapeText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function escapeAttr(text) {
    return String(text == null ? '' : text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  }

  // A style text must not be able to end its own element in the document it is written into.
  function styleBlock(text) {
    return '<style>\n' + String(text || '').replace(/<\/style/gi, '<\\/style') + '\n</style>\n';
  }

  function readable(text) {
    return typeof text === 'string' && text.length > MIN_SHEET_LENGTH ? text : null;
  }

  function fetchPaperCss() {
    return fetch(PAPER_CSS_PATH).then(function (response) {
      return response.ok ? response.text().then(readable) : null;
    }).catch(function () {
      // A page opened from a local file cannot fetch; the loaded sheet is tried next.
      return null;
    });
  }

  // The text of the rules of the workbench's loaded sheet `file` that `keep` accepts.
  function loadedRules(file, keep) {
    var texts = [];
    Array.prototype.forEach.call(document.styleSheets, function (sheet) {
      if ((sheet.href || '').indexOf(file) < 0) return;
      Array.prototype.forEach.call(sheet.cssRules, function (rule) {
        if (keep(rule)) texts.push(rule.cssText);
      });
    });
    return texts.join('\n');
  }

  function loadedPaperCss() {
    try {
      return readable(loadedRules('paper.css', function () { return true; }));
    } catch (err) {
      // A sheet whose rules may not be read leaves the fallback sheet.
      return null;
    }
  }

  // The workbench's base layer (its reset), which the stage's pages stand on: a print document without it would give
  // the elements the paper sheet leaves alone the browser's own margins and paddings, and lay them out elsewhere.
  function baseCss() {
    return loadedRules(STYLE_CSS_FILE, function (rule) {
      return rule instanceof CSSLayerBlockRule && rule.name === BASE_LAYER;
    });
  }

  function loadPaperCss() {
    if (!paperCssPromise) {
      paperCssPromise = fetchPaperCss().then(function (text) {
        return text || loadedPaperCss() || FALLBACK_CSS;
      });
    }
    return paperCssPromise;
  }

  // While a PDF is made, `button` (the cancel button) stands beside the export button. A cancel marks the job, so
  // that its next check throws CANCELLED, and calls `onCancel` for whoever else writes the file; nothing is saved.
  function cancellable(button, onCancel) {
    var job = { cancelled: false };
    function cancel() {
      job.cancelled = true;
      button.disabled = true;
      if (onCancel) onCancel();
    }
    button.disabled = false;
    button.classList.remove('hidden');
    button.addEventListener('click', cancel);
    job.check = function () {
      if (job.cancelled) throw CANCELLED;
    };
    job.end = function () {
      button.removeEventListener('click', cancel);
      button.classList.add('hidden');
    };
    return job;
  }

  function buildDoc(opts) {
    var o = opts || {};
    var title = o.title || '文档';
    var bodyHtml = DocClean.html(o.bodyHtml);
    var bodyClass = o.bodyClass || '';
    var styles = [FALLBACK_CSS, o.paperCss || '', HLJS_CSS, o.css || '', o.flat === false ? '' : FLAT_CSS];
    return '<!DOCTYPE html>\n' +
      '<html lang="zh-CN">\n<head>\n<meta charset="UTF-8">\n<title>' + escapeText(title) + '</title>\n' +
      styles.map(styleBlock).join('') +
      '</head>\n<body' + (bodyClass ? ' class="' + escapeAttr(bodyClass) + '"' : '') + '>\n' +
      (o.wrap ? '<div class="doc-paper">' + bodyHtml + '</div>' : bodyHtml) +
      '\n</body>\n</html>\n';
  }

  function loadOffscreen(html, width) {
    return new Promise(function (resolve, reject) {
      var frame = document.createElement('iframe');
      var settled = false;
      // Nothing in the document runs; the workbench reads it and prints it from outside.
      frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
      frame.style.cssText = 'position:fixed;left:-10000px;top:0;width:' + width + 'px;height:1200px;border:0;' +
        'background:#fff';

      function whenReady() {
        if (settled) return;
        settled = true;
        try {
          var fonts = frame.contentDocument && frame.contentDocument.fonts;
          // Text rasterised before its fonts are ready would come out in a fallback font.
          var fontsReady = fonts && fonts.ready ? fonts.ready.catch(function () {}) : Promise.resolve();
          fontsReady.then(function () {
            setTimeout(function () {
              resolve(frame);
            }, READY_BEAT_MS);
          });
        } catch (err) {
          reject(err);
        }
      }

      document.body.appendChild(frame);
      frame.srcdoc = html;
      // Listening only now: attaching an empty frame fires a load of its blank document at once.
      frame.addEventListener('load', whenReady);
      frame.addEventListener('error', function () {
        if (settled) return;
        settled = true;
        reject(new Error('文档装载失败'));
      });
      setTimeout(whenReady, LOAD_FALLBACK_MS);
    });
  }

  // Options: `width` in CSS pixels, or `widthMm` of the paper (A4 when neither is known).
  function printHtml(html, opts) {
    var o = opts || {};
    var width = o.width || Math.round((o.widthMm || A4_WIDTH_MM) * PX_PER_MM);
    return loadOffscreen(html, width).then(function (frame) {
      // Removing the frame earlier could pull the document away while the print system still reads it.
      setTimeout(function () {
        frame.remove();
      }, PRINT_FRAME_LIFE_MS);
      frame.contentWindow.focus();
      frame.contentWindow.print();
      return true;
    });
  }

  return {
    PAPER_CSS_PATH: PAPER_CSS_PATH,
    hljsCss: HLJS_CSS,
    fallbackCss: FALLBACK_CSS,
    loadPaperCss: loadPaperCss,
    baseCss: baseCss,
    escapeText: escapeText,
    styleBlock: styleBlock,
    buildDoc: buildDoc,
    cancellable: cancellable,
    CANCELLED: CANCELLED,
    loadOffscreen: loadOffscreen,
    printHtml: printHtml,
  };
})();
