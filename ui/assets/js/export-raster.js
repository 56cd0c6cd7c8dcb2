// Image PDF: draws each chosen page of the stage to a picture and saves the pictures as one PDF.
'use strict';

var RasterExport = (function () {
  // ---- Constants ----

  var RASTER_SCALE = 2;
  var RASTER_MAX_PNG = 10;
  var JPEG_QUALITY = 0.94;
  var MK_TEXT = { disc: '•', circle: '◦', square: '▪' };
  // The encoder worker's whole source: it takes a page picture and answers the encoded bytes.
  var ENCODER_SRC = 'onmessage=function(e){var d=e.data,c=new OffscreenCanvas(d.bitmap.width,d.bitmap.height);' +
    'c.getContext("2d").drawImage(d.bitmap,0,0);c.convertToBlob({type:d.type,quality:d.quality})' +
    '.then(function(b){return b.arrayBuffer()}).then(function(buf){postMessage({id:d.id,buf:buf},[buf])},' +
    'function(err){postMessage({id:d.id,error:String(err)})})}';

  // ---- Helpers ----

  function tagOf(el) {
    return el && el.tagName ? el.tagName.toUpperCase() : '';
  }

  function css(el) {
    return getComputedStyle(el);
  }

  // ---- List markers ----

  function markerHost(li) {
    var host = li;
    for (;;) {
      var first = null;
      for (var node = host.firstChild; node; node = node.nextSibling) {
        if (node.nodeType === 3 && !node.nodeValue.trim()) continue;
        if (node.nodeType === 8) continue;
        first = node;
        break;
      }
      // A paragraph that opens the item takes the marker into its first line instead of a line of its own.
      if (!first || first.nodeType !== 1 || /^(UL|OL|TABLE|PRE)$/.test(tagOf(first))) return host;
      if (css(first).display !== 'block') return host;
      host = first;
    }
  }

  function markerText(type, ordinal) {
    if (MK_TEXT[type]) return MK_TEXT[type];
    var letter = (((ordinal - 1) % 26) + 26) % 26;
    if (type === 'decimal') return ordinal + '.';
    if (type === 'lower-alpha' || type === 'lower-latin') return String.fromCharCode(97 + letter) + '.';
    if (type === 'upper-alpha' || type === 'upper-latin') return String.fromCharCode(65 + letter) + '.';
    return '•';
  }

  function prepMarkers(container) {
    var undo = [];
    container.querySelectorAll('ul,ol').forEach(function (list) {
      var ordinals = Pagination.listOrdinals(list);
      if (!ordinals.size) return;
      ordinals.forEach(function (ordinal, li) {
        var type = css(li).listStyleType;
        if (!type || type === 'none') return;
        var mk = document.createElement('span');
        mk.className = 'pdf-mk';
        mk.style.cssText = 'display:inline-block;box-sizing:border-box;width:1.7em;margin-left:-1.7em;' +
          'text-align:right;padding-right:.34em';
        mk.textContent = markerText(type, ordinal);
        var host = markerHost(li);
        host.insertBefore(mk, host.firstChild);
        undo.push(function () { mk.remove(); });
      });
      var before = list.style.listStyle;
      list.style.listStyle = 'none';
      undo.push(function () { list.style.listStyle = before; });
    });
    return function () {
      undo.forEach(function (step) {
        try {
          step();
        } catch (err) {
          // One step that cannot be undone must not keep the others from running.
        }
      });
    };
  }

  // ---- Drawing and saving ----

  // html2canvas copies the whole page for every call; leaving out everything in the body that is neither around
  // nor inside the sheet keeps each call to one page, however many pages the stage holds.
  function rasterize(sheet) {
    return window.html2canvas(sheet, {
      scale: RASTER_SCALE, backgroundColor: '#ffffff', logging: false, useCORS: true,
      ignoreElements: function (el) {
        return document.body.contains(el) && !el.contains(sheet) && !sheet.contains(el);
      },
    });
  }

  // Encoding a page picture costs about half as much as drawing it; a worker encodes each page while the next one
  // is drawn. Without workers or off-screen canvases the page encodes on its own thread.
  function makeEncoder() {
    var canWork = typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
      typeof createImageBitmap === 'function';
    var url = canWork ? URL.createObjectURL(new Blob([ENCODER_SRC], { type: 'text/javascript' })) : null;
    var worker = url ? new Worker(url) : null;
    var waiting = new Map();
    var nextId = 0;
    if (worker) {
      worker.onmessage = function (e) {
        var job = waiting.get(e.data.id);
        waiting.delete(e.data.id);
        if (e.data.error) job.reject(new Error(e.data.error));
        else job.resolve(new Uint8Array(e.data.buf));
      };
    }
    function encode(canvas, lossless) {
      var type = lossless ? 'image/png' : 'image/jpeg';
      if (!worker) return Promise.resolve(canvas.toDataURL(type, JPEG_QUALITY));
      return createImageBitmap(canvas).then(function (bitmap) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          waiting.set(id, { resolve: resolve, reject: reject });
          worker.postMessage({ id: id, bitmap: bitmap, type: type, quality: JPEG_QUALITY }, [bitmap]);
        });
      });
    }
    function close() {
      if (worker) worker.terminate();
      if (url) URL.revokeObjectURL(url);
    }
    return { encode: encode, close: close };
  }

  // Saves the chosen pages of the stage c.stage: `hint` tells the progress, `btn` waits disabled, `cancelBtn` stops.
  function run(c, hint, btn, cancelBtn) {
    var JsPdf = window.jspdf && window.jspdf.jsPDF;
    if (typeof window.html2canvas !== 'function' || typeof JsPdf !== 'function') {
      return UI.alert('PDF 组件未加载完成，请刷新页面后重试。');
    }
    var sheets = c.pageEls.filter(function (p) {
      return !p.slot.classList.contains('off');
    }).map(function (p) {
      return p.page;
    });
    if (!sheets.length) return UI.alert('没有选中任何页面，先在左边勾选要导出的页。');
    var lossless = sheets.length <= RASTER_MAX_PNG;
    var w = c.page.w;
    var h = c.page.h;
    var orientation = w > h ? 'landscape' : 'portrait';
    btn.disabled = true;
    c.stage.classList.add('rasterizing');
    var undoMarkers = prepMarkers(c.stage);
    var encoder = makeEncoder();
    var job = PdfExport.cancellable(cancelBtn);
    var pdf;
    var placed;
    var chain = Promise.resolve().then(function () {
      pdf = new JsPdf({ unit: 'mm', format: [w, h], orientation: orientation, compress: true });
      placed = Promise.resolve();
    });
    sheets.forEach(function (sheet, i) {
      chain = chain.then(function () {
        job.check();
        hint.textContent = '正在生成第 ' + (i + 1) + ' / ' + sheets.length + ' 页…';
        var transform = sheet.style.transform;
        sheet.style.transform = '';
        var restore = function () { sheet.style.transform = transform; };
        return rasterize(sheet).then(function (canvas) {
          restore();
          return canvas;
        }, function (err) {
          restore();
          throw err;
        });
      }).then(function (canvas) {
        // Pages are placed in order as their pictures come back from the encoder.
        placed = Promise.all([placed, encoder.encode(canvas, lossless)]).then(function (done) {
          if (i > 0) pdf.addPage([w, h], orientation);
          pdf.addImage(done[1], lossless ? 'PNG' : 'JPEG', 0, 0, w, h, undefined, 'FAST');
        });
        // A failure here is reported once, when the last page has been placed.
        placed.catch(function () {});
      });
    });
    return chain.then(function () {
      return placed;
    }).then(function () {
      job.check();
      pdf.save(PageRange.docName(c.title, c.sel) + '.pdf');
      hint.textContent = '已导出' + PageRange.scope(c.pageEls.length, c.sel) + ' · ' + (lossless ? '无损 PNG' : 'JPEG 压缩') + ' · 文字为图像层';
    }).catch(function (err) {
      if (err === PdfExport.CANCELLED) {
        hint.textContent = '已取消导出，没有生成文件。';
        return;
      }
      return UI.alert('导出失败：' + UI.errorText(err)).then(function () {
        hint.textContent = '导出失败，可直接改用「矢量版」';
      });
    }).then(function () {
      job.end();
      encoder.close();
      undoMarkers();
      c.stage.classList.remove('rasterizing');
      btn.disabled = false;
    });
  }

  return {
    run: run,
  };
})();
