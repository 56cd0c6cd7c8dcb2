// Vector PDF: a print document of the chosen pages of the stage, written to a file by the host with bookmarks, or
// handed to the system print panel.
'use strict';

var PrintExport = (function () {
  var MM = 96 / 25.4;
  // The print sheet is a little shorter than the paper, so rounding never spills a page onto a second sheet.
  var PRINT_SHORTEN_MM = 0.4;
  // A heading this close above a cut already stands on the page the cut starts.
  var TOL = 0.5;
  // The host's word on the PDF it writes: { step } as it prints ("printing") and once every page is in the file
  // ("printed"). WebKit prints all pages in one pass and tells nothing in between, so the count goes from none to all.
  var PROGRESS_EVENT = 'dovetome-pdf-progress';
  var PAGES_AT_STEP = { printing: 0, printed: 1 };

  function r2(x) {
    return Math.round(x * 100) / 100;
  }

  // The chosen pages of the stage as HTML; only they are copied, as the stage holds every page of the document.
  function stageHtmlFor(c) {
    var copy = c.stage.cloneNode(false);
    Array.prototype.forEach.call(c.stage.children, function (slot) {
      if (!slot.classList.contains('off')) copy.appendChild(slot.cloneNode(true));
    });
    copy.querySelectorAll('.pdf-pick').forEach(function (el) { el.remove(); });
    return copy.innerHTML;
  }

  function printDocHtml(c, body, paperCss, stageCss, mathCss) {
    var w = c.page.w;
    var printH = r2(c.page.h - PRINT_SHORTEN_MM);
    var m = c.marginMm;
    var printCss = [
      '@page{size:' + w + 'mm ' + c.page.h + 'mm;margin:0}',
      'html,body{margin:0;padding:0;background:#fff}',
      '.pdf-stage{display:block!important;padding:0!important;gap:0!important}',
      '.pdf-slot{position:static!important;width:auto!important;height:auto!important;display:block!important}',
      '.pdf-page{position:relative!important;transform:none!important;box-shadow:none!important;width:' + w +
        'mm!important;height:' + printH + 'mm!important;padding:' + m + 'mm!important;margin:0 auto!important;' +
        'page-break-after:always;break-after:page}',
      '.pdf-slot:last-child .pdf-page{page-break-after:auto;break-after:auto}',
      '.pdf-page-body{height:' + r2(printH - 2 * m) + 'mm;overflow:hidden!important}',
      '.pdf-pick{display:none!important}',
    ].join('\n');
    // The stage's own base and paper, not the fallback sheet: an unreadable paper sheet brings the fallback itself.
    var sheets = [PdfExport.baseCss(), paperCss, PdfExport.hljsCss, c.scopedDocCss].concat(stageCss, [printCss]);
    // Formulas bring KaTeX's sheet; a document without them prints as before.
    if (mathCss) sheets.push(mathCss);
    var title = PdfExport.escapeText(PageRange.docName(c.title, c.sel));
    return '<!DOCTYPE html>\n<html lang="zh-CN"><head><meta charset="UTF-8"><title>' + title + '</title>\n' +
      sheets.map(PdfExport.styleBlock).join('') + '</head><body><div class="pdf-stage">' + body +
      '</div></body></html>\n';
  }

  // The print document with its sheets: the paper, the stage's `stageCss` and KaTeX's sheet where formulas need it.
  function printDoc(c, stageCss) {
    return Promise.resolve().then(function () {
      var body = stageHtmlFor(c);
      return Promise.all([PdfExport.loadPaperCss(), MdMath.sheetFor(body)]).then(function (sheets) {
        return printDocHtml(c, body, sheets[0], stageCss, sheets[1]);
      });
    });
  }

  // Each h1-h3 of the measured document as { level, title, top }, top in pixels from the document's start.
  function headingsOf(root) {
    var base = root.getBoundingClientRect().top;
    return Array.prototype.map.call(root.querySelectorAll('h1,h2,h3'), function (el) {
      return { level: +el.tagName.charAt(1), title: el.textContent.replace(/\s+/g, ' ').trim(),
        top: el.getBoundingClientRect().top - base };
    }).filter(function (h) {
      return h.title;
    });
  }

  // The PDF's bookmarks: each heading with the page of the written PDF it landed on (pages start at the offsets
  // in `bounds`); headings of pages left out of `sel` (0-based page indexes, or null for all) are left out too.
  function outlineOf(headings, bounds, sel) {
    var kept = bounds.map(function (b, i) { return i; }).filter(function (i) { return !sel || sel.has(i); });
    return headings.map(function (h) {
      var index = 0;
      while (index + 1 < bounds.length && bounds[index + 1] <= h.top + TOL) index++;
      return { level: h.level, title: h.title, page: kept.indexOf(index) + 1 };
    }).filter(function (entry) {
      return entry.page > 0;
    });
  }

  // Shows the host's steps in `hint`, after `doing`, as pages done of `total` while `job` runs; the returned
  // function stops it.
  function followHost(hint, doing, total, job) {
    function onStep(e) {
      var step = e.detail && e.detail.step;
      if (job.cancelled || !Object.prototype.hasOwnProperty.call(PAGES_AT_STEP, step)) return;
      hint.textContent = doing + '（第 ' + PAGES_AT_STEP[step] * total + ' / ' + total + ' 页）';
    }
    window.addEventListener(PROGRESS_EVENT, onStep);
    return function () {
      window.removeEventListener(PROGRESS_EVENT, onStep);
    };
  }

  function chosenCount(c) {
    return c.pageEls.filter(function (p) { return !p.slot.classList.contains('off'); }).length;
  }

  // Hands the print document of c.stage (styled by `stageCss`) to the host's `command` with `args` besides the
  // document and its paper; the hint says `texts.handed` then, if given, and follows the host's steps after
  // `texts.doing`, while `cancelBtn` can stop it. Answers what the host answered, or fails with CANCELLED.
  function viaHost(c, hint, texts, cancelBtn, stageCss, command, args) {
    var host = window.__HOST__;
    var job = PdfExport.cancellable(cancelBtn, function () {
      host.invoke('cancel_pdf_export', {}).catch(function () {
        // A cancel the host did not take lets the job finish, and the hint then says where it went.
      });
    });
    var unfollow = followHost(hint, texts.doing, chosenCount(c), job);
    var stop = function () {
      unfollow();
      job.end();
    };
    return printDoc(c, stageCss).then(function (html) {
      job.check();
      if (texts.handed) hint.textContent = texts.handed;
      return host.invoke(command, Object.assign({ html: html, widthMm: c.page.w, heightMm: c.page.h }, args));
    }).then(function (answer) {
      stop();
      if (answer === null) throw PdfExport.CANCELLED;
      return answer;
    }, function (err) {
      stop();
      throw err;
    });
  }

  // Inside the host the PDF is written straight to the file the user chooses, with bookmarks, and no print panel:
  // `btn` waits disabled, `cancelBtn` stops the host's job.
  function toFile(c, hint, btn, cancelBtn, stageCss) {
    var host = window.__HOST__;
    if (!chosenCount(c)) return UI.alert('没有选中任何页面，先在左边勾选要导出的页。');
    btn.disabled = true;
    var name = PageRange.docName(c.title, c.sel) + '.pdf';
    var dialog = { title: '导出 PDF', defaultPath: name, filters: [{ name: 'PDF 文件', extensions: ['pdf'] }] };
    return host.invoke('dialog_save', { options: dialog }).then(function (path) {
      if (!path) {
        hint.textContent = '已取消导出，没有生成文件。';
        return null;
      }
      hint.textContent = '正在生成 PDF…';
      var args = { path: path, title: c.title, outline: outlineOf(headingsOf(c.measure.root), c.bounds, c.sel) };
      return viaHost(c, hint, { doing: '正在生成 PDF…' }, cancelBtn, stageCss, 'export_pdf', args).then(function (written) {
        hint.textContent = '已导出' + PageRange.scope(c.pageEls.length, c.sel) + ' · 已保存：' + written + ' · 文字可选可搜索';
      });
    }).catch(function (err) {
      if (err === PdfExport.CANCELLED) {
        hint.textContent = '已取消导出，没有生成文件。';
        return;
      }
      return UI.alert('导出失败：PDF 没能写入。\n原因：' + UI.errorText(err)).then(function () {
        hint.textContent = '导出失败，可改用「系统打印…」或「图片版」';
      });
    }).then(function () {
      btn.disabled = false;
    });
  }

  // The print panel for a document of the chosen pages of c.stage, styled by the stage's sheets `stageCss`. Inside
  // the host the host shows it and the hint follows the print, which `cancelBtn` throws away; in a browser the
  // page's own print() shows it.
  function run(c, hint, cancelBtn, stageCss) {
    var shown = '已调起打印面板（' + (c.sel ? '只含第 ' + PageRange.label(c.sel) + ' 页'
      : '全部 ' + c.pageEls.length + ' 页') + '），选「存储为 PDF」即可（文字可搜索）';
    var desktop = FileSaver.isDesktop();
    if (desktop && !chosenCount(c)) return UI.alert('没有选中任何页面，先在左边勾选要导出的页。');
    hint.textContent = '正在准备打印文档…';
    var printed = desktop ? viaHost(c, hint, { handed: shown, doing: '正在打印…' }, cancelBtn, stageCss,
      'system_print', { title: PageRange.docName(c.title, c.sel) }).then(function (went) {
      hint.textContent = '已打印' + PageRange.scope(c.pageEls.length, c.sel) +
        (went.path ? ' · 已保存：' + went.path : ' · 已交给打印机「' + went.printer + '」');
    }) : printDoc(c, stageCss).then(function (html) {
      hint.textContent = shown;
      return PdfExport.printHtml(html, { width: Math.round(c.page.w * MM) });
    });
    return printed.catch(function (err) {
      if (err === PdfExport.CANCELLED) {
        hint.textContent = '已取消打印，没有生成文件。';
        return;
      }
      return UI.alert('调起打印失败：' + UI.errorText(err)).then(function () {
        hint.textContent = '调起打印失败，可改用「图片版」';
      });
    });
  }

  return {
    run: run,
    toFile: toFile,
    printDoc: printDoc,
    outlineOf: outlineOf,
  };
})();
