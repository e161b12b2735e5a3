// Sets the local page's theme before it renders, so a dark desktop never flashes white.
(function () {
  var mode = '__KV_THEME_MODE__';
  window.__kv_theme_mode = mode;

  function apply() {
    var root = document.documentElement;
    if (!root) return;
    var dark =
      mode === 'dark' ||
      (mode === 'system' &&
        typeof window.matchMedia === 'function' &&
        window.matchMedia('(prefers-color-scheme: dark)').matches);
    root.classList.toggle('dark', dark);
    root.style.colorScheme = dark ? 'dark' : 'light';
  }

  try {
    apply();
  } catch (e) {}
  document.addEventListener('DOMContentLoaded', function () {
    try {
      apply();
    } catch (e) {}
  });
})();
