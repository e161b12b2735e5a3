// Revives a site view left on a bare server-error page. A workspace page that knows better
// defines window.__kv_keepalive and takes the check over entirely.
(function () {
  try {
    if (typeof window.__kv_keepalive !== 'undefined') {
      if (typeof window.__kv_keepalive === 'function') window.__kv_keepalive();
      return;
    }
    var body = document.body;
    var text = '';
    if (body) text = typeof body.innerText === 'string' ? body.innerText : body.textContent || '';
    if (text.length < 400 && /^\s*5\d\d\b/.test(text)) window.location.reload();
  } catch (e) {}
})();
