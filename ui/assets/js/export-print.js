// Vector PDF: a print document of the chosen pages of the stage, handed to the system print panel.
'use strict';

var PrintExport = (function () {
  var MM = 96 / 25.4;
  // The print sheet is a little shorter than the paper, so rounding never spills a page onto a second sheet.
  var PRINT_SHORTEN_MM = 0.4;

  function r2(x) {
    return Math.round(x * 100) / 100;
  }

  function stageHtmlFor(c) {
    var copy = c.stage.cloneNode(true);
    copy.querySelectorAll('.pdf-slot.off').forEach(function (el) { el.remove(); });
    copy.querySelectorAll('.pdf-pick').forEach(function (el) { el.remove(); });
    copy.classList.remove('rasterizing');
    return copy.innerHTML;
  }

  function printDocHtml(c, paperCss, stageCss, mathCss) {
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
    var sheets = [PdfExport.fallbackCss, paperCss, PdfExport.hljsCss, c.scopedDocCss].concat(stageCss, [printCss]);
    // Formulas bring KaTeX's sheet; a document without them prints as before.
    if (mathCss) sheets.push(mathCss);
    var title = PdfExport.escapeText(PageRange.docName(c.title, c.sel));
    return '<!DOCTYPE html>\n<html lang="zh-CN"><head><meta charset="UTF-8"><title>' + title + '</title>\n' +
      sheets.map(PdfExport.styleBlock).join('') + '</head><body><div class="pdf-stage">' + stageHtmlFor(c) +
      '</div></body></html>\n';
  }

  // Opens the print panel on a document of the chosen pages of c.stage, styled by the stage's sheets `stageCss`.
  function run(c, hint, stageCss) {
    hint.textContent = '正在准备打印文档…';
    return Promise.resolve().then(function () {
      return Promise.all([PdfExport.loadPaperCss(), MdMath.sheetFor(c.stage.innerHTML)]);
    }).then(function (sheets) {
      var html = printDocHtml(c, sheets[0], stageCss, sheets[1]);
      hint.textContent = '已调起打印面板（' + (c.sel ? '只含第 ' + PageRange.label(c.sel) + ' 页'
        : '全部 ' + c.pageEls.length + ' 页') + '），选「存储为 PDF」即可（文字可搜索）';
      return PdfExport.printHtml(html, { width: Math.round(c.page.w * MM), widthMm: c.page.w,
        heightMm: c.page.h, title: PageRange.docName(c.title, c.sel) });
    }).catch(function (err) {
      return UI.alert('调起打印失败：' + UI.errorText(err)).then(function () {
        hint.textContent = '调起打印失败，可改用「图片版」';
      });
    });
  }

  return {
    run: run,
  };
})();
