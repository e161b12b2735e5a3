// Hands the stored session back to a workspace page that has none. A page holding any
// session of its own is never overwritten, and a page of any other origin than the one the
// token was stored for never sees it. The token has been checked to contain only letters,
// digits, '-', '_' and '.', so it sits between the quotes as it is; the origin comes as a
// JSON string.
(function () {
  try {
    if (window.location.origin !== __KV_WORKSPACE_ORIGIN__) return;
    var key = 'pocketbase_auth';
    var raw = window.localStorage.getItem(key);
    if (raw !== null) {
      var current = null;
      try {
        current = JSON.parse(raw);
      } catch (e) {
        current = null;
      }
      if (current && typeof current === 'object' && typeof current.token === 'string' && current.token !== '') return;
    }
    window.localStorage.setItem(key, JSON.stringify({ token: '__KV_SESSION_TOKEN__', record: null }));
    window.location.reload();
  } catch (e) {}
})();
