// Signs the workspace page out: drop its session, then go to its own login route.
(function () {
  try {
    window.localStorage.removeItem('pocketbase_auth');
  } catch (e) {}
  try {
    window.location.href = window.location.origin + '/auth/login';
  } catch (e) {}
})();
