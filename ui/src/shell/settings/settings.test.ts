import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, flush, installBridge, removeBridge, type FakeBridge } from '../../test/bridge';
import SettingsPage from './SettingsPage.svelte';

const CONFIG = {
  workspace_url: 'https://a.test',
  shortcut: 'alt+space',
  launch_at_login: false,
  close_keeps_running: true,
};

const SIGNED_IN = { signed_in: true, user: { id: 'u1', name: '', username: '', email: 'first.last@example.com' } };

let bridge: FakeBridge;

function settingsWith(more: FakeBridge['handlers'] = {}) {
  bridge = installBridge('shell', {
    get_shell_config: () => ({ ...CONFIG }),
    session_info: () => SIGNED_IN,
    helper_state: () => ({ installed: false, running: false, workspaces: [] }),
    autostart_state: () => false,
    desktop_info: () => ({ machine: 'm', platform: 'linux', version: '0.1.8' }),
    ...more,
  });
  return bridge;
}

async function start() {
  const page = render(SettingsPage);
  await flush();
  return page;
}

async function section(name: string) {
  await fireEvent.click(screen.getByRole('button', { name }));
  await flush();
}

async function key(init: KeyboardEventInit, target: EventTarget = window) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  target.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, cancelable: true, ...init }));
  await flush();
  return event;
}

const recorder = () => screen.getByRole('button', { pressed: false }) as HTMLButtonElement;
const capsShown = () => Array.from(document.querySelectorAll('.recorder kbd')).map((kbd) => kbd.textContent);

afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe('Settings page', () => {
  it('starts on Workspace with the signed-in card, initials and the locked address', async () => {
    settingsWith();
    await start();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Workspace');
    expect(screen.getByText('Who is signed in on this computer, and the Kestrova it opens.')).toBeTruthy();
    expect(screen.getByText('FL')).toBeTruthy();
    expect(screen.getByText('Signed in')).toBeTruthy();
    expect(screen.getByText('first.last@example.com')).toBeTruthy();
    expect(screen.getByText('https://a.test')).toBeTruthy();
    expect(screen.getByText('Locked while you are signed in.')).toBeTruthy();
    expect(screen.getByText('Kestrova Desktop 0.1.8 · Linux')).toBeTruthy();
    for (const command of ['get_shell_config', 'session_info', 'helper_state', 'autostart_state', 'desktop_info']) {
      expect(bridge.callsOf(command)).toHaveLength(1);
    }
  });

  it('shows a spinner until the configuration arrives, also after a failed load', async () => {
    settingsWith({
      get_shell_config: () => {
        throw 'nope';
      },
    });
    await start();
    expect(document.querySelector('.loading')).toBeTruthy();
    expect(screen.queryByText('nope')).toBeNull();
    bridge.emit('desktop://config', { ...CONFIG });
    await flush();
    expect(document.querySelector('.loading')).toBeNull();
  });

  it('signs out, and a failed sign-out shows its text under the card', async () => {
    let fail = true;
    settingsWith({
      sign_out: () => {
        if (fail) throw 'could not clear token: locked';
        return null;
      },
    });
    await start();
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('could not clear token: locked');
    fail = false;
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await flush();
    expect(screen.getByText('Not signed in')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(
      screen.getByText('The Kestrova this app opens. Enter an address to connect this computer to it.'),
    ).toBeTruthy();
  });

  // A control that goes away, hides or is disabled while it acts leaves the focus nowhere:
  // the page puts it on the next control the user would want.
  it('puts the focus on the next sensible control when the one that had it goes away', async () => {
    const change = deferred<unknown>();
    const helper = deferred<unknown>();
    let signedIn = true;
    settingsWith({
      session_info: () => (signedIn ? SIGNED_IN : { signed_in: false }),
      sign_out: () => null,
      change_workspace: () => change.promise,
      apply_shortcut: ({ shortcut }) => ({ ...CONFIG, shortcut }),
      helper_state: () => ({ installed: true, running: false, workspaces: [] }),
      helper_open: () => helper.promise,
    });
    await start();
    const signOut = screen.getByRole('button', { name: 'Sign out' });
    signOut.focus();
    signedIn = false;
    await fireEvent.click(signOut);
    await flush();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open Kestrova' }));

    // Disabled while busy, a button drops the focus, as the browser does on its own.
    const field = screen.getByLabelText('Workspace address') as HTMLInputElement;
    await fireEvent.input(field, { target: { value: 'https://b.test' } });
    const changeButton = screen.getByRole('button', { name: 'Change' });
    changeButton.focus();
    changeButton.click();
    changeButton.blur();
    change.resolve({ ...CONFIG, workspace_url: 'https://b.test' });
    await flush();
    expect(document.activeElement).toBe(field);

    await section('Quick capture');
    await fireEvent.click(recorder());
    await key({ key: 'k', code: 'KeyK', ctrlKey: true });
    const restore = screen.getByLabelText('Restore default');
    restore.focus();
    await fireEvent.click(restore);
    await flush();
    expect(restore.classList.contains('hidden')).toBe(true);
    expect(document.activeElement).toBe(recorder());

    await section('Behavior');
    const open = screen.getByRole('button', { name: 'Open' });
    open.focus();
    open.click();
    open.blur();
    helper.resolve({ opened: true });
    await flush();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open' }));
  });

  it('re-reads the session on "desktop://session"', async () => {
    let signedIn = true;
    settingsWith({ session_info: () => (signedIn ? SIGNED_IN : { signed_in: false }) });
    await start();
    signedIn = false;
    bridge.emit('desktop://session', { signed_in: false });
    await flush();
    expect(screen.getByText('Not signed in')).toBeTruthy();
  });

  describe('address while signed out', () => {
    beforeEach(() => settingsWith({ session_info: () => ({ signed_in: false }) }));
    const field = () => screen.getByLabelText('Workspace address') as HTMLInputElement;
    const change = () => screen.getByRole('button', { name: 'Change' }) as HTMLButtonElement;

    it('allows a change only to another address longer than three characters', async () => {
      await start();
      expect(field().value).toBe('https://a.test');
      expect(change().disabled).toBe(true);
      await fireEvent.input(field(), { target: { value: 'abc' } });
      expect(change().disabled).toBe(true);
      await fireEvent.submit(field().form!);
      await fireEvent.input(field(), { target: { value: ' https://a.test ' } });
      expect(change().disabled).toBe(true);
      expect(bridge.callsOf('change_workspace')).toEqual([]);
      await fireEvent.input(field(), { target: { value: 'abcd' } });
      expect(change().disabled).toBe(false);
    });

    it('runs one change at a time, from the button or Enter, and takes the answer', async () => {
      const answer = deferred<unknown>();
      bridge.handlers.change_workspace = () => answer.promise;
      await start();
      await fireEvent.input(field(), { target: { value: '  https://b.test ' } });
      await fireEvent.submit(field().form!);
      await fireEvent.submit(field().form!);
      expect(bridge.callsOf('change_workspace')).toEqual([{ url: 'https://b.test' }]);
      expect(change().disabled).toBe(true);
      answer.resolve({ ...CONFIG, workspace_url: 'https://b.test' });
      await flush();
      expect(field().value).toBe('https://b.test');
      expect(change().disabled).toBe(true);
    });

    it('shows a refused change under the field', async () => {
      bridge.handlers.change_workspace = () => {
        throw 'Sign out first, then connect this computer to another Kestrova.';
      };
      await start();
      await fireEvent.input(field(), { target: { value: 'https://b.test' } });
      await fireEvent.click(change());
      await flush();
      expect(screen.getByRole('alert').textContent).toBe(
        'Sign out first, then connect this computer to another Kestrova.',
      );
    });

    it('keeps the text of a focused field when the configuration changes', async () => {
      await start();
      field().focus();
      await fireEvent.input(field(), { target: { value: 'https://typing' } });
      bridge.emit('desktop://config', { ...CONFIG, workspace_url: 'https://c.test' });
      await flush();
      expect(field().value).toBe('https://typing');
      field().blur();
      bridge.emit('desktop://config', { ...CONFIG, workspace_url: 'https://d.test' });
      await flush();
      expect(field().value).toBe('https://d.test');
    });
  });

  describe('shortcut recorder', () => {
    it('shows the key caps and hides "Restore default" for the default shortcut', async () => {
      settingsWith();
      await start();
      await section('Quick capture');
      expect(capsShown()).toEqual(['Alt', 'Space']);
      const restore = screen.getByLabelText('Restore default');
      expect(restore.classList.contains('hidden')).toBe(true);
      expect(restore.tabIndex).toBe(-1);
    });

    it('records from physical keys: modifier rule, ignored keys, Escape', async () => {
      settingsWith({ apply_shortcut: ({ shortcut }) => ({ ...CONFIG, shortcut }) });
      await start();
      await section('Quick capture');

      await fireEvent.click(recorder());
      expect(screen.getByText('Press the keys you want.')).toBeTruthy();
      await key({ key: 'k', code: 'KeyK' });
      expect(screen.getByRole('alert').textContent).toBe(
        'Add a modifier (cmd, ctrl, alt or shift) so the shortcut works from any app.',
      );
      await key({ key: 'Control', code: 'ControlLeft', ctrlKey: true });
      await key({ key: 'Enter', code: 'Enter', ctrlKey: true });
      expect(bridge.callsOf('apply_shortcut')).toEqual([]);
      const escape = await key({ key: 'Escape', code: 'Escape' });
      expect(escape.defaultPrevented).toBe(true);
      expect(bridge.callsOf('open_main')).toEqual([]);
      expect(screen.getByText('Click the keys to record a new one.')).toBeTruthy();

      // A click clears the error; Ctrl+Shift and the key that types "л" on another layout.
      await fireEvent.click(recorder());
      expect(screen.queryByRole('alert')).toBeNull();
      await key({ key: 'Л', code: 'KeyK', ctrlKey: true, shiftKey: true });
      expect(bridge.callsOf('apply_shortcut')).toEqual([{ shortcut: 'ctrl+shift+k' }]);
      expect(capsShown()).toEqual(['Ctrl', 'Shift', 'K']);

      await fireEvent.click(screen.getByLabelText('Restore default'));
      await flush();
      expect(bridge.callsOf('apply_shortcut').at(-1)).toEqual({ shortcut: 'alt+space' });
      expect(capsShown()).toEqual(['Alt', 'Space']);
    });

    it('takes a function key alone and Super with Alt and Space', async () => {
      settingsWith({ apply_shortcut: ({ shortcut }) => ({ ...CONFIG, shortcut }) });
      await start();
      await section('Quick capture');
      await fireEvent.click(recorder());
      await key({ key: 'F5', code: 'F5' });
      await fireEvent.click(recorder());
      await key({ key: ' ', code: 'Space', metaKey: true, altKey: true });
      expect(bridge.callsOf('apply_shortcut')).toEqual([{ shortcut: 'f5' }, { shortcut: 'cmd+alt+space' }]);
    });

    // WebKitGTK reports Super as a key of its own and leaves metaKey unset on the next key.
    it('records Super from its own key press and forgets it once released', async () => {
      settingsWith({ apply_shortcut: ({ shortcut }) => ({ ...CONFIG, shortcut }) });
      await start();
      await section('Quick capture');
      const down = (init: KeyboardEventInit) =>
        window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
      const up = (init: KeyboardEventInit) =>
        window.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, cancelable: true, ...init }));
      const cases: [KeyboardEventInit, string][] = [
        [{ key: 'Super', code: 'MetaLeft' }, 'cmd+alt+space'],
        [{ key: 'Super', code: 'OSRight' }, 'cmd+alt+space'],
        [{ key: 'Meta', code: '' }, 'cmd+alt+space'],
      ];
      for (const [superKey, expected] of cases) {
        await fireEvent.click(recorder());
        down(superKey);
        down({ key: 'Alt', code: 'AltLeft', altKey: true });
        down({ key: ' ', code: 'Space', altKey: true });
        await flush();
        up({ key: ' ', code: 'Space', altKey: true });
        up({ key: 'Alt', code: 'AltLeft' });
        up(superKey);
        expect(bridge.callsOf('apply_shortcut').at(-1)).toEqual({ shortcut: expected });
      }
      // Released, Super no longer counts; nor does one held when the window lost the keyboard.
      await fireEvent.click(recorder());
      await key({ key: 'k', code: 'KeyK' });
      expect(screen.getByRole('alert').textContent).toBe(
        'Add a modifier (cmd, ctrl, alt or shift) so the shortcut works from any app.',
      );
      down({ key: 'Super', code: 'MetaLeft' });
      window.dispatchEvent(new FocusEvent('blur'));
      await flush();
      await fireEvent.click(recorder());
      await key({ key: 'k', code: 'KeyK' });
      expect(bridge.callsOf('apply_shortcut')).toHaveLength(cases.length);
    });

    it('lets the capture shortcut go while recording and takes it back however recording ends', async () => {
      settingsWith({ apply_shortcut: ({ shortcut }) => ({ ...CONFIG, shortcut }) });
      const page = await start();
      await section('Quick capture');
      const pauses = () => bridge.callsOf('pause_shortcut').map((args) => args.paused);
      const ends: [string, () => Promise<unknown>][] = [
        ['Escape', () => key({ key: 'Escape', code: 'Escape' })],
        ['a second click', () => fireEvent.click(screen.getByRole('button', { pressed: true }))],
        ['a recorded shortcut', () => key({ key: 'k', code: 'KeyK', ctrlKey: true })],
        ['the window losing the keyboard', async () => window.dispatchEvent(new FocusEvent('blur'))],
        ['the page going away', async () => window.dispatchEvent(new Event('pagehide'))],
      ];
      for (const [how, end] of ends) {
        await fireEvent.click(recorder());
        expect(pauses().at(-1), how).toBe(true);
        await end();
        await flush();
        expect(pauses().at(-1), how).toBe(false);
        expect(screen.getByText('Click the keys to record a new one.')).toBeTruthy();
      }
      // The shortcut is let go before the recorded one is applied.
      const order = bridge.calls
        .map((call) => call.command)
        .filter((c) => c === 'pause_shortcut' || c === 'apply_shortcut');
      expect(order.slice(4, 7)).toEqual(['pause_shortcut', 'pause_shortcut', 'apply_shortcut']);
      expect(pauses()).toEqual([true, false, true, false, true, false, true, false, true, false]);

      await fireEvent.click(recorder());
      page.unmount();
      await flush();
      expect(pauses().at(-1)).toBe(false);
    });

    it('keeps a recording key from reaching the focused recorder', async () => {
      settingsWith({ apply_shortcut: ({ shortcut }) => ({ ...CONFIG, shortcut }) });
      await start();
      await section('Quick capture');
      const button = recorder();
      await fireEvent.click(button);
      button.focus();
      const seen = vi.fn();
      button.addEventListener('keydown', seen);
      const press = await key({ key: 'Enter', code: 'Enter', ctrlKey: true }, button);
      expect(press.defaultPrevented).toBe(true);
      expect(seen).not.toHaveBeenCalled();
    });

    it('shows a refused shortcut and a failed palette opening as the shortcut error', async () => {
      settingsWith({
        apply_shortcut: () => {
          throw "Could not register 'ctrl+k' (already taken by another app?): busy";
        },
        open_capture: () => {
          throw 'could not create palette window: no display';
        },
      });
      await start();
      await section('Quick capture');
      await fireEvent.click(recorder());
      await key({ key: 'k', code: 'KeyK', ctrlKey: true });
      expect(screen.getByRole('alert').textContent).toBe(
        "Could not register 'ctrl+k' (already taken by another app?): busy",
      );
      await fireEvent.click(screen.getByRole('button', { name: 'Open the palette' }));
      await flush();
      expect(screen.getByRole('alert').textContent).toBe('could not create palette window: no display');
    });
  });

  it('Escape goes back to Kestrova unless a control took it', async () => {
    settingsWith();
    await start();
    await key({ key: 'Escape', code: 'Escape' });
    expect(bridge.callsOf('open_main')).toHaveLength(1);
    const taken = (event: Event) => event.preventDefault();
    document.body.addEventListener('keydown', taken);
    await key({ key: 'Escape', code: 'Escape' }, document.body);
    document.body.removeEventListener('keydown', taken);
    expect(bridge.callsOf('open_main')).toHaveLength(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Back to Kestrova' }));
    expect(bridge.callsOf('open_main')).toHaveLength(2);
  });

  describe('behavior', () => {
    it('a refused launch switch keeps its place and says why; keep-running patches the config', async () => {
      settingsWith({
        set_launch_at_login: () => {
          throw 'could not enable launch at login: read-only';
        },
        update_shell_config: ({ patch }) => ({ ...CONFIG, ...(patch as object) }),
      });
      await start();
      await section('Behavior');
      const launch = screen.getByRole('switch', { name: /Launch Kestrova at login/ });
      await fireEvent.click(launch);
      await flush();
      expect(bridge.callsOf('set_launch_at_login')).toEqual([{ enabled: true }]);
      expect(launch.getAttribute('aria-checked')).toBe('false');
      expect(screen.getByRole('alert').textContent).toBe('could not enable launch at login: read-only');

      const keep = screen.getByRole('switch', { name: /Keep running when the window is closed/ });
      expect(keep.getAttribute('aria-checked')).toBe('true');
      await fireEvent.click(screen.getByText('The tray icon and the shortcut stay up.'));
      await flush();
      expect(bridge.callsOf('update_shell_config')).toEqual([{ patch: { close_keeps_running: false } }]);
      expect(keep.getAttribute('aria-checked')).toBe('false');
      expect(screen.queryByRole('alert')).toBeNull();
    });

    it('an accepted launch switch follows the answer', async () => {
      settingsWith({ set_launch_at_login: ({ enabled }) => ({ ...CONFIG, launch_at_login: enabled }) });
      await start();
      await section('Behavior');
      const launch = screen.getByRole('switch', { name: /Launch Kestrova at login/ });
      await fireEvent.click(launch);
      await flush();
      expect(launch.getAttribute('aria-checked')).toBe('true');
    });

    it('falls back to the configuration when the launch state cannot be read', async () => {
      settingsWith({
        get_shell_config: () => ({ ...CONFIG, launch_at_login: true }),
        autostart_state: () => Promise.reject('could not read launch-at-login state: x'),
      });
      await start();
      await section('Behavior');
      expect(screen.getByRole('switch', { name: /Launch Kestrova at login/ }).getAttribute('aria-checked')).toBe(
        'true',
      );
    });

    it('polls the helper, asks again on showing Behavior and two seconds after opening it', async () => {
      vi.useFakeTimers();
      let status: unknown = { installed: true, running: false, workspaces: [] };
      settingsWith({ helper_state: () => status, helper_open: () => ({ opened: true }) });
      await start();
      expect(bridge.callsOf('helper_state')).toHaveLength(1);
      await section('Behavior');
      expect(bridge.callsOf('helper_state')).toHaveLength(2);
      expect(screen.getByText('On this computer, not running.')).toBeTruthy();

      await vi.advanceTimersByTimeAsync(15_000);
      expect(bridge.callsOf('helper_state')).toHaveLength(3);

      status = { installed: true, running: true, workspaces: [{ workspace: 'https://acme.test/x', running: true }] };
      await fireEvent.click(screen.getByRole('button', { name: 'Open' }));
      await flush();
      await vi.advanceTimersByTimeAsync(1_999);
      expect(bridge.callsOf('helper_state')).toHaveLength(3);
      await vi.advanceTimersByTimeAsync(1);
      await flush();
      expect(bridge.callsOf('helper_state')).toHaveLength(4);
      expect(screen.getByText('Running here, paired with acme.test.')).toBeTruthy();
    });

    it('shows a failed helper launch under the card and "Download" when it is not installed', async () => {
      settingsWith({
        helper_state: () => Promise.reject('config dir unavailable'),
        helper_open: () => Promise.reject('could not open the download page: no browser'),
      });
      await start();
      await section('Behavior');
      expect(screen.getByText('Not on this computer yet.')).toBeTruthy();
      await fireEvent.click(screen.getByRole('button', { name: 'Download' }));
      await flush();
      const card = screen.getByText('Kestrova Helper').closest('section')!;
      expect(within(card).getByRole('alert').textContent).toBe('could not open the download page: no browser');
    });
  });

  it('stops its poll and listeners when it goes away', async () => {
    vi.useFakeTimers();
    settingsWith();
    const page = await start();
    page.unmount();
    await vi.advanceTimersByTimeAsync(60_000);
    bridge.emit('desktop://session', { signed_in: false });
    await flush();
    expect(bridge.callsOf('helper_state')).toHaveLength(1);
    expect(bridge.callsOf('session_info')).toHaveLength(1);
  });
});
