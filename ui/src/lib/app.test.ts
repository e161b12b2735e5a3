import { afterEach, describe, expect, it, vi } from 'vitest';
import { refocusAfter } from './focus';
import { pageFor } from './page';
import { startTheme } from './theme';
import { tooltip, TOOLTIP_DELAY_MS } from './tooltip';
import { errorText, invoke, viewLabel } from './ipc';
import { flush, installBridge, removeBridge } from '../test/bridge';

describe('page choice', () => {
  it.each([
    ['palette', '#/shell', 'palette'],
    ['shell', '#palette', 'shell'],
    [null, '#palette', 'palette'],
    [null, '#/palette', 'palette'],
    [null, '#/palette/x', 'palette'],
    [null, '#//palette', 'shell'],
    [null, '#settings', 'shell'],
    [null, '', 'shell'],
    ['site', '#palette', 'palette'],
    ['site', '', 'shell'],
  ])('label %s with fragment %j shows the %s page', (label, hash, page) => {
    expect(pageFor(label, hash)).toBe(page);
  });
});

describe('bridge wrapper', () => {
  afterEach(removeBridge);

  it('reads the view label and passes named arguments', async () => {
    const bridge = installBridge('shell', { change_workspace: (args) => ({ echoed: args.url }) });
    expect(viewLabel()).toBe('shell');
    await expect(invoke('change_workspace', { url: 'x' })).resolves.toEqual({ echoed: 'x' });
    await invoke('open_main');
    expect(bridge.calls.at(-1)).toEqual({ command: 'open_main', args: {} });
  });

  it('fails plainly without a bridge', async () => {
    expect(viewLabel()).toBeNull();
    await expect(invoke('open_main')).rejects.toThrow('bridge');
  });

  it('shows a rejection by its message, else as text', () => {
    expect(errorText('search failed (500)')).toBe('search failed (500)');
    expect(errorText(new Error('boom'))).toBe('boom');
    expect(errorText({ message: 'inner' })).toBe('inner');
    expect(errorText(42)).toBe('42');
  });
});

describe('theme', () => {
  let systemDark = false;
  const mediaListeners: (() => void)[] = [];

  function fakeMedia() {
    mediaListeners.length = 0;
    window.matchMedia = vi.fn().mockImplementation((query: string) => ({
      get matches() {
        return query.includes('dark') && systemDark;
      },
      addEventListener: (_: string, listener: () => void) => mediaListeners.push(listener),
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
  }

  function systemChanges(dark: boolean) {
    systemDark = dark;
    mediaListeners.forEach((listener) => listener());
  }

  const dark = () => document.documentElement.classList.contains('dark');

  afterEach(() => {
    removeBridge();
    delete window.__kv_theme_mode;
    document.documentElement.className = '';
  });

  it.each([
    [undefined, false, false],
    [undefined, true, true],
    ['bogus', true, true],
    ['system', true, true],
    ['light', true, false],
    ['dark', false, true],
  ])('with mode %s and a dark system %s starts dark: %s', (mode, system, expected) => {
    systemDark = system;
    fakeMedia();
    installBridge('shell');
    window.__kv_theme_mode = mode;
    startTheme();
    expect(dark()).toBe(expected);
    expect(document.documentElement.style.colorScheme).toBe(expected ? 'dark' : 'light');
  });

  it('follows the system until a mode arrives, and ignores modes it does not know', async () => {
    systemDark = false;
    fakeMedia();
    const bridge = installBridge('palette');
    startTheme();
    await flush();
    systemChanges(true);
    expect(dark()).toBe(true);

    bridge.emit('desktop://theme', { dark: false, mode: 'dark' });
    systemChanges(false);
    expect(dark()).toBe(true);

    bridge.emit('desktop://theme', { dark: true, mode: 'Light' });
    bridge.emit('desktop://theme', null);
    expect(dark()).toBe(true);

    bridge.emit('desktop://theme', { dark: true, mode: 'light' });
    expect(dark()).toBe(false);

    bridge.emit('desktop://theme', { dark: false, mode: 'system' });
    expect(dark()).toBe(false);
    systemChanges(true);
    expect(dark()).toBe(true);
  });
});

describe('focus after an action', () => {
  afterEach(() => document.body.replaceChildren());

  function button(name: string): HTMLButtonElement {
    const made = document.createElement('button');
    made.textContent = name;
    document.body.append(made);
    return made;
  }

  // The page applies the action's result in the same turn as the action settles, just after
  // the focus helper hears of it: the focus moves only once the page has caught up.
  it('moves on from a control that the result takes away', async () => {
    const acting = button('Sign out');
    const next = button('Open Kestrova');
    acting.focus();
    const action = Promise.resolve();
    const refocused = refocusAfter(action, () => next);
    void action.then(() => acting.remove());
    await refocused;
    expect(document.activeElement).toBe(next);
  });
});

describe('tooltip', () => {
  afterEach(() => {
    document.body.replaceChildren();
    vi.useRealTimers();
  });

  const tip = () => document.querySelector('[role=tooltip]');

  it('comes after the pointer rests, with its keys, and goes when it leaves, on a press or on Escape', async () => {
    vi.useFakeTimers();
    const control = document.createElement('button');
    document.body.append(control);
    const action = tooltip(control, { text: 'Back to Kestrova', keys: ['Esc'] });
    const rest = async () => {
      control.dispatchEvent(new Event('pointerenter'));
      await vi.advanceTimersByTimeAsync(TOOLTIP_DELAY_MS);
    };

    await rest();
    expect(tip()?.textContent).toBe('Back to KestrovaEsc');
    expect(tip()?.querySelector('kbd')?.textContent).toBe('Esc');
    for (const away of [
      new Event('pointerleave'),
      new Event('pointerdown'),
      new KeyboardEvent('keydown', { key: 'Escape' }),
    ]) {
      control.dispatchEvent(away);
      expect(tip(), away.type).toBeNull();
      await rest();
      expect(document.querySelectorAll('[role=tooltip]')).toHaveLength(1);
    }

    action.update({ text: 'Restore default' });
    expect(tip()?.textContent).toBe('Restore default');
    action.destroy();
    expect(tip()).toBeNull();
  });
});
