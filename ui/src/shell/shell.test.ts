import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { deferred, flush, installBridge, removeBridge, type FakeBridge } from '../test/bridge';
import ShellApp from './ShellApp.svelte';

const CONFIG = {
  workspace_url: 'http://127.0.0.1:8090',
  shortcut: 'alt+space',
  launch_at_login: false,
  close_keeps_running: true,
};

function shellWith(view: unknown, workspaceUrl: string | null, more: FakeBridge['handlers'] = {}) {
  return installBridge('shell', {
    shell_state: () => ({ theme_mode: 'system', view, workspace_url: workspaceUrl }),
    get_shell_config: () => ({ ...CONFIG, workspace_url: workspaceUrl }),
    session_info: () => ({ signed_in: false }),
    helper_state: () => ({ installed: false, running: false, workspaces: [] }),
    autostart_state: () => false,
    desktop_info: () => ({ machine: 'm', platform: 'linux', version: '0.1.8' }),
    ...more,
  });
}

async function start() {
  render(ShellApp);
  await flush();
}

const field = () => screen.getByLabelText('Workspace address') as HTMLInputElement;
const submit = () => screen.getByRole('button', { name: /Connect|Try again/ }) as HTMLButtonElement;

afterEach(removeBridge);

describe('shell router and Connect page', () => {
  it('shows nothing until the view is known, then the first-run page', async () => {
    const answer = deferred<unknown>();
    installBridge('shell', { shell_state: () => answer.promise });
    render(ShellApp);
    await flush();
    expect(document.body.textContent?.trim()).toBe('');
    answer.resolve({ theme_mode: 'system', view: { route: 'workspace', reason: null }, workspace_url: null });
    await flush();
    expect(screen.getByRole('heading').textContent).toBe('Connect your workspace');
    expect(screen.getByText(/Enter the address you use to open Kestrova/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Create one free' })).toBeTruthy();
    expect(document.activeElement).toBe(field());
    expect(field().type).toBe('url');
    expect(field().getAttribute('spellcheck')).toBe('false');
    expect(field().value).toBe('');
  });

  it('falls back to the Connect page without reason when shell_state fails', async () => {
    installBridge('shell', {
      shell_state: () => {
        throw 'not allowed from this view';
      },
    });
    await start();
    expect(screen.getByText('Connect your workspace')).toBeTruthy();
    expect(field().value).toBe('');
  });

  it('with a reason offers "Try again" and the reason box, never the sign-up line', async () => {
    shellWith({ route: 'workspace', reason: 'could not reach it (HTTP 502)' }, null);
    await start();
    expect(screen.getByText('Kestrova is not answering')).toBeTruthy();
    expect(screen.getByText('could not reach it (HTTP 502)')).toBeTruthy();
    expect(submit().textContent).toContain('Try again');
    expect(screen.queryByText('Create one free')).toBeNull();
  });

  it('follows the configured address until the user types, and hides the sign-up line once one exists', async () => {
    const bridge = shellWith({ route: 'workspace', reason: null }, null);
    await start();
    bridge.emit('desktop://config', { ...CONFIG, workspace_url: 'https://a.test' });
    await flush();
    expect(field().value).toBe('https://a.test');
    expect(screen.queryByText('Create one free')).toBeNull();
    bridge.emit('desktop://config', { ...CONFIG, workspace_url: null });
    await flush();
    expect(field().value).toBe('https://a.test');

    await fireEvent.input(field(), { target: { value: 'https://mine.test' } });
    bridge.emit('desktop://config', { ...CONFIG, workspace_url: 'https://b.test' });
    await flush();
    expect(field().value).toBe('https://mine.test');
  });

  it('keeps blank addresses from submitting', async () => {
    const bridge = shellWith({ route: 'workspace', reason: null }, null);
    await start();
    await fireEvent.input(field(), { target: { value: '   ' } });
    expect(submit().disabled).toBe(true);
    await fireEvent.submit(field().form!);
    expect(bridge.callsOf('complete_onboarding')).toEqual([]);
  });

  it('submits the trimmed address once at a time and shows a rejection under the field', async () => {
    const answer = deferred<null>();
    const bridge = shellWith({ route: 'workspace', reason: null }, null, { complete_onboarding: () => answer.promise });
    await start();
    await fireEvent.input(field(), { target: { value: '  http://127.0.0.1:9  ' } });
    await fireEvent.submit(field().form!);
    await fireEvent.submit(field().form!);
    expect(bridge.callsOf('complete_onboarding')).toEqual([{ url: 'http://127.0.0.1:9' }]);
    expect(submit().disabled).toBe(true);
    answer.reject('workspace health check failed (503)');
    await flush();
    expect(screen.getByRole('alert').textContent?.trim()).toBe('workspace health check failed (503)');
    expect(submit().disabled).toBe(false);
  });

  it('shows a failed sign-up page as the error', async () => {
    shellWith({ route: 'workspace', reason: null }, null, {
      open_signup: () => {
        throw 'could not open the signup page: no browser';
      },
    });
    await start();
    await fireEvent.click(screen.getByText('Create one free'));
    await flush();
    expect(screen.getByRole('alert').textContent?.trim()).toBe('could not open the signup page: no browser');
  });

  it('switches to Settings and back to a fresh Connect page on route events', async () => {
    const bridge = shellWith({ route: 'workspace', reason: null }, 'https://a.test', {
      complete_onboarding: () => {
        throw 'bad';
      },
    });
    await start();
    await fireEvent.input(field(), { target: { value: 'https://typed.test' } });
    await fireEvent.submit(field().form!);
    await flush();
    expect(screen.getByRole('alert')).toBeTruthy();

    bridge.emit('shell://route', { route: 'settings' });
    await flush();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Workspace');
    bridge.emit('shell://route', null);
    await flush();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Workspace');

    bridge.emit('shell://route', { route: 'workspace', reason: null });
    await flush();
    expect(field().value).toBe('https://a.test');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
