// Document cleaner: takes out of untrusted HTML exactly what could run or navigate on its own, and keeps the rest.
'use strict';

var DocClean = (function () {
  if (typeof window.DOMPurify !== 'function' || !window.DOMPurify.isSupported) {
    throw new Error('DOMPurify 未加载：请检查 vendor/purify.min');
  }

  // Elements that run code or load another document.
  var ACTIVE_TAGS = ['script', 'noscript', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'base', 'portal',
    'fencedframe'];
  // Attributes whose address is followed on activation or submission: a script address there would run.
  var FOLLOWED_ATTRS = ['href', 'xlink:href', 'action', 'formaction'];
  // A name on these clobbers a property of the document they are shown in; the sanitiser keeps only harmless names.
  var NAMED_IN_DOCUMENT = { name: /^(IMG|FORM)$/, id: /^(IMG|OBJECT)$/ };
  var REFRESH = /^\s*refresh\s*$/i;
  var HTML_NS = 'http://www.w3.org/1999/xhtml';

  var purifier = window.DOMPurify(window);
  var CONFIG = {
    // A leading style element stays where the author put it, in the body.
    FORCE_BODY: true,
    FORBID_TAGS: ACTIVE_TAGS,
    ADD_TAGS: function () {
      return true;
    },
    ADD_ATTR: function (name) {
      return !/^on/i.test(name);
    },
    // Addresses of every scheme stay (irc:, ssh:, an application's own); script and data addresses are still
    // taken out of followed attributes.
    ALLOW_UNKNOWN_PROTOCOLS: true,
  };

  // Whether the element and all its ancestors are HTML elements, where a style element's text is never parsed as markup.
  function allHtml(node) {
    for (var n = node; n && n.nodeType === 1; n = n.parentNode) if (n.namespaceURI !== HTML_NS) return false;
    return true;
  }

  purifier.addHook('uponSanitizeElement', function (node, data) {
    if (data.tagName === 'meta' && REFRESH.test(node.getAttribute('http-equiv') || '')) node.remove();
    // The sanitiser drops a style whose text looks like markup (a comment naming a tag), since moved into foreign
    // content that text would become elements. Written as a CSS escape, "<" means the same to CSS and nothing to HTML.
    if (data.tagName === 'style' && !node.firstElementChild && allHtml(node) && node.textContent.indexOf('<') >= 0) {
      node.textContent = node.textContent.replace(/</g, '\\3c ');
    }
  });

  // Every attribute that neither runs (on…) nor is followed keeps its value as written; the sanitiser's own address
  // and clobbering checks decide only where they matter.
  purifier.addHook('uponSanitizeAttribute', function (node, data) {
    var name = data.attrName;
    if (/^on/i.test(name) || FOLLOWED_ATTRS.indexOf(name) >= 0) return;
    var clobbers = NAMED_IN_DOCUMENT[name];
    if (clobbers && clobbers.test(node.nodeName)) return;
    data.forceKeepAttr = true;
  });

  // The sanitiser turns an empty input into an empty comment, which would then stay in the record.
  function html(text) {
    return text ? purifier.sanitize(String(text), CONFIG) : '';
  }

  // A document's style elements and sheet links shown inside the workbench would restyle all of it; their sheets are
  // switched off, a link's also when it finishes loading, while the markup stays as written.
  function switchOffSheets(root, selector) {
    root.querySelectorAll(selector || 'style, link').forEach(function (node) {
      if (node.sheet) node.sheet.disabled = true;
      if (node.localName !== 'link') return;
      node.addEventListener('load', function () {
        if (node.sheet) node.sheet.disabled = true;
      });
    });
  }

  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length && path[i] !== event.currentTarget; i++) {
      var name = path[i].localName;
      if ((name === 'a' || name === 'area') && (path[i].hasAttribute('href') || path[i].hasAttribute('xlink:href'))) {
        return path[i];
      }
    }
    return null;
  }

  // An in-page link still brings its target into view, within the container.
  function followInPage(root, link) {
    var ref = link.getAttribute('href') || link.getAttribute('xlink:href') || '';
    if (ref[0] !== '#' || ref.length < 2) return;
    var id = ref.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch (err) {
      // A malformed escape is looked up as written.
    }
    var target = root.querySelector('[id="' + CSS.escape(id) + '"]');
    if (target) target.scrollIntoView({ block: 'start' });
  }

  // Nothing a document shows inside the workbench may take the window elsewhere: following a link (HTML, SVG or an
  // image-map area, by any button or key) and submitting a form are cancelled before the page's own handlers see them.
  function holdLinks(root) {
    ['click', 'auxclick'].forEach(function (type) {
      root.addEventListener(type, function (event) {
        var link = linkOf(event);
        if (!link) return;
        event.preventDefault();
        if (type === 'click') followInPage(root, link);
      }, true);
    });
    root.addEventListener('submit', function (event) {
      event.preventDefault();
    }, true);
  }

  return {
    html: html,
    switchOffSheets: switchOffSheets,
    holdLinks: holdLinks,
  };
})();
