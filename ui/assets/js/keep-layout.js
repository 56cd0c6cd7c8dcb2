// Keep-layout reading of a page: which side-by-side blocks keep their form, and their HTML with the sheet written in.
'use strict';

var KeepLayout = (function () {
  // ---- Constants ----
  var KEPT_PROPS = ('display flex flex-direction flex-wrap flex-flow flex-grow flex-shrink flex-basis gap row-gap ' +
    'column-gap grid-template-columns grid-template-rows grid-auto-flow grid-column grid-row align-items ' +
    'align-self justify-content justify-self place-items padding padding-top padding-right padding-bottom ' +
    'padding-left margin margin-top margin-right margin-bottom margin-left border border-top border-right ' +
    'border-bottom border-left border-radius background background-color text-align color font-size ' +
    'font-weight line-height width min-width max-width height min-height max-height box-sizing ' +
    'vertical-align white-space opacity letter-spacing').split(' ');
  var KEPT_SET = KEPT_PROPS.reduce(function (set, p) { set[p] = 1; return set; }, Object.create(null));
  var CHROME = /(^|[-_])(topbar|navbar|nav|header|footer|menu|sidebar|sidenav|breadcrumb|toc|pager|pagination|masthead)($|[-_])/i;
  var STRIPPED = HtmlText.STRIPPED;
  var PSEUDO = /::?[\w-]+(\([^)]*\))?/g;

  // ---- Helpers ----

  var flat = HtmlText.flat;
  var classes = HtmlText.classes;
  var firstClass = HtmlText.firstClass;

  function stripMedia(css) {
    var out = '', from = 0, at;
    while ((at = css.indexOf('@media', from)) >= 0) {
      out += css.slice(from, at);
      var open = css.indexOf('{', at);
      if (open < 0) return out;
      var depth = 0, k = open;
      for (; k < css.length; k++) {
        if (css[k] === '{') depth++;
        else if (css[k] === '}' && --depth === 0) break;
      }
      from = k + 1;
    }
    return out + css.slice(from);
  }

  function declarations(text) {
    var map = new Map();
    text.split(';').forEach(function (part) {
      var colon = part.indexOf(':');
      if (colon < 0) return;
      var prop = part.slice(0, colon).trim().toLowerCase(), value = part.slice(colon + 1).trim();
      if (prop && value) map.set(prop, value);
    });
    return map;
  }

  function keepTables(css) {
    var sheet = stripMedia(String(css || '')).replace(/\/\*[\s\S]*?\*\//g, '');
    var rules = [], vars = Object.create(null), flexClasses = Object.create(null), m;
    var ruleRe = /([^{}]*)\{([^{}]*)\}/g;
    while ((m = ruleRe.exec(sheet))) {
      var selector = m[1].trim();
      if (!selector || selector[0] === '@') continue;
      var decls = declarations(m[2]);
      if (!decls.size) continue;
      rules.push({ last: lastCompound(selector), whole: wholeSelector(selector), decls: decls });
      if (/^(inline-)?(flex|grid)$/i.test((decls.get('display') || '').trim())) {
        (selector.match(/\.[A-Za-z_][\w-]*/g) || []).forEach(function (c) { flexClasses[c.slice(1)] = 1; });
      }
    }
    var varRe = /(--[A-Za-z][\w-]*)\s*:\s*([^;{}]*)/g;
    while ((m = varRe.exec(sheet))) if (!(m[1] in vars)) vars[m[1]] = m[2].trim();
    return { rules: rules, vars: vars, flexClasses: flexClasses };
  }

  function lastCompound(selector) {
    var parts = selector.split(/\s*[>+~]\s*|\s+/).filter(Boolean);
    return parts.length ? parts[parts.length - 1] : '';
  }

  // The last selector of a list without its pseudo-classes, to test against the element where it stands in the page.
  function wholeSelector(selector) {
    var depth = 0, from = 0;
    for (var k = 0; k < selector.length; k++) {
      if (selector[k] === '(') depth++;
      else if (selector[k] === ')') depth--;
      else if (selector[k] === ',' && depth === 0) from = k + 1;
    }
    return selector.slice(from).replace(PSEUDO, '').trim();
  }

  // Whether the selector, ancestors and all, matches the element in its page; one the browser cannot read does not.
  function selectorMatches(el, selector) {
    try {
      return el.matches(selector);
    } catch (err) {
      return false;
    }
  }

  function compoundMatches(el, compound) {
    var rest = compound.replace(PSEUDO, '').trim();
    if (!rest) return false;
    var tag = /^[A-Za-z][\w-]*/.exec(rest);
    if (tag && tag[0].toLowerCase() !== el.tagName.toLowerCase()) return false;
    var wanted = (rest.match(/\.[\w-]+/g) || []).map(function (c) { return c.slice(1); });
    if (!wanted.length) return !!tag;
    var own = classes(el);
    return wanted.every(function (c) { return own.indexOf(c) >= 0; });
  }

  function resolveVars(value, vars) {
    for (var pass = 0; pass < 6 && value.indexOf('var(') >= 0; pass++) {
      var next = value.replace(/var\(\s*(--[\w-]+)\s*(?:,([^()]*))?\)/g, function (all, name, fallback) {
        if (name in vars) return vars[name];
        return fallback != null ? fallback.trim() : '';
      });
      if (next === value) break;
      value = next;
    }
    return value.trim();
  }

  function isFlexGrid(el, tables) {
    return classes(el).some(function (c) { return tables.flexClasses[c]; }) ||
      /display\s*:\s*(inline-)?(flex|grid)/i.test(el.getAttribute('style') || '');
  }

  function isChrome(el) {
    return el.tagName === 'NAV' || el.tagName === 'FOOTER' || !!el.querySelector('nav,footer') ||
      classes(el).some(function (c) { return CHROME.test(c); });
  }

  function unitLike(el) {
    return !!flat(el.textContent) && (el.children.length >= 2 || !!el.querySelector('b,strong,img,br,svg'));
  }

  function worthKeeping(el, tables) {
    if (isChrome(el)) return false;
    var text = flat(el.textContent);
    if (!text || text.length > 600 || el.children.length < 2) return false;
    var kids = Array.prototype.slice.call(el.children);
    if (isFlexGrid(el, tables)) return kids.filter(unitLike).length >= 2;
    var seen = Object.create(null);
    return kids.filter(function (c) { return isFlexGrid(c, tables); }).some(function (c) {
      var key = c.tagName + ' ' + firstClass(c);
      if (seen[key]) return true;
      seen[key] = 1;
      return false;
    });
  }

  // The styles of `el` in the page, written into its copy `into`. A rule counts when its last compound fits the
  // element and its whole selector matches it where it stands: "nav.main-nav ul" styles no other list.
  function writeStyles(el, into, tables) {
    var map = new Map();
    tables.rules.forEach(function (rule) {
      if (!compoundMatches(el, rule.last) || !selectorMatches(el, rule.whole)) return;
      rule.decls.forEach(function (value, prop) { if (KEPT_SET[prop]) map.set(prop, value); });
    });
    declarations(el.getAttribute('style') || '').forEach(function (value, prop) { map.set(prop, value); });
    var entries = [];
    map.forEach(function (value, prop) {
      var v = resolveVars(value, tables.vars);
      if (v && v.indexOf('var(') < 0 && !/inherit|initial|unset/i.test(v)) entries.push(prop + ':' + v);
    });
    if (entries.length) into.setAttribute('style', entries.join(';'));
    else into.removeAttribute('style');
  }

  function andDescendants(el) {
    return [el].concat(Array.prototype.slice.call(el.querySelectorAll('*')));
  }

  function keptHtml(el, tables) {
    var copy = el.cloneNode(true);
    var originals = andDescendants(el);
    // The copy's elements stand in the order of the originals until the stripped ones leave.
    andDescendants(copy).forEach(function (n, k) {
      Array.prototype.slice.call(n.attributes).forEach(function (a) {
        if (/^on/i.test(a.name) || a.name === 'data-page-node-id') n.removeAttribute(a.name);
      });
      writeStyles(originals[k], n, tables);
    });
    copy.querySelectorAll(STRIPPED).forEach(function (n) { n.remove(); });
    return copy.outerHTML.replace(/\n(?:[ \t]*\n)+/g, '\n');
  }

  return { keepTables: keepTables, worthKeeping: worthKeeping, keptHtml: keptHtml };
})();
