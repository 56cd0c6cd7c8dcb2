// Document outline: a foldable tree of a pane's headings that moves the view to a heading and marks the current section.
'use strict';

var Outline = (function () {
  var HEADINGS = 'h1, h2, h3, h4, h5, h6';
  // Text a heading carries twice for machines (a formula's MathML source beside its drawing) is left out once, and so
  // is the text of elements that show none (a style written inside the heading).
  var UNSEEN = 'annotation, [aria-hidden="true"], style, script, template, noscript';
  var EMPTY_TEXT = '（空标题）';
  var NO_HEADINGS = '还没有标题';
  var FOLD_TEXT = '折叠';
  var UNFOLD_TEXT = '展开';

  function headingText(heading) {
    var box = heading;
    if (heading.querySelector(UNSEEN)) {
      box = heading.cloneNode(true);
      box.querySelectorAll(UNSEEN).forEach(function (n) { n.remove(); });
    }
    return box.textContent.replace(/\s+/g, ' ').trim();
  }

  function keyOf(entry) {
    return entry.level + ' ' + entry.text;
  }

  // Nests the headings by level: each heading goes under the nearest earlier one of a higher rank,
  // so a skipped level (h1, then h3) still nests one step deep.
  function nest(entries) {
    var root = { level: 0, kids: [] };
    var stack = [root];
    entries.forEach(function (entry, i) {
      var node = { level: entry.level, index: i, kids: [] };
      while (stack[stack.length - 1].level >= node.level) stack.pop();
      stack[stack.length - 1].kids.push(node);
      stack.push(node);
    });
    return root.kids;
  }

  // `opts`: `box` (the frame element shown or hidden), `tree` (the list the nodes go into), `toggle` (the button that
  // shows or hides the box), `root` (the element whose headings are listed), `pane` (the element that scrolls it),
  // `scrollers` (elements whose wheel or press means the user moves the pane, the pane included) and `onPick(heading)` (moves
  // the views to a heading; without it the pane scrolls the heading to its top).
  function attach(opts) {
    var entries = [];
    var folded = {};
    var current = -1;
    // What last moved the view: only the user's own scrolling lets the pane's position choose the section.
    var cause = 'scroll';
    var scrollFrame = 0;
    var observer = new MutationObserver(refresh);

    function shown() {
      return !opts.box.classList.contains('hidden');
    }

    function readHeadings() {
      var found = [];
      opts.root.querySelectorAll(HEADINGS).forEach(function (heading) {
        found.push({ level: Number(heading.tagName.charAt(1)), text: headingText(heading), heading: heading });
      });
      return found;
    }

    function rowOf(i) {
      return opts.tree.querySelector('[data-i="' + i + '"] > .outline-row');
    }

    function buildNode(node) {
      var entry = entries[node.index];
      var li = document.createElement('li');
      li.className = 'outline-node';
      li.setAttribute('data-i', String(node.index));
      var row = document.createElement('div');
      row.className = 'outline-row';
      var fold = document.createElement('button');
      fold.type = 'button';
      fold.className = 'outline-fold';
      if (node.kids.length) {
        var closed = !!folded[keyOf(entry)];
        li.classList.toggle('folded', closed);
        fold.title = closed ? UNFOLD_TEXT : FOLD_TEXT;
        fold.setAttribute('aria-expanded', String(!closed));
      } else {
        fold.disabled = true;
      }
      var label = document.createElement('button');
      label.type = 'button';
      label.className = 'outline-label';
      label.textContent = entry.text || EMPTY_TEXT;
      label.title = entry.text;
      row.append(fold, label);
      li.appendChild(row);
      if (node.kids.length) li.appendChild(buildList(node.kids));
      return li;
    }

    function buildList(nodes) {
      var ul = document.createElement('ul');
      ul.className = 'outline-kids';
      nodes.forEach(function (node) { ul.appendChild(buildNode(node)); });
      return ul;
    }

    function build() {
      opts.tree.textContent = '';
      if (!entries.length) {
        var none = document.createElement('li');
        none.className = 'outline-empty';
        none.textContent = NO_HEADINGS;
        opts.tree.appendChild(none);
        return;
      }
      nest(entries).forEach(function (node) { opts.tree.appendChild(buildNode(node)); });
      paintCurrent();
    }

    // The tree is rebuilt only when the list of levels and texts changes; otherwise the entries just take the new
    // heading elements, so typing inside a paragraph costs one query of the headings.
    function refresh() {
      observer.takeRecords();
      if (!shown()) return;
      var found = readHeadings();
      var same = found.length === entries.length && found.every(function (f, i) { return keyOf(f) === keyOf(entries[i]); });
      entries = found;
      if (current >= entries.length) current = -1;
      if (!same) build();
    }

    function paintCurrent() {
      var old = opts.tree.querySelector('.outline-row.current');
      var row = current >= 0 ? rowOf(current) : null;
      if (old && old !== row) old.classList.remove('current');
      if (!row) return;
      row.classList.add('current');
      // The tree scrolls on its own so that the marked row stays in sight; the frame around it never moves.
      var top = row.offsetTop;
      if (top < opts.box.scrollTop || top + row.offsetHeight > opts.box.scrollTop + opts.box.clientHeight) {
        opts.box.scrollTop = Math.max(0, top - opts.box.clientHeight / 3);
      }
    }

    function markIndex(i) {
      if (i === current) return;
      current = i;
      paintCurrent();
    }

    // Marks the last heading of the leading run for which `test(heading)` holds, or none.
    function lastWhere(test) {
      var found = -1;
      for (var i = 0; i < entries.length && test(entries[i].heading); i++) found = i;
      return found;
    }

    // The section the caret (or what else the caller tests) is in; a caret step outranks the pane's last position.
    function markLast(test) {
      if (!shown()) return;
      if (observer.takeRecords().length) refresh();
      cause = 'caret';
      markIndex(lastWhere(test));
    }

    function markByPosition() {
      scrollFrame = 0;
      if (!shown() || cause !== 'scroll') return;
      var pane = opts.pane.getBoundingClientRect();
      var line = pane.top + opts.pane.clientHeight / 3;
      markIndex(lastWhere(function (heading) { return heading.getBoundingClientRect().top <= line; }));
    }

    function onPaneScroll() {
      if (!scrollFrame) scrollFrame = requestAnimationFrame(markByPosition);
    }

    function userScrolls() {
      cause = 'scroll';
    }

    function scrollPaneTo(heading) {
      opts.pane.scrollTop += heading.getBoundingClientRect().top - opts.pane.getBoundingClientRect().top;
    }

    function pick(i) {
      var heading = entries[i] && entries[i].heading;
      if (!heading || !heading.isConnected) return;
      cause = 'pick';
      markIndex(i);
      (opts.onPick || scrollPaneTo)(heading);
    }

    function onTreeClick(e) {
      var li = e.target.closest('.outline-node');
      if (!li) return;
      var i = Number(li.getAttribute('data-i'));
      if (e.target.closest('.outline-label')) {
        pick(i);
        return;
      }
      var fold = e.target.closest('.outline-fold');
      if (!fold || fold.disabled) return;
      var closed = li.classList.toggle('folded');
      folded[keyOf(entries[i])] = closed;
      fold.title = closed ? UNFOLD_TEXT : FOLD_TEXT;
      fold.setAttribute('aria-expanded', String(!closed));
    }

    function setShown(on) {
      opts.box.classList.toggle('hidden', !on);
      opts.toggle.setAttribute('aria-pressed', String(on));
      if (!on) return;
      entries = [];
      refresh();
      cause = 'scroll';
      markByPosition();
    }

    observer.observe(opts.root, { childList: true, subtree: true, characterData: true });
    opts.tree.addEventListener('click', onTreeClick);
    opts.toggle.addEventListener('click', function () { setShown(!shown()); });
    opts.pane.addEventListener('scroll', onPaneScroll, { passive: true });
    opts.scrollers.forEach(function (el) {
      el.addEventListener('wheel', userScrolls, { passive: true });
      el.addEventListener('pointerdown', userScrolls);
    });
    setShown(shown());

    return {
      markLast: markLast,
    };
  }

  return {
    attach: attach,
  };
})();
