// Workbench shell: view switching, support dialog, web-site link, the bridge between the editors, start-up.
'use strict';

var App = (function () {
  var views = {
    md: document.getElementById('view-md'),
    html: document.getElementById('view-html'),
  };

  function showView(name) {
    document.querySelectorAll('.tab').forEach(function (tab) {
      tab.classList.toggle('active', tab.dataset.view === name);
    });
    Object.keys(views).forEach(function (key) {
      if (views[key]) views[key].classList.toggle('hidden', key !== name);
    });
  }

  function hostBridge() {
    var host = window.__HOST__;
    return host && typeof host.invoke === 'function' ? host : null;
  }

  function openInBrowser(url) {
    window.open(url, '_blank', 'noopener,noreferrer');
  }

  function openUrl(url) {
    var host = hostBridge();
    if (!host) {
      openInBrowser(url);
      return;
    }
    // The host refuses schemes it does not open; the browser's own way is the quiet fallback.
    host.invoke('open_url', { url: String(url) }).catch(function () {
      openInBrowser(url);
    });
  }

  function toggleSupport(on) {
    var root = document.getElementById('support-root');
    if (!root) return;
    root.classList.toggle('hidden', !on);
    if (on) {
      var card = root.querySelector('.support-card');
      if (card) card.focus({ preventScroll: true });
    }
  }

  function supportShowing() {
    var root = document.getElementById('support-root');
    return !!root && !root.classList.contains('hidden');
  }

  function bindClick(id, handler) {
    var el = document.getElementById(id);
    if (el) el.addEventListener('click', handler);
  }

  function toMdEditor(title, text) {
    MD.loadExternal(title || '未命名文档', text == null ? '' : String(text));
    showView('md');
  }

  function toHtmlEditor(title, body) {
    HTMLEditor.loadDoc(title || '未命名网页', body == null ? '' : String(body), '');
    showView('html');
  }

  // 1. Views and tabs.
  document.querySelectorAll('.tab').forEach(function (tab) {
    tab.addEventListener('click', function () {
      showView(tab.dataset.view);
    });
  });

  // 2. Support dialog, Escape and the web-site link.
  bindClick('btn-support', function () {
    toggleSupport(true);
  });
  bindClick('support-close', function () {
    toggleSupport(false);
  });
  bindClick('support-mask', function () {
    toggleSupport(false);
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && supportShowing()) toggleSupport(false);
  });
  bindClick('site-link', function (e) {
    e.preventDefault();
    openUrl(e.currentTarget.href);
  });

  // 3. The shell object with the editor bridge; 4. and 5. the drop import joins it where present.
  var app = {
    toMdEditor: toMdEditor,
    toHtmlEditor: toHtmlEditor,
    openUrl: openUrl,
    toggleSupport: toggleSupport,
  };
  return app;
})();

// 6. Start the editors once the shell exists.
if (typeof MD !== 'undefined') MD.init();
if (typeof HTMLEditor !== 'undefined') HTMLEditor.init();
