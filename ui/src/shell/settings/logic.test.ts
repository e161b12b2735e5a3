import { describe, expect, it } from 'vitest';
import {
  changeAllowed,
  helperStatusText,
  initials,
  keyLabel,
  recordKey,
  recorderKeyName,
  shortcutCaps,
  versionLine,
  workspaceHost,
} from './logic';
import type { HelperStatus, ShellConfig } from '../../lib/types';

describe('initials', () => {
  it.each([
    [{ name: 'Ada Lovelace', username: 'ada', email: 'ada@x.test' }, 'AL'],
    [{ name: 'Ada Byron Lovelace' }, 'AB'],
    [{ name: '', username: 'grace_hopper' }, 'GH'],
    [{ name: '', username: '', email: 'first.last@example.com' }, 'FL'],
    [{ name: '  émile   zola ' }, 'ÉZ'],
    [{ name: 'single' }, 'S'],
    [{ name: '---' }, '?'],
    [{}, '?'],
    [null, '?'],
  ])('of %j is %s', (user, expected) => {
    expect(initials(user)).toBe(expected);
  });
});

describe('shortcut display', () => {
  it('labels the modifiers and capitalises other parts', () => {
    expect(shortcutCaps('alt+space')).toEqual(['Alt', 'Space']);
    expect(shortcutCaps('cmd+ctrl+shift+f5')).toEqual(['Super', 'Ctrl', 'Shift', 'F5']);
    expect(shortcutCaps('ctrl++k')).toEqual(['Ctrl', 'K']);
    expect(shortcutCaps('')).toEqual([]);
  });

  it('uses the symbols on a Mac', () => {
    expect(shortcutCaps('cmd+ctrl+alt+shift+k', true)).toEqual(['⌘', '⌃', '⌥', '⇧', 'K']);
    expect(keyLabel('space', true)).toBe('Space');
  });
});

describe('recorder', () => {
  it.each([
    ['KeyA', 'a'],
    ['KeyZ', 'z'],
    ['Digit0', '0'],
    ['F1', 'f1'],
    ['F24', 'f24'],
    ['Space', 'space'],
    ['Backquote', 'backquote'],
    ['Equal', 'equal'],
    ['F25', null],
    ['Numpad5', null],
    ['Enter', null],
    ['Tab', null],
    ['ArrowUp', null],
    ['BracketLeft', null],
    ['ControlLeft', null],
    ['MetaLeft', null],
  ])('names the key %s as %s', (code, name) => {
    expect(recorderKeyName(code)).toBe(name);
  });

  const press = (code: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
    code,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    [press('KeyK', { ctrlKey: true, shiftKey: true }), { kind: 'shortcut', shortcut: 'ctrl+shift+k' }],
    [press('Space', { metaKey: true, altKey: true }), { kind: 'shortcut', shortcut: 'cmd+alt+space' }],
    [
      press('KeyK', { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }),
      { kind: 'shortcut', shortcut: 'cmd+ctrl+alt+shift+k' },
    ],
    [press('F5'), { kind: 'shortcut', shortcut: 'f5' }],
    [press('KeyK'), { kind: 'needs-modifier' }],
    [press('Digit1'), { kind: 'needs-modifier' }],
    [press('ControlLeft', { ctrlKey: true }), { kind: 'ignore' }],
    [press('Enter', { ctrlKey: true }), { kind: 'ignore' }],
  ])('turns %j into %j', (key, expected) => {
    expect(recordKey(key)).toEqual(expected);
  });
});

describe('workspace change', () => {
  const config = { workspace_url: 'https://a.test' } as ShellConfig;
  it.each([
    [null, 'https://b.test', false],
    [config, 'https://b.test', true],
    [config, '  https://b.test  ', true],
    [config, 'https://a.test', false],
    [config, ' https://a.test ', false],
    [config, 'abc', false],
    [config, 'abcd', true],
    [{ ...config, workspace_url: null }, 'abcd', true],
    [{ ...config, workspace_url: null }, '   ', false],
  ])('with %j and %j is allowed: %s', (current, address, allowed) => {
    expect(changeAllowed(current, address)).toBe(allowed);
  });
});

describe('helper status', () => {
  const entry = (workspace: string, running: boolean) => ({ workspace, running });
  it.each<[HelperStatus | null, string]>([
    [null, 'Checking whether it runs here.'],
    [
      {
        installed: true,
        running: true,
        workspaces: [entry('https://acme.kestrova.app/x/y', true), entry('http://b', false)],
      },
      'Running here, paired with acme.kestrova.app.',
    ],
    [
      { installed: true, running: true, workspaces: [entry('https://a', true), entry('https://b', true)] },
      'Running here, paired with 2 workspaces.',
    ],
    [{ installed: true, running: false, workspaces: [entry('https://a', false)] }, 'On this computer, not running.'],
    [{ installed: false, running: false, workspaces: [] }, 'Not on this computer yet.'],
  ])('of %j reads %s', (status, text) => {
    expect(helperStatusText(status)).toBe(text);
  });

  it.each([
    ['https://acme.kestrova.app/', 'acme.kestrova.app'],
    ['HTTP://Host:8080/path', 'Host:8080'],
    ['git+ssh://x', 'git+ssh:'],
    ['plain.host/a', 'plain.host'],
    ['', ''],
  ])('host of %s is %s', (workspace, host) => {
    expect(workspaceHost(workspace)).toBe(host);
  });
});

describe('version line', () => {
  it.each([
    [{ version: '0.1.8', platform: 'linux' }, 'Kestrova Desktop 0.1.8 · Linux'],
    [{ version: '0.1.8', platform: 'windows' }, 'Kestrova Desktop 0.1.8 · Windows'],
    [{ version: '0.1.8', platform: 'macos' }, 'Kestrova Desktop 0.1.8 · macOS'],
    [{ version: '0.1.8', platform: 'beos' }, 'Kestrova Desktop 0.1.8'],
    [{ version: '', platform: 'linux' }, ''],
  ])('%j reads %s', (info, line) => {
    expect(versionLine(info)).toBe(line);
  });
});
