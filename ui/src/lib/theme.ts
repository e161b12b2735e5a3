// The app's light or dark look: the mode the shell gave, and the desktop's preference while
// the mode is "system".
import { listen } from './ipc';
import type { ThemeMode } from './types';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function themeMode(value: unknown): ThemeMode | null {
  return value === 'light' || value === 'dark' || value === 'system' ? value : null;
}

export function isDark(mode: ThemeMode, systemPrefersDark: boolean): boolean {
  return mode === 'dark' || (mode === 'system' && systemPrefersDark);
}

function applyDark(dark: boolean): void {
  const root = document.documentElement;
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
}

// Set up once, before the first render; lives as long as the document.
export function startTheme(): void {
  let mode: ThemeMode = themeMode(window.__kv_theme_mode) ?? 'system';
  const query = typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  const apply = () => applyDark(isDark(mode, query?.matches ?? false));
  apply();
  query?.addEventListener('change', apply);
  listen('desktop://theme', (payload) => {
    const next = themeMode(payload?.mode);
    if (next) {
      mode = next;
      apply();
    }
  });
}
