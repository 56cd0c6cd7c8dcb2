// Page import: parses a page inertly and inlines the style sheets and images it refers to from the same batch.
'use strict';

var PageImport = (function () {
  // ---- Constants ----
  var REMOTE_REF = /^(https?:|data:|blob:|#|\/\/)/i;
  var IMPORT_RULE = /@import\s+(?:url\()?['"]?([^'"()\s;]+)['"]?\)?[^;]*;/gi;
  var MISSING_IMAGE_STYLE = 'width:300px!important;max-width:100%!important;height:auto!important;border-radius:8px';
  var MAX_IMAGE_BYTES = 2097152;
  var MAX_PAGE_IMAGE_BYTES = 6291456;
  var MISSING_SHOWN = 10;
  var UNREADABLE = '（无法读取）';
  var TOO_LARGE = '（文件过大，未内联）';
  var PAGE_FULL = '（整页内联已满 6 MiB，未内联）';
  var CSS_URL = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)/gi;

  // ---- Helpers ----

  var trimWs = HtmlText.trimWs;

  // Resolves with the data URL, or empty text when the file cannot be read.
  function readDataUrl(file) {
    return new Promise(function (resolve) {
      var reader = new FileReader();
      reader.onload = function () {
        resolve(typeof reader.result === 'string' ? reader.result : '');
      };
      reader.onerror = function () {
        resolve('');
      };
      reader.readAsDataURL(file);
    });
  }

  function lookUp(ref, assets) {
    if (!ref || REMOTE_REF.test(ref)) return null;
    var name = ref.split(/[?#]/)[0];
    try {
      name = decodeURIComponent(name);
    } catch (err) {
      // Malformed escapes (a file name with a literal per-cent sign) are looked up as written.
    }
    name = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1).toLowerCase();
    return assets.get(name) || null;
  }

  function placeholderSrc(ref) {
    var label = ref.slice(0, 90).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="110" viewBox="0 0 300 110">' +
      '<rect x="1" y="1" width="298" height="108" rx="10" fill="#F5F7FB" stroke="#C9D2E0" stroke-dasharray="6 5"/>' +
      '<text x="150" y="46" text-anchor="middle" font-family="PingFang SC,sans-serif" font-size="14" fill="#8A94A6">' +
      '图片未能载入</text>' +
      '<text x="150" y="69" text-anchor="middle" font-family="Menlo,monospace" font-size="10" fill="#AEB6C2">' +
      label + '</text></svg>';
    return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  }

  function markMissingImage(img, ref) {
    img.setAttribute('data-qorn-missing', ref);
    img.setAttribute('title', ref);
    img.setAttribute('style', MISSING_IMAGE_STYLE);
    img.setAttribute('src', placeholderSrc(ref));
  }

  // Runs `step` for each item, one after another.
  function eachInTurn(items, step) {
    return items.reduce(function (chain, item) {
      return chain.then(function () {
        return step(item);
      });
    }, Promise.resolve());
  }

  function inlineLinks(doc, assets, miss) {
    var links = Array.prototype.filter.call(doc.querySelectorAll('link[href]'), function (link) {
      return (link.getAttribute('rel') || '').toLowerCase().split(/\s+/).indexOf('stylesheet') >= 0;
    });
    return eachInTurn(links, function (link) {
      var href = link.getAttribute('href');
      var file = lookUp(href, assets);
      if (!file) return miss(href);
      return TextReader.read(file).then(function (text) {
        var style = doc.createElement('style');
        // A sheet meant for print or for some widths applies only there.
        var media = trimWs(link.getAttribute('media') || '');
        style.textContent = media && !/^all$/i.test(media) ? '@media ' + media + ' {\n' + text + '\n}' : text;
        link.replaceWith(style);
      }, function () {
        miss(href + UNREADABLE);
      });
    });
  }

  // Imported sheets are followed one level; their statements stay in the style text.
  function inlineImports(doc, assets, miss) {
    var styles = Array.prototype.map.call(doc.querySelectorAll('style'), function (s) { return s.textContent; });
    var refs = [];
    styles.join('\n').replace(IMPORT_RULE, function (all, ref) {
      refs.push(ref);
      return all;
    });
    var text = '';
    return eachInTurn(refs, function (ref) {
      var file = lookUp(ref, assets);
      if (!file) return miss(ref);
      return TextReader.read(file).then(function (css) {
        text += '\n' + css;
      }, function () {
        miss(ref + UNREADABLE);
      });
    }).then(function () {
      return text;
    });
  }

  // One budget for a page: each local file is inlined once, within 2 MiB a file and 6 MiB a page, and every
  // reference that is not is reported with its reason. Resolves to the data URL, 'missing', or null (left as it is).
  function makeInliner(assets, miss) {
    var total = 0;
    var done = new Map();
    return function (ref) {
      ref = trimWs(ref || '');
      if (!ref || REMOTE_REF.test(ref)) return Promise.resolve(null);
      var file = lookUp(ref, assets);
      if (!file) {
        miss(ref);
        return Promise.resolve('missing');
      }
      if (done.has(file)) return done.get(file);
      var refused = file.size > MAX_IMAGE_BYTES ? TOO_LARGE : total + file.size > MAX_PAGE_IMAGE_BYTES ? PAGE_FULL : '';
      if (refused) {
        miss(ref + refused);
        return Promise.resolve(null);
      }
      total += file.size;
      var reading = readDataUrl(file).then(function (url) {
        if (!url) miss(ref + UNREADABLE);
        return url || null;
      });
      done.set(file, reading);
      return reading;
    };
  }

  // The candidates of a srcset: an address, then its descriptor, separated by commas (an address may hold commas).
  function srcsetCandidates(value) {
    var out = [];
    var re = /[ \t\n\r\f,]*([^ \t\n\r\f]+)([^,]*)/g;
    var m;
    while ((m = re.exec(value)) && m[0]) {
      var url = m[1].replace(/,+$/, '');
      out.push({ url: url, descriptor: m[1] === url ? trimWs(m[2]) : '' });
    }
    return out;
  }

  function inlineSrcset(node, inline) {
    var candidates = srcsetCandidates(node.getAttribute('srcset'));
    return eachInTurn(candidates, function (c) {
      return inline(c.url).then(function (url) {
        if (url && url !== 'missing') c.url = url;
      });
    }).then(function () {
      node.setAttribute('srcset', candidates.map(function (c) { return c.url + (c.descriptor ? ' ' + c.descriptor : ''); }).join(', '));
    });
  }

  // Addresses in a style text; those of @import statements stay, as the imported sheet is already in the text.
  function inlineCssUrls(text, inline) {
    var refs = [];
    var outsideImports = String(text).replace(IMPORT_RULE, '');
    outsideImports.replace(CSS_URL, function (all, dq, sq, bare) {
      refs.push(dq != null ? dq : sq != null ? sq : bare);
      return all;
    });
    var urls = new Map();
    return eachInTurn(refs, function (ref) {
      return inline(ref).then(function (url) {
        if (url && url !== 'missing') urls.set(ref, url);
      });
    }).then(function () {
      if (!urls.size) return text;
      var pieces = [];
      var last = 0;
      String(text).replace(IMPORT_RULE, function (all, ref, at) {
        pieces.push({ css: text.slice(last, at), rewrite: true }, { css: all, rewrite: false });
        last = at + all.length;
        return all;
      });
      pieces.push({ css: text.slice(last), rewrite: true });
      return pieces.map(function (p) {
        if (!p.rewrite) return p.css;
        return p.css.replace(CSS_URL, function (all, dq, sq, bare) {
          var url = urls.get(dq != null ? dq : sq != null ? sq : bare);
          return url ? 'url("' + url + '")' : all;
        });
      }).join('');
    });
  }

  // Images (src, every srcset candidate, posters) and the url() references of sheets and style attributes.
  function inlineResources(doc, importText, assets, miss) {
    var inline = makeInliner(assets, miss);
    var nodes = Array.prototype.slice.call(doc.querySelectorAll('img[src], source[src], video[src], audio[src], ' +
      'img[srcset], source[srcset], video[poster], [style]'));
    var sheets = Array.prototype.slice.call(doc.querySelectorAll('style'));
    return eachInTurn(nodes, function (node) {
      return eachInTurn(['src', 'poster'].filter(function (a) { return node.hasAttribute(a); }), function (attr) {
        var ref = node.getAttribute(attr);
        return inline(ref).then(function (url) {
          if (url === 'missing') {
            if (node.nodeName === 'IMG' && attr === 'src') markMissingImage(node, trimWs(ref));
          } else if (url) {
            node.setAttribute(attr, url);
          }
        });
      }).then(function () {
        if (node.hasAttribute('srcset')) return inlineSrcset(node, inline);
      }).then(function () {
        if (!/url\(/i.test(node.getAttribute('style') || '')) return;
        return inlineCssUrls(node.getAttribute('style'), inline).then(function (text) { node.setAttribute('style', text); });
      });
    }).then(function () {
      return eachInTurn(sheets, function (sheet) {
        return inlineCssUrls(sheet.textContent, inline).then(function (text) { sheet.textContent = text; });
      });
    }).then(function () {
      return inlineCssUrls(importText, inline);
    });
  }

  // Parses the page inertly and moves its style sheets and images into it: { html, css, bodyClass, missing }.
  function inlinePage(html, assets) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var missing = [];
    function miss(ref) {
      if (missing.indexOf(ref) < 0) missing.push(ref);
    }
    var importText = '';
    return inlineLinks(doc, assets, miss).then(function () {
      return inlineImports(doc, assets, miss);
    }).then(function (text) {
      return inlineResources(doc, text, assets, miss);
    }).then(function (text) {
      importText = text;
      var styles = Array.prototype.map.call(doc.querySelectorAll('style'), function (s) { return s.textContent; });
      return {
        // An imported page only has to be seen: nothing in it may run wherever its body is rendered again.
        html: DocClean.html(doc.body.innerHTML),
        css: importText + '\n' + styles.join('\n'),
        bodyClass: doc.body.getAttribute('class') || '',
        missing: missing,
      };
    });
  }

  function missingMessage(missing) {
    var text = '以下外部资源没有找到（对应位置会显示占位框）：\n\n' + missing.slice(0, MISSING_SHOWN).join('\n');
    if (missing.length > MISSING_SHOWN) text += '\n…另有 ' + (missing.length - MISSING_SHOWN) + ' 项';
    return text + '\n\n两个办法任选：\n· 选中 .html 时把同目录的 .css 和图片一起多选；\n' +
      '· 或直接把整个文件夹拖进窗口，资源会自动按文件名配对内联。';
  }

  return { inlinePage: inlinePage, missingMessage: missingMessage, eachInTurn: eachInTurn };
})();
