// Image PDF: each chosen page of the stage becomes a picture, and the pictures one PDF. Inside the host WebKit takes
// the pictures and the host writes the file; in a browser html2canvas draws them and jsPDF saves them.
'use strict';

var RasterExport = (function () {
  // ---- Constants ----

  var RASTER_SCALE = 2;
  var RASTER_MAX_PNG = 10;
  var JPEG_QUALITY = 0.94;
  var MK_TEXT = { disc: '•', circle: '◦', square: '▪' };
  // The host tells which page it is taking with this event on the window: its detail is { page, pages }.
  var PAGE_EVENT = 'dovetome-image-pdf-page';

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

  // ---- Pictures for jsPDF ----

  // Self-contained, since it is also the encoder worker's source: a page picture (a canvas or an ImageBitmap) in,
  // the bytes jsPDF takes out. Lossless pages become an RGB PNG whose image data jsPDF copies as it is, so the raw
  // pixels are Flate-compressed once, natively, and not encoded as a PNG that jsPDF decodes and compresses again.
  function encodePicture(picture, lossless, quality) {
    var w = picture.width;
    var h = picture.height;
    var canvas = picture;
    if (typeof picture.getContext !== 'function') {
      canvas = new OffscreenCanvas(w, h);
      canvas.getContext('2d').drawImage(picture, 0, 0);
    }
    function bytesOf(blob) {
      return blob.arrayBuffer().then(function (buf) { return new Uint8Array(buf); });
    }
    function encoded(type) {
      if (canvas.convertToBlob) return canvas.convertToBlob({ type: type, quality: quality }).then(bytesOf);
      return new Promise(function (resolve) { canvas.toBlob(resolve, type, quality); }).then(bytesOf);
    }
    if (!lossless) return encoded('image/jpeg');
    if (typeof CompressionStream !== 'function') return encoded('image/png');
    var crcTable = [];
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
    function chunk(type, data) {
      var out = new Uint8Array(12 + data.length);
      var view = new DataView(out.buffer);
      view.setUint32(0, data.length);
      for (var i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
      out.set(data, 8);
      var crc = 0xffffffff;
      for (var j = 4; j < 8 + data.length; j++) crc = crcTable[(crc ^ out[j]) & 0xff] ^ (crc >>> 8);
      view.setUint32(8 + data.length, (crc ^ 0xffffffff) >>> 0);
      return out;
    }
    var rgba = canvas.getContext('2d').getImageData(0, 0, w, h).data;
    // Each row: the filter byte "none", then the red, green and blue of each pixel; the pages are opaque.
    var rows = new Uint8Array(h * (1 + 3 * w));
    for (var y = 0, o = 0, p = 0; y < h; y++) {
      rows[o++] = 0;
      for (var x = 0; x < w; x++, p += 4) {
        rows[o++] = rgba[p];
        rows[o++] = rgba[p + 1];
        rows[o++] = rgba[p + 2];
      }
    }
    var deflated = new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Response(deflated).arrayBuffer().then(function (zlib) {
      var header = new Uint8Array(13);
      var view = new DataView(header.buffer);
      view.setUint32(0, w);
      view.setUint32(4, h);
      header[8] = 8;
      header[9] = 2;
      var parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
        chunk('IDAT', new Uint8Array(zlib)), chunk('IEND', new Uint8Array(0))];
      var png = new Uint8Array(parts.reduce(function (sum, part) { return sum + part.length; }, 0));
      parts.reduce(function (at, part) {
        png.set(part, at);
        return at + part.length;
      }, 0);
      return png;
    });
  }

  // Encoding a page picture costs about half as much as drawing it; a worker encodes each page while the next one
  // is drawn. Without workers or off-screen canvases the page encodes on its own thread.
  function makeEncoder() {
    var canWork = typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
      typeof createImageBitmap === 'function';
    var source = 'var encodePicture=' + encodePicture.toString() + ';onmessage=function(e){var d=e.data;' +
      'encodePicture(d.bitmap,d.lossless,d.quality).then(function(b){postMessage({id:d.id,buf:b.buffer},[b.buffer])},' +
      'function(err){postMessage({id:d.id,error:String(err)})})}';
    var url = canWork ? URL.createObjectURL(new Blob([source], { type: 'text/javascript' })) : null;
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
      if (!worker) return encodePicture(canvas, lossless, JPEG_QUALITY);
      return createImageBitmap(canvas).then(function (bitmap) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          waiting.set(id, { resolve: resolve, reject: reject });
          worker.postMessage({ id: id, bitmap: bitmap, lossless: lossless, quality: JPEG_QUALITY }, [bitmap]);
        });
      });
    }
    function close() {
      if (worker) worker.terminate();
      if (url) URL.revokeObjectURL(url);
    }
    return { encode: encode, close: close };
  }

  // ---- Drawing in the page ----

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

  function pageHint(n, total) {
    return '正在生成第 ' + n + ' / ' + total + ' 页…';
  }

  // Draws the chosen `sheets` of c.stage with html2canvas and saves them with jsPDF; answers what the hint adds.
  function inPage(c, sheets, lossless, hint, job) {
    var JsPdf = window.jspdf.jsPDF;
    var w = c.page.w;
    var h = c.page.h;
    var orientation = w > h ? 'landscape' : 'portrait';
    c.stage.classList.add('rasterizing');
    var undoMarkers = prepMarkers(c.stage);
    var encoder = makeEncoder();
    var pdf;
    var placed;
    var chain = Promise.resolve().then(function () {
      pdf = new JsPdf({ unit: 'mm', format: [w, h], orientation: orientation, compress: true });
      placed = Promise.resolve();
    });
    sheets.forEach(function (sheet, i) {
      chain = chain.then(function () {
        job.check();
        hint.textContent = pageHint(i + 1, sheets.length);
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
    function cleanUp() {
      encoder.close();
      undoMarkers();
      c.stage.classList.remove('rasterizing');
    }
    return chain.then(function () {
      return placed;
    }).then(function () {
      job.check();
      pdf.save(PageRange.docName(c.title, c.sel) + '.pdf');
    }).then(function () {
      cleanUp();
      return '';
    }, function (err) {
      cleanUp();
      throw err;
    });
  }

  // ---- Taking the pictures in the host ----

  // The print document shortens its sheets for the print system; the pictures keep the stage's own page geometry.
  // The pages are laid out as on the stage and drawn at the picture scale, from the top left of a view that shows
  // one page and no scroll bar; the room after them lets the last page scroll to the top of the view too. Each page
  // starts on a whole pixel, where the stage's pages start too: what lies inside a page is snapped to the pixels
  // before it is scaled, so a page starting between pixels would come out one picture pixel lower.
  function stageGeometry(c) {
    var size = c.pageEls[0].page.style;
    var rules = ['html{overflow:hidden}', '.pdf-stage{transform:scale(' + RASTER_SCALE + ');transform-origin:0 0}',
      '.pdf-stage .pdf-page{margin:0!important;width:' + size.width + '!important;height:' + size.height + '!important}',
      '.pdf-stage .pdf-slot{height:' + Math.ceil(parseFloat(size.height)) + 'px!important}',
      'body::after{content:"";display:block;height:' + (RASTER_SCALE * 100) + 'vh}'];
    c.pageEls.forEach(function (p) {
      rules.push('.pdf-stage .pdf-page[data-page="' + p.page.dataset.page + '"] .pdf-page-body{height:' +
        p.page.querySelector('.pdf-page-body').style.height + '!important}');
    });
    return rules.join('\n');
  }

  // Inside the host WebKit takes each page of the print document (with the stage's sheets `stageCss`) as it shows it,
  // and the host writes the file into the download folder; answers what the hint adds.
  function inHost(c, sheets, lossless, hint, job, stageCss) {
    var host = window.__HOST__;
    function onPage(e) {
      hint.textContent = pageHint(e.detail.page, e.detail.pages);
    }
    hint.textContent = pageHint(1, sheets.length);
    window.addEventListener(PAGE_EVENT, onPage);
    return PrintExport.printDoc(c, stageCss.concat([stageGeometry(c)])).then(function (html) {
      job.check();
      return host.invoke('export_image_pdf', { name: PageRange.docName(c.title, c.sel) + '.pdf', html: html,
        widthMm: c.page.w, heightMm: c.page.h, scale: RASTER_SCALE, title: c.title, lossless: lossless,
        jpegQuality: JPEG_QUALITY });
    }).then(function (written) {
      window.removeEventListener(PAGE_EVENT, onPage);
      if (written === null) throw PdfExport.CANCELLED;
      return ' · 已保存：' + written;
    }, function (err) {
      window.removeEventListener(PAGE_EVENT, onPage);
      throw err;
    });
  }

  // ---- Saving ----

  // Saves the chosen pages of the stage c.stage, styled by the stage's sheets `stageCss`: `hint` tells the progress,
  // `btn` waits disabled, `cancelBtn` stops.
  function run(c, hint, btn, cancelBtn, stageCss) {
    var desktop = FileSaver.isDesktop();
    if (!desktop && (typeof window.html2canvas !== 'function' || !window.jspdf ||
      typeof window.jspdf.jsPDF !== 'function')) {
      return UI.alert('PDF 组件未加载完成，请刷新页面后重试。');
    }
    var sheets = c.pageEls.filter(function (p) {
      return !p.slot.classList.contains('off');
    }).map(function (p) {
      return p.page;
    });
    if (!sheets.length) return UI.alert('没有选中任何页面，先在左边勾选要导出的页。');
    var lossless = sheets.length <= RASTER_MAX_PNG;
    btn.disabled = true;
    var job = PdfExport.cancellable(cancelBtn, desktop ? function () {
      window.__HOST__.invoke('cancel_pdf_export', {}).catch(function () {
        // A cancel the host did not take lets the export finish, and the hint then says where it was saved.
      });
    } : null);
    var made = desktop ? inHost(c, sheets, lossless, hint, job, stageCss) : inPage(c, sheets, lossless, hint, job);
    return made.then(function (saved) {
      hint.textContent = '已导出' + PageRange.scope(c.pageEls.length, c.sel) + saved + ' · ' +
        (lossless ? '无损 PNG' : 'JPEG 压缩') + ' · 文字为图像层';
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
      btn.disabled = false;
    });
  }

  return {
    run: run,
  };
})();
