// Hands the stored session back to a workspace page that has none. A page holding any
// session of its own is never overwritten. The token has been checked to contain only
// letters, digits, '-', '_' and '.', so it sits between the quotes as it is.
(function () {
  try {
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
