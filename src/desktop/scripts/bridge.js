// Ties the workspace page to the desktop: the bridge object, session and theme mirroring,
// in-page routing requested by the shell, history reports, and back/forward keys and buttons.
// Each part catches its own failures so that one broken part leaves the others working.
(function () {
  if (window.__KESTROVA_DESKTOP__) return;

  var platform = '__KV_PLATFORM__';
  // Taken now, before any page script runs, so the page cannot swap it out later.
  var ipc = window.__KESTROVA_IPC__;
  var setTimer = window.setTimeout.bind(window);
  var noop = function () {};

  function invoke(command, args) {
    return ipc.invoke(command, args === undefined ? {} : args);
  }

  function quietly(fn) {
    return function () {
      try {
        fn.apply(this, arguments);
      } catch (e) {}
    };
  }

  function later(fn) {
    return function () {
      setTimer(quietly(fn), 0);
    };
  }

  function whenRoot(fn) {
    if (document.documentElement) {
      quietly(fn)();
    } else {
      document.addEventListener('DOMContentLoaded', quietly(fn));
    }
  }

  Object.defineProperty(window, '__KESTROVA_DESKTOP__', {
    value: Object.freeze({
      version: '__KV_VERSION__',
      platform: platform,
      invoke: function (command, args) {
        return invoke(command, args);
      },
      info: function () {
        return invoke('desktop_info');
      },
      setAuthToken: function (token) {
        return invoke('set_auth_token', { token: token ? token : '' });
      },
      openCapture: function () {
        return invoke('open_capture');
      },
      downloads: true,
    }),
    writable: false,
    configurable: false,
  });

  // Session mirror. An empty read never clears the stored token: that copy is what the shell
  // uses to restore a session the page lost. Only an explicit sign-out clears it.
  try {
    var readToken = function () {
      var raw = window.localStorage.getItem('pocketbase_auth');
      if (raw === null) return '';
      var value;
      try {
        value = JSON.parse(raw);
      } catch (e) {
        return '';
      }
      if (value === null || typeof value !== 'object') return '';
      return typeof value.token === 'string' ? value.token : '';
    };
    var pushToken = quietly(function () {
      var token = readToken();
      if (token === '') return;
      invoke('set_auth_token', { token: token }).catch(noop);
    });
    if (document.readyState === 'complete' || document.readyState === 'interactive') {
      pushToken();
    } else {
      document.addEventListener('DOMContentLoaded', pushToken);
    }
    window.addEventListener('focus', pushToken);
    window.setInterval(pushToken, 30000);
  } catch (e) {}

  // Theme mirror. A mode change alone (dark to system on a dark desktop) leaves the root
  // untouched, so storage writes are watched as well as the root's class and style.
  try {
    var themeKey = 'mode-watcher-mode';
    var lastTheme = '';
    var reportTheme = function () {
      var root = document.documentElement;
      if (!root) return;
      var mode = '';
      try {
        mode = window.localStorage.getItem(themeKey) || '';
      } catch (e) {
        mode = '';
      }
      if (mode !== 'light' && mode !== 'dark') mode = 'system';
      var dark = root.classList.contains('dark');
      var report = mode + ':' + dark;
      if (report === lastTheme) return;
      lastTheme = report;
      invoke('report_theme', { mode: mode, dark: dark }).catch(function () {
        lastTheme = '';
      });
    };
    var queueTheme = later(reportTheme);
    var storage = window.Storage.prototype;
    var setItem = storage.setItem;
    storage.setItem = function (key, value) {
      var result = setItem.apply(this, arguments);
      if (String(key) === themeKey) queueTheme();
      return result;
    };
    whenRoot(function () {
      reportTheme();
      new MutationObserver(queueTheme).observe(document.documentElement, {
        attributes: true,
        attributeFilter: ['class', 'style'],
      });
    });
  } catch (e) {}

  // In-page navigation: a hidden same-origin link click lets the page's router take the
  // route without a reload.
  try {
    var navigate = function (path) {
      if (typeof path !== 'string' || path.charAt(0) !== '/') return;
      if (!document.body) {
        window.location.href = path;
        return;
      }
      var link = document.createElement('a');
      link.setAttribute('href', path);
      link.style.display = 'none';
      document.body.appendChild(link);
      link.click();
      link.remove();
    };
    var subscription = ipc.listen('__KV_NAVIGATE_EVENT__', function (event) {
      try {
        navigate(event.payload);
      } catch (e) {}
    });
    if (subscription && typeof subscription.catch === 'function') subscription.catch(noop);
  } catch (e) {}

  // History reports.
  try {
    var reportHistory = function () {
      var root = document.documentElement;
      var language = root ? root.getAttribute('lang') || '' : '';
      invoke('report_history', { language: language }).catch(noop);
    };
    var queueHistory = later(reportHistory);
    ['pushState', 'replaceState'].forEach(function (name) {
      var original = window.history[name];
      window.history[name] = function () {
        var result = original.apply(this, arguments);
        queueHistory();
        return result;
      };
    });
    window.addEventListener('popstate', queueHistory);
    window.addEventListener('pageshow', queueHistory);
    whenRoot(function () {
      new MutationObserver(queueHistory).observe(document.documentElement, {
        attributes: true,
        attributeFilter: ['lang'],
      });
      queueHistory();
    });
  } catch (e) {}

  // Back and forward keys, left alone while the user types.
  try {
    var isEditable = function (element) {
      if (!element) return false;
      var tag = element.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
      if (element.isContentEditable === true) return true;
      var host = element.closest ? element.closest('[contenteditable]') : null;
      if (!host) return false;
      var flag = host.getAttribute('contenteditable');
      return flag !== 'false';
    };
    window.addEventListener(
      'keydown',
      function (event) {
        try {
          if (event.defaultPrevented || event.repeat) return;
          if (isEditable(document.activeElement)) return;
          var step = 0;
          if (platform === 'macos') {
            if (event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey) {
              if (event.code === 'BracketLeft') step = -1;
              else if (event.code === 'BracketRight') step = 1;
            }
          } else if (event.altKey && !event.metaKey && !event.ctrlKey && !event.shiftKey) {
            if (event.key === 'ArrowLeft') step = -1;
            else if (event.key === 'ArrowRight') step = 1;
          }
          if (step === 0) return;
          event.preventDefault();
          if (step < 0) window.history.back();
          else window.history.forward();
        } catch (e) {}
      },
      true,
    );
  } catch (e) {}

  // Mouse side buttons.
  try {
    window.addEventListener(
      'auxclick',
      function (event) {
        try {
          if (event.button !== 3 && event.button !== 4) return;
          event.preventDefault();
          if (event.button === 3) window.history.back();
          else window.history.forward();
        } catch (e) {}
      },
      true,
    );
  } catch (e) {}
})();
