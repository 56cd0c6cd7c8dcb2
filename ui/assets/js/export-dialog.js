// Export dialog: shows a document's true pages on a stage, takes the paper, options and pages, and starts the export.
'use strict';

var ExportDialog = (function () {
  var ctx = null;
  var busy = false;
  var installed = false;
  var styleEl = null;
  var els = {};

  // ---- Constants ----

  var MM = 96 / 25.4;
  var SCOPE = '.pdf-doc-scope';

  var SIZES = {
    a4: { key: 'a4', w: 210, h: 297, label: 'A4', desc: '210 × 297 mm' },
    letter: { key: 'letter', w: 215.9, h: 279.4, label: 'Letter', desc: '216 × 279 mm' },
  };
  var MARGINS = { narrow: 12, normal: 18, wide: 25 };
  var MARGIN_LABEL = { narrow: '窄 12mm', normal: '常规 18mm', wide: '宽 25mm' };

  var FONT_STACK = '-apple-system,BlinkMacSystemFont,"PingFang SC","Microsoft YaHei",sans-serif';

  var PDF_MODE_CSS = [
    SCOPE + '{margin:0;padding:0;-webkit-font-smoothing:antialiased;text-rendering:optimizeLegibility;' +
      'font-family:' + FONT_STACK + ';font-size:10.5pt;line-height:1.75;color:#111827}',
    SCOPE + '>:first-child{margin-top:0}',
    SCOPE + '>:last-child{margin-bottom:0}',
    SCOPE + ' img{max-width:100%}',
    SCOPE + ' :where(img,video,canvas,svg){max-width:100%;height:auto}',
    SCOPE + ' :where(table){max-width:100%}',
    SCOPE + ' :where(td,th,li,p,h1,h2,h3,h4,h5,h6,div,span,a,dt,dd){overflow-wrap:break-word}',
    SCOPE + ' :where(pre){white-space:pre-wrap;overflow-wrap:break-word}',
    SCOPE + ' .doc-paper{max-width:none!important;margin:0!important;padding:0!important;border-radius:0!important;' +
      'box-shadow:none!important;min-height:0!important;font-size:10.5pt;line-height:1.78;letter-spacing:.01em;' +
      'color:#111827}',
    SCOPE + ' .doc-paper pre{white-space:pre-wrap!important;word-break:break-word;overflow:visible!important;' +
      'background:#F6F8FA!important;border-radius:6px;-webkit-print-color-adjust:exact;print-color-adjust:exact}',
    SCOPE + ' .doc-paper pre code{white-space:pre-wrap!important}',
    SCOPE + ' .doc-paper table{overflow:visible!important}',
    SCOPE + ' .doc-paper pre[data-lang]::before{display:none}',
    SCOPE + ' .doc-paper a{color:#1F2937;border-bottom:none;background:none}',
    SCOPE + ' .doc-paper :is(th,blockquote,code,mark,thead,.hljs){-webkit-print-color-adjust:exact;' +
      'print-color-adjust:exact}',
  ].join('\n');

  var FRAME_CSS = [
    '.pdf-stage{display:flex;flex-direction:column;align-items:center;gap:18px;padding:22px 18px 60px}',
    '.pdf-slot{position:relative;flex:0 0 auto}',
    '.pdf-page{position:absolute;top:0;left:0;background:#fff;box-sizing:border-box;overflow:hidden;' +
      'transform-origin:top left;box-shadow:0 1px 3px rgba(16,24,40,.10),0 16px 34px -12px rgba(16,24,40,.20)}',
    '.pdf-stage.rasterizing .pdf-page{box-shadow:none}',
    '.pdf-page-body{position:relative;overflow:hidden}',
    '.pdf-page-slice{position:relative;overflow:hidden}',
    '.pdf-page-repeat,.pdf-page-rest{position:relative;overflow:hidden}',
    '.pdf-page-repeat>div{position:relative}',
    // Printed, a window reaches up over the paper's earlier page ends, and lines split at them are pushed down with
    // all that follows; an inline block is never split, so the printed page shows what the stage shows.
    '@media print{.pdf-page-slice,.pdf-page-repeat>div{display:inline-block;width:100%;vertical-align:top}}',
    '.pdf-doc-scope{margin:0;padding:0}',
    '.pdf-head,.pdf-foot{position:absolute;left:0;right:0;text-align:center;pointer-events:none;' +
      'font-family:' + FONT_STACK + ';font-size:10px;color:#AEB6C2;letter-spacing:.06em}',
    '.pdf-head{top:7mm}',
    '.pdf-foot{bottom:8mm}',
    '.pdf-slot.off .pdf-page{opacity:.26}',
    '.pdf-pick{position:absolute;left:-11px;top:-11px;z-index:4;width:28px;height:28px;' +
      'border:1px solid var(--dt-border,#E5E9F2);background:var(--dt-card,#fff);color:var(--dt-text-2,#6B7280);' +
      'border-radius:9px;font:500 12px/1 -apple-system,BlinkMacSystemFont,' +
      '"PingFang SC",sans-serif;display:flex;align-items:center;justify-content:center;cursor:pointer;' +
      'box-shadow:0 1px 3px rgba(16,24,40,.14);transition:background .12s,color .12s,border-color .12s}',
    '.pdf-pick:hover{border-color:var(--dt-primary,#1D4ED8);color:var(--dt-primary,#1D4ED8)}',
    '.pdf-slot.on .pdf-pick{background:var(--dt-primary,#1D4ED8);border-color:var(--dt-primary,#1D4ED8);' +
      'color:var(--dt-on-primary,#fff)}',
  ].join('\n');

  var SHELL_HTML =
    '<div id="ex-shell" role="dialog" aria-modal="true" aria-label="导出前预览">' +
    '<div class="ex-head"><span class="ex-badge">PDF</span><b class="ex-title">导出前预览</b>' +
    '<span id="ex-meta"></span><button id="ex-close" type="button" title="关闭（Esc）">✕</button></div>' +
    '<div class="ex-main"><div id="ex-canvas"><div id="ex-stage" class="pdf-stage"></div></div>' +
    '<div class="ex-side">' +
    '<div class="ex-group"><div class="ex-label">纸张</div><div id="ex-size" class="seg ex-seg">' +
    '<button type="button" data-v="a4">A4</button><button type="button" data-v="letter">Letter</button></div></div>' +
    '<div class="ex-group"><div class="ex-label">页边距</div><div id="ex-margin" class="seg ex-seg">' +
    '<button type="button" data-v="narrow">窄</button><button type="button" data-v="normal">常规</button>' +
    '<button type="button" data-v="wide">宽</button></div></div>' +
    '<div class="ex-group"><div class="ex-label">显示比例</div><div id="ex-zoom" class="seg ex-seg">' +
    '<button type="button" data-v="fit">适应</button><button type="button" data-v="1">100%</button>' +
    '<button type="button" data-v="0.75">75%</button></div></div>' +
    '<div class="ex-group"><div class="ex-label">导出范围</div>' +
    '<input id="ex-range" type="text" spellcheck="false" autocomplete="off" placeholder="全部页码（可填 1-3、5）">' +
    '<div class="ex-row"><button id="ex-all" type="button">全部</button>' +
    '<button id="ex-invert" type="button">反选</button></div>' +
    '<div id="ex-sel"></div><div class="ex-tip">也可以直接点纸张左上角的页码来挑页。</div></div>' +
    '<div class="ex-group"><label class="ex-check"><input id="ex-pageno" type="checkbox" checked>页脚页码</label>' +
    '<label class="ex-check"><input id="ex-header" type="checkbox" checked>页眉文档名</label></div>' +
    // The form gives the two choices a radio group of their own, apart from any a shown document holds.
    '<form class="ex-group"><div class="ex-label">输出方式</div>' +
    '<label class="ex-mode"><input type="radio" name="ex-mode" value="raster" checked> <b>图片版</b>' +
    '<span>一键下载；版式与预览完全一致；文字为图像层，不可选中</span></label>' +
    '<label class="ex-mode"><input type="radio" name="ex-mode" value="print"> <b>矢量版</b>' +
    '<span>调起系统打印面板选「存储为 PDF」；文字可选可搜索、体积小</span></label></form>' +
    '<div class="ex-actions"><div class="ex-row"><button id="ex-go" type="button" class="btn btn-primary btn-block">导出 PDF</button>' +
    '<button id="ex-cancel" type="button" class="btn hidden">取消</button>' +
    '<button id="ex-system-print" type="button" class="btn hidden" title="交给系统打印面板，可选真实打印机">系统打印…</button></div>' +
    '<div id="ex-hint"></div></div>' +
    '</div></div></div>';

  // ---- Small helpers ----

  function r2(x) {
    return Math.round(x * 100) / 100;
  }

  // ---- Content preparation ----

  // Sheet links would load into the workbench itself; the stage shows the document's style elements scoped instead.
  var UNSHOWN = 'link,meta';

  // Cleaned, then parsed in a template, so nothing of the document loads or runs while its style is taken out.
  function prepareContent(html) {
    var holder = document.createElement('template');
    holder.innerHTML = DocClean.html(html);
    var root = holder.content;
    var extraCss = '';
    root.querySelectorAll('style').forEach(function (el) {
      extraCss += '\n' + el.textContent;
      el.remove();
    });
    root.querySelectorAll(UNSHOWN).forEach(function (el) {
      el.remove();
    });
    return { html: holder.innerHTML, extraCss: extraCss };
  }

  function scopeCssOrPlain(text, scope, mediaWidth) {
    if (!text || !String(text).trim()) return '';
    return typeof mediaWidth === 'number'
      ? StyleScoper.scopeCss(text, scope, { mediaWidth: mediaWidth })
      : StyleScoper.scopeCss(text, scope);
  }

  // ---- Stage ----

  function bodyHeightOf(c) {
    return (c.page.h - 2 * c.marginMm) * MM;
  }

  // The document from lo to hi, inside the scope its style sheet is written for.
  function windowOf(c, lo, hi, fixups) {
    var content = Pagination.cloneWindow(c.measure, c.measure.root, lo, hi, fixups);
    if (!c.wrap) return content;
    var bodyClass = (c.bodyClass || '').trim();
    var scope = document.createElement('div');
    scope.className = 'pdf-doc-scope' + (bodyClass ? ' ' + bodyClass : '');
    scope.appendChild(content);
    return scope;
  }

  function renderStage(c, blocks, total) {
    var contentH = bodyHeightOf(c);
    var bounds = Pagination.paginate(blocks, total, contentH);
    var n = bounds.length;
    var frag = document.createDocumentFragment();
    var pageEls = [];
    var fixups = [];
    for (var i = 0; i < n; i++) {
      var next = i + 1 < n ? bounds[i + 1] : total + 2;
      var rowsHead = Pagination.carriedHead(blocks, bounds[i], contentH);
      var headH = Pagination.headHeight(rowsHead);
      var bodyH = r2(Math.max(1, Math.min(contentH - headH, next - bounds[i])));
      var slot = document.createElement('div');
      slot.className = 'pdf-slot';
      var page = document.createElement('section');
      page.className = 'pdf-page';
      page.dataset.page = String(i + 1);
      page.style.width = r2(c.page.w * MM) + 'px';
      page.style.height = r2(c.page.h * MM) + 'px';
      page.style.padding = c.marginMm + 'mm';
      if (c.showHeader) {
        var head = document.createElement('div');
        head.className = 'pdf-head';
        head.textContent = c.title || '';
        page.appendChild(head);
      }
      var body = document.createElement('div');
      body.className = 'pdf-page-body';
      body.style.height = r2(bodyH + headH) + 'px';
      // Under a repeated table header the window is clipped on its own, so the rows above it never paint there.
      var holder = body;
      if (rowsHead) {
        body.appendChild(Pagination.headStrip(windowOf(c, rowsHead.top, rowsHead.bottom, fixups), rowsHead));
        holder = body.appendChild(document.createElement('div'));
        holder.className = 'pdf-page-rest';
        holder.style.height = bodyH + 'px';
      }
      var slice = document.createElement('div');
      slice.className = 'pdf-page-slice';
      slice.style.top = -bounds[i] + 'px';
      slice.appendChild(windowOf(c, bounds[i], bounds[i] + bodyH, fixups));
      holder.appendChild(slice);
      page.appendChild(body);
      if (c.showPageNo) {
        var foot = document.createElement('div');
        foot.className = 'pdf-foot';
        foot.textContent = (i + 1) + ' / ' + n;
        page.appendChild(foot);
      }
      slot.appendChild(page);
      var pick = document.createElement('button');
      pick.type = 'button';
      pick.className = 'pdf-pick';
      pick.dataset.idx = String(i);
      pick.title = '点击选中 / 取消这一页';
      pick.textContent = String(i + 1);
      slot.appendChild(pick);
      frag.appendChild(slot);
      pageEls.push({ slot: slot, page: page });
    }
    c.stage.textContent = '';
    c.stage.appendChild(frag);
    Pagination.settleWindows(fixups);
    c.pageEls = pageEls;
    c.bounds = bounds;
    return n;
  }

  function layoutZoom() {
    var W = ctx.page.w * MM;
    var H = ctx.page.h * MM;
    var avail = Math.max(240, ctx.canvas.clientWidth - 46);
    var z = ctx.zoom === 'fit' ? Math.min(1, avail / W) : ctx.zoom;
    z = Math.min(1.6, Math.max(0.25, z));
    ctx.z = z;
    ctx.pageEls.forEach(function (p) {
      p.slot.style.width = r2(W * z) + 'px';
      p.slot.style.height = r2(H * z) + 'px';
      p.page.style.transform = 'scale(' + z + ')';
    });
  }

  function pageCount() {
    return ctx.pageEls.length;
  }

  function selCount() {
    return ctx.sel ? ctx.sel.size : pageCount();
  }

  function updateMeta() {
    var n = pageCount();
    var scope = '共 ' + n + ' 页' + (ctx.sel ? ' · 只导出 ' + ctx.sel.size + ' 页' : '');
    els.meta.textContent = scope + ' · ' + ctx.page.label + '（' + ctx.page.desc + '）· 页边距' +
      MARGIN_LABEL[ctx.marginKey] + ' · 显示 ' + Math.round(ctx.z * 100) + '%';
  }

  // ---- Page selection ----

  function applySel(keepInput) {
    var n = pageCount();
    if (ctx.sel) {
      ctx.sel = new Set(Array.from(ctx.sel).filter(function (i) {
        return i >= 0 && i < n;
      }));
      if (ctx.sel.size === n) ctx.sel = null;
    }
    ctx.pageEls.forEach(function (p, i) {
      var on = !ctx.sel || ctx.sel.has(i);
      p.slot.classList.toggle('on', on);
      p.slot.classList.toggle('off', !on);
    });
    if (!keepInput) els.range.value = ctx.sel ? PageRange.text(ctx.sel) : '';
    var cnt = selCount();
    els.sel.textContent = !ctx.sel ? '全部 ' + n + ' 页'
      : cnt === 0 ? '一页都没选，至少留一页'
        : '已选 ' + cnt + ' / ' + n + ' 页：第 ' + PageRange.text(ctx.sel) + ' 页';
    els.sel.classList.toggle('warn', cnt === 0);
    els.go.disabled = cnt === 0;
    updateMeta();
  }

  function onRangeInput() {
    if (!ctx) return;
    var sel = PageRange.parse(els.range.value, pageCount());
    if (sel && !sel.size) {
      els.sel.textContent = '没匹配到页码，试试 1-3 或 2,5';
      els.sel.classList.add('warn');
      return;
    }
    ctx.sel = sel;
    applySel(true);
  }

  function togglePage(idx) {
    var cur = ctx.sel ? new Set(ctx.sel) : new Set(ctx.pageEls.map(function (p, i) { return i; }));
    if (cur.has(idx)) cur.delete(idx);
    else cur.add(idx);
    ctx.sel = cur;
    applySel(false);
  }

  function invertSel() {
    var next = new Set();
    ctx.pageEls.forEach(function (p, i) {
      if (ctx.sel && !ctx.sel.has(i)) next.add(i);
    });
    ctx.sel = next;
    applySel(false);
  }

  // ---- Layout ----

  function measureCss() {
    ctx.scopedDocCss = scopeCssOrPlain(ctx.rawDocCss, SCOPE, ctx.contentW);
    styleEl.textContent = [FRAME_CSS, PDF_MODE_CSS, ctx.scopedDocCss].join('\n');
  }

  function dropMeasure() {
    if (ctx.measure) ctx.measure.host.remove();
    ctx.measure = null;
  }

  function textWidth(page, marginMm) {
    return r2((page.w - 2 * marginMm) * MM);
  }

  function relayout(remeasure) {
    var page = SIZES[ctx.sizeKey];
    var marginMm = MARGINS[ctx.marginKey];
    var changed = page.w !== ctx.page.w || page.h !== ctx.page.h || marginMm !== ctx.marginMm;
    ctx.page = page;
    ctx.marginMm = marginMm;
    if (changed) {
      dropMeasure();
      ctx.contentW = textWidth(page, marginMm);
      measureCss();
      ctx.measure = Pagination.buildMeasure(ctx);
    } else if (remeasure) {
      dropMeasure();
      ctx.measure = Pagination.buildMeasure(ctx);
    }
    var m = Pagination.measureBlocks(ctx.measure.root);
    renderStage(ctx, m.blocks, m.total);
    layoutZoom();
    applySel(false);
  }

  function setSeg(group, value) {
    Array.prototype.forEach.call(group.querySelectorAll('button[data-v]'), function (b) {
      b.classList.toggle('active', b.dataset.v === String(value));
    });
  }

  function resetControls() {
    setSeg(els.size, 'a4');
    setSeg(els.margin, 'normal');
    setSeg(els.zoom, 'fit');
    els.pageno.checked = true;
    els.header.checked = true;
    els.range.value = '';
    els.sel.classList.remove('warn');
  }

  // ---- Export ----

  function runExport() {
    if (!ctx || busy) return;
    busy = true;
    var checked = Array.prototype.find.call(els.modes, function (input) { return input.checked; });
    var vector = checked && checked.value === 'print';
    untilDone(!vector ? RasterExport.run(ctx, els.hint, els.go, els.cancel, [FRAME_CSS, PDF_MODE_CSS])
      : FileSaver.isDesktop() ? PrintExport.toFile(ctx, els.hint, els.go, els.cancel, [FRAME_CSS, PDF_MODE_CSS])
        : PrintExport.run(ctx, els.hint, els.cancel, [FRAME_CSS, PDF_MODE_CSS]));
  }

  function runSystemPrint() {
    if (!ctx || busy) return;
    busy = true;
    untilDone(PrintExport.run(ctx, els.hint, els.cancel, [FRAME_CSS, PDF_MODE_CSS]));
  }

  function untilDone(job) {
    var done = function () {
      busy = false;
    };
    Promise.resolve(job).then(done, done);
  }

  // ---- Shell and life cycle ----

  function install() {
    var overlay = document.createElement('div');
    overlay.id = 'ex-overlay';
    overlay.className = 'hidden';
    overlay.innerHTML = SHELL_HTML;
    document.body.appendChild(overlay);
    ['meta', 'close', 'canvas', 'stage', 'size', 'margin', 'zoom', 'range', 'all', 'invert', 'sel', 'pageno',
      'header', 'go', 'cancel', 'system-print', 'hint'].forEach(function (name) {
      // Looked up inside the dialog, which holds no document yet: one shown elsewhere may carry the same ids.
      els[name] = overlay.querySelector('#ex-' + name);
    });
    els.modes = overlay.querySelectorAll('input[name="ex-mode"]');
    els.overlay = overlay;

    [els.size, els.margin, els.zoom].forEach(function (group) {
      group.addEventListener('click', function (e) {
        var b = e.target.closest('button[data-v]');
        if (!b || !ctx) return;
        setSeg(group, b.dataset.v);
        if (group === els.zoom) {
          ctx.zoom = b.dataset.v === 'fit' ? 'fit' : parseFloat(b.dataset.v);
          layoutZoom();
          updateMeta();
          return;
        }
        if (group === els.size) ctx.sizeKey = b.dataset.v;
        else ctx.marginKey = b.dataset.v;
        relayout(true);
      });
    });
    els.pageno.addEventListener('change', function () {
      if (!ctx) return;
      ctx.showPageNo = els.pageno.checked;
      relayout(false);
    });
    els.header.addEventListener('change', function () {
      if (!ctx) return;
      ctx.showHeader = els.header.checked;
      relayout(false);
    });
    els.range.addEventListener('input', onRangeInput);
    els.all.addEventListener('click', function () {
      if (!ctx) return;
      ctx.sel = null;
      applySel(false);
    });
    els.invert.addEventListener('click', function () {
      if (ctx) invertSel();
    });
    DocClean.holdLinks(els.stage);
    els.stage.addEventListener('click', function (e) {
      var pick = e.target.closest('.pdf-pick');
      if (pick && ctx) togglePage(+pick.dataset.idx);
    });
    els.go.addEventListener('click', runExport);
    els['system-print'].addEventListener('click', runSystemPrint);
    if (FileSaver.isDesktop()) {
      els['system-print'].classList.remove('hidden');
      overlay.querySelector('input[value="print"] ~ span').textContent = '选好保存位置就直接生成，带书签；文字可选可搜索、体积小';
    }
    els.close.addEventListener('click', close);
    overlay.addEventListener('mousedown', function (e) {
      if (e.target === overlay) close();
    });
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'Escape' || !ctx || overlay.classList.contains('hidden')) return;
      // An in-page dialog shown above this one takes its own Escape.
      if (document.body.querySelector(':scope > .ui-overlay')) return;
      e.stopPropagation();
      e.preventDefault();
      close();
    }, true);
    window.addEventListener('resize', function () {
      if (!ctx || ctx.zoom !== 'fit' || !ctx.pageEls.length) return;
      layoutZoom();
      updateMeta();
    });
    installed = true;
  }

  function cleanTitle(title) {
    var t = String(title || '文档').replace(/[\\/:*?"<>|]/g, '_').trim();
    return t || '文档';
  }

  function isEmptyBody(html) {
    var text = html.replace(/<[^>]*>/g, '').trim();
    return !text && !/<(img|table|hr|pre)\b/i.test(html);
  }

  function open(opts) {
    var o = opts || {};
    var body = o.bodyHtml == null ? '' : String(o.bodyHtml);
    if (isEmptyBody(body)) {
      UI.alert('这个文档还是空的，没有可以导出的内容。');
      return Promise.resolve();
    }
    if (!installed) install();
    if (ctx) close();
    var prepared = prepareContent(body);
    if (!styleEl) {
      styleEl = document.createElement('style');
      styleEl.id = 'ex-doc-style';
      document.head.appendChild(styleEl);
    }
    els.overlay.classList.remove('hidden');
    var page = SIZES.a4;
    var c = {
      title: cleanTitle(o.title),
      bodyHtml: prepared.html,
      rawDocCss: (o.css || '') + prepared.extraCss,
      bodyClass: o.bodyClass || '',
      wrap: o.wrap !== false,
      sizeKey: 'a4',
      marginKey: 'normal',
      zoom: 'fit',
      showPageNo: true,
      showHeader: true,
      page: page,
      marginMm: MARGINS.normal,
      stage: els.stage,
      canvas: els.canvas,
      pageEls: [],
      measure: null,
      sel: null,
      z: 1,
      contentW: textWidth(page, MARGINS.normal),
      scopedDocCss: '',
      bounds: [],
    };
    ctx = c;
    measureCss();
    resetControls();
    els.hint.textContent = '正在分页…';
    c.measure = Pagination.buildMeasure(c);
    var fonts = document.fonts && document.fonts.ready ? document.fonts.ready.catch(function () {}) : null;
    return Promise.all([Pagination.waitForImages(c.measure.root), fonts]).then(function () {
      if (ctx !== c) return;
      relayout(false);
      els.hint.textContent = '预览与导出结果一致；有页码与页眉的纸张就是最终成品。';
    });
  }

  function close() {
    if (!ctx) return;
    dropMeasure();
    ctx.stage.textContent = '';
    els.overlay.classList.add('hidden');
    ctx = null;
  }

  return {
    open: open,
    close: close,
    paginate: Pagination.paginate,
    parseRange: PageRange.parse,
    rangeText: PageRange.text,
    outlineOf: PrintExport.outlineOf,
    _frameCss: FRAME_CSS,
  };
})();
