// Whether the page runs on a Mac, where the shortcut keys have symbols of their own.
export function isMac(): boolean {
  return typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform || navigator.userAgent);
}
