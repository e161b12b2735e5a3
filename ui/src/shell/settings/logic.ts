// The Settings page's rules that do not depend on the page's state.
import type { DesktopInfo, HelperStatus, SessionUser, ShellConfig } from '../../lib/types';

export const DEFAULT_SHORTCUT = 'alt+space';
export const MODIFIER_MESSAGE = 'Add a modifier (cmd, ctrl, alt or shift) so the shortcut works from any app.';

export function displayName(user: SessionUser | null | undefined): string {
  return text(user?.name) || text(user?.username);
}

// First letters of the first two words of the name (else the e-mail address), upper-cased.
export function initials(user: SessionUser | null | undefined): string {
  const source = displayName(user) || text(user?.email);
  const parts = source.split(/[\s@._-]+/u).filter(Boolean);
  if (parts.length === 0) return '?';
  return parts
    .slice(0, 2)
    .map((part) => Array.from(part)[0].toUpperCase())
    .join('');
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

const KEY_LABELS: Record<string, string> = { cmd: 'Super', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' };
const MAC_KEY_LABELS: Record<string, string> = { cmd: '⌘', ctrl: '⌃', alt: '⌥', shift: '⇧' };

export function keyLabel(part: string, mac = false): string {
  const known = (mac ? MAC_KEY_LABELS : KEY_LABELS)[part];
  if (known) return known;
  const letters = Array.from(part);
  if (letters.length === 1) return part.toUpperCase();
  return letters[0].toUpperCase() + letters.slice(1).join('');
}

export function shortcutCaps(shortcut: string, mac = false): string[] {
  return shortcut
    .split('+')
    .filter(Boolean)
    .map((part) => keyLabel(part, mac));
}

const NAMED_CODES: Record<string, string> = {
  Space: 'space',
  Comma: 'comma',
  Period: 'period',
  Slash: 'slash',
  Semicolon: 'semicolon',
  Quote: 'quote',
  Backslash: 'backslash',
  Minus: 'minus',
  Equal: 'equal',
  Backquote: 'backquote',
};

// The recorder's name for a physical key (KeyboardEvent.code), whatever the layout; null for
// keys a shortcut cannot use.
export function recorderKeyName(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1].toLowerCase();
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (match) return `f${match[1]}`;
  return NAMED_CODES[code] ?? null;
}

// The Super (Windows) key by its own key press. WebKitGTK reports Super as a key of its own and
// does not set metaKey on the keys pressed while it is held, so the recorder follows it itself.
const SUPER_CODES = new Set(['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight']);
const SUPER_KEYS = new Set(['Meta', 'OS', 'Super']);

export function isSuperKey(press: { code: string; key: string }): boolean {
  return SUPER_CODES.has(press.code) || SUPER_KEYS.has(press.key);
}

export interface KeyPress {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type Recorded = { kind: 'ignore' } | { kind: 'needs-modifier' } | { kind: 'shortcut'; shortcut: string };

// What a key press while recording means.
export function recordKey(press: KeyPress): Recorded {
  const key = recorderKeyName(press.code);
  if (key === null) return { kind: 'ignore' };
  const modifiers = [
    press.metaKey && 'cmd',
    press.ctrlKey && 'ctrl',
    press.altKey && 'alt',
    press.shiftKey && 'shift',
  ].filter((name): name is string => Boolean(name));
  if (modifiers.length === 0 && !/^f\d+$/.test(key)) return { kind: 'needs-modifier' };
  return { kind: 'shortcut', shortcut: [...modifiers, key].join('+') };
}

export function changeAllowed(config: ShellConfig | null, address: string): boolean {
  if (!config) return false;
  const trimmed = address.trim();
  return trimmed !== (config.workspace_url ?? '') && Array.from(trimmed).length > 3;
}

// A helper entry's workspace without its scheme and anything from the first "/" on.
export function workspaceHost(workspace: string): string {
  return workspace.replace(/^[A-Za-z]+:\/\//, '').split('/')[0];
}

export function helperStatusText(status: HelperStatus | null): string {
  if (!status) return 'Checking whether it runs here.';
  const running = (status.workspaces ?? []).filter((entry) => entry?.running === true);
  if (running.length === 1) return `Running here, paired with ${workspaceHost(String(running[0].workspace ?? ''))}.`;
  if (running.length > 1) return `Running here, paired with ${running.length} workspaces.`;
  if (status.installed) return 'On this computer, not running.';
  return 'Not on this computer yet.';
}

const PLATFORM_NAMES: Record<string, string> = { macos: 'macOS', windows: 'Windows', linux: 'Linux' };

export function versionLine(info: Pick<DesktopInfo, 'version' | 'platform'>): string {
  if (!info.version) return '';
  const platform = PLATFORM_NAMES[info.platform];
  return `Kestrova Desktop ${info.version}${platform ? ` · ${platform}` : ''}`;
}
