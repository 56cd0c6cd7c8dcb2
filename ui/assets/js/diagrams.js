// Diagrams in Markdown: draws each fenced mermaid block of rendered HTML as a sanitised SVG, loading mermaid on first need.
'use strict';

var Diagrams = (function () {
  if (typeof window.DOMPurify !== 'function' || !window.DOMPurify.isSupported) {
    throw new Error('DOMPurify 未加载：请检查 vendor/purify.min');
  }

  // The library, once its script has loaded and been configured; null until a document first holds a diagram.
  var loading = null;
  // Each source's drawing (sanitised SVG or an error text), so a diagram is drawn again only when its source changes.
  var drawn = new Map();
  var pending = new Map();
  var count = 0;

  var SCRIPT_PATH = 'vendor/mermaid.min.js';
  // The engine renders a mermaid fence as a code block marked with its language; that block holds the source.
  var HOLDER = 'pre[data-lang="mermaid"]';
  var HOLDER_MARK = '<pre data-lang="mermaid">';
  var BOX_CLASS = 'mermaid-diagram';
  var BOX_STYLE = 'margin:1em 0';
  var PICTURE_STYLE = 'text-align:center';
  // Monospace keeps the library's caret under the place it points at.
  var ERROR_STYLE = 'margin:0.4em 0 0;color:#cc0000;white-space:pre-wrap;font:0.85em/1.5 monospace';
  var ERROR_PREFIX = '图表有误：';
  var CACHE_LIMIT = 64;
  var CONFIG = {
    startOnLoad: false,
    securityLevel: 'strict',
    // An error comes back to the caller instead of being drawn into the page by the library.
    suppressErrorRendering: true,
    // Labels as SVG text: HTML inside foreignObject is dropped by the sanitiser and not drawn by the image PDF.
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    // A diagram's own settings may not bring style sheets, fonts or HTML labels back in.
    secure: ['secure', 'securityLevel', 'startOnLoad', 'maxTextSize', 'suppressErrorRendering', 'maxEdges',
      'themeCSS', 'fontFamily', 'altFontFamily', 'htmlLabels', 'dompurifyConfig'],
  };
  // Anything in a style that would fetch from elsewhere; references to the diagram's own markers start with '#'.
  var IMPORT = /@import[^;]*;?/gi;
  var OUTSIDE_URL = /url\(\s*(?!['"]?#)[^)]*\)/gi;

  var purifier = window.DOMPurify(window);
  var SVG_PROFILE = { USE_PROFILES: { svg: true, svgFilters: true }, ADD_TAGS: ['style'] };

  function offline(css) {
    return css.replace(IMPORT, '').replace(OUTSIDE_URL, 'none');
  }

  purifier.addHook('uponSanitizeElement', function (node, data) {
    if (data.tagName === 'style') node.textContent = offline(node.textContent);
  });
  purifier.addHook('uponSanitizeAttribute', function (node, data) {
    if (data.attrName === 'style') data.attrValue = offline(data.attrValue);
  });

  function load() {
    if (!loading) {
      loading = new Promise(function (resolve, reject) {
        var script = document.createElement('script');
        script.src = SCRIPT_PATH;
        script.onload = function () {
          if (window.mermaid && typeof window.mermaid.render === 'function') resolve(window.mermaid);
          else reject(new Error(SCRIPT_PATH));
        };
        script.onerror = function () {
          script.remove();
          reject(new Error(SCRIPT_PATH));
        };
        document.head.appendChild(script);
      }).then(function (mermaid) {
        mermaid.initialize(CONFIG);
        return mermaid;
      }).catch(function (err) {
        loading = null;
        throw new Error('图表模块读取失败：' + err.message);
      });
    }
    return loading;
  }

  function remember(source, result) {
    if (drawn.size >= CACHE_LIMIT) drawn.delete(drawn.keys().next().value);
    drawn.set(source, result);
    return result;
  }

  function errorText(err) {
    return String(err && err.message ? err.message : err).trim();
  }

  // Never rejects: a syntax error is remembered with its source, a library that failed to load is asked for again
  // by the next drawing.
  function draw(source) {
    var done = drawn.get(source);
    if (done) return Promise.resolve(done);
    if (!pending.has(source)) {
      pending.set(source, load().then(function (mermaid) {
        return mermaid.render('mermaid-svg-' + (++count), source).then(function (out) {
          return remember(source, { svg: purifier.sanitize(out.svg, SVG_PROFILE) });
        }, function (err) {
          return remember(source, { error: errorText(err) });
        });
      }, function (err) {
        return { error: errorText(err) };
      }).then(function (result) {
        pending.delete(source);
        return result;
      }));
    }
    return pending.get(source);
  }

  // The diagram, or its source with the message under it in red.
  function boxFor(doc, source, result) {
    var box = doc.createElement('div');
    box.className = BOX_CLASS;
    box.setAttribute('style', BOX_STYLE);
    if (result.svg !== undefined) {
      box.style.cssText += PICTURE_STYLE;
      box.innerHTML = result.svg;
      return box;
    }
    var pre = doc.createElement('pre');
    pre.appendChild(doc.createElement('code')).textContent = source;
    var message = doc.createElement('p');
    message.setAttribute('style', ERROR_STYLE);
    message.textContent = ERROR_PREFIX + result.error;
    box.append(pre, message);
    return box;
  }

  function put(holder, source, result) {
    var box = boxFor(holder.ownerDocument, source, result);
    if (holder.hasAttribute('data-line')) box.setAttribute('data-line', holder.getAttribute('data-line'));
    holder.replaceWith(box);
  }

  // Replaces every mermaid block under `root` by its diagram: at once for a source drawn before, when mermaid answers
  // for a new one (the block still being where it was). Resolves when all are in place.
  function drawIn(root) {
    var holders = root.querySelectorAll(HOLDER);
    return Promise.all(Array.prototype.map.call(holders, function (holder) {
      var source = holder.textContent;
      var done = drawn.get(source);
      if (done) return put(holder, source, done);
      return draw(source).then(function (result) {
        if (holder.parentNode) put(holder, source, result);
      });
    }));
  }

  // Whether a diagram under `root` is still being drawn into the block that holds its source.
  function pendingIn(root) {
    return !!root.querySelector(HOLDER);
  }

  // Rendered HTML with its diagrams drawn in, for a file or a print that stands alone; HTML without one comes back
  // as it was.
  function inline(html) {
    if (String(html).indexOf(HOLDER_MARK) === -1) return Promise.resolve(html);
    var holder = document.createElement('template');
    holder.innerHTML = html;
    return drawIn(holder.content).then(function () {
      return holder.innerHTML;
    });
  }

  return {
    drawIn: drawIn,
    pendingIn: pendingIn,
    inline: inline,
    boxClass: BOX_CLASS,
  };
})();
