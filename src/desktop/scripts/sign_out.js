try {
  localStorage.removeItem('pocketbase_auth');
} catch (e) {}
window.location.href = '/auth/login';
