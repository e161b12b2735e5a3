import { describe, expect, it } from 'vitest';
import { openPage, scriptText } from './page.js';

function themed(mode, systemDark) {
  const page = openPage();
  page.window.matchMedia = (query) => ({ matches: query === '(prefers-color-scheme: dark)' && systemDark });
  page.run(scriptText('theme.js', { __KV_THEME_MODE__: mode }));
  return page;
}

describe('theme script', () => {
  it.each([
    // mode, desktop is dark, page should be dark
    ['light', false, false],
    ['light', true, false],
    ['dark', false, true],
    ['dark', true, true],
    ['system', false, false],
    ['system', true, true],
  ])('mode %s on a dark desktop=%s marks dark=%s', (mode, systemDark, dark) => {
    const page = themed(mode, systemDark);
    const root = page.document.documentElement;
    expect(page.window.__kv_theme_mode).toBe(mode);
    expect(root.classList.contains('dark')).toBe(dark);
    expect(root.style.colorScheme).toBe(dark ? 'dark' : 'light');
  });

  it('removes a dark class the page started with when the mode is light', () => {
    const page = openPage({ html: '<!doctype html><html class="dark"><body></body></html>' });
    page.run(scriptText('theme.js', { __KV_THEME_MODE__: 'light' }));
    expect(page.document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('treats a missing media query support as a light desktop', () => {
    const page = openPage();
    page.window.matchMedia = undefined;
    page.run(scriptText('theme.js', { __KV_THEME_MODE__: 'system' }));
    expect(page.document.documentElement.classList.contains('dark')).toBe(false);
  });
});
