// The Settings page's state and actions. The configuration shown is always the last one a
// command or "desktop://config" delivered; nothing edits it locally.
import { errorText, invoke, listen } from '../../lib/ipc';
import type { HelperStatus, SessionInfo, ShellConfig } from '../../lib/types';
import { changeAllowed, DEFAULT_SHORTCUT, isSuperKey, MODIFIER_MESSAGE, recordKey, type KeyPress } from './logic';

export const ADDRESS_FIELD_ID = 'workspace-url';

export type Section = 'workspace' | 'capture' | 'behavior';

export const HELPER_POLL_MS = 15_000;
export const HELPER_REPOLL_MS = 2_000;
export const READY_MS = 300;

const NO_HELPER: HelperStatus = { installed: false, running: false, workspaces: [] };

export type ErrorPlace = 'session' | 'workspace' | 'shortcut' | 'behavior' | 'helper';

export class SettingsModel {
  section = $state<Section>('workspace');
  config = $state<ShellConfig | null>(null);
  session = $state<SessionInfo | null>(null);
  launchAtLogin = $state(false);
  version = $state('');
  platform = $state('');
  helper = $state<HelperStatus | null>(null);
  address = $state('');
  recording = $state(false);
  changing = $state(false);
  signingOut = $state(false);
  launchingHelper = $state(false);
  errors = $state<Record<ErrorPlace, string>>({ session: '', workspace: '', shortcut: '', behavior: '', helper: '' });
  ready = $state(false);

  readonly changeAllowed = $derived(changeAllowed(this.config, this.address));
  readonly shortcut = $derived(this.config?.shortcut ?? DEFAULT_SHORTCUT);

  #stops: (() => void)[] = [];
  #timers = new Set<ReturnType<typeof setTimeout>>();
  // The Super keys held now, by physical key.
  #superHeld = new Set<string>();

  start(): void {
    invoke('get_shell_config').then(
      (config) => this.#takeConfig(config, true),
      (error) => (this.errors.workspace = errorText(error)),
    );
    this.refreshSession();
    this.refreshHelper();
    const poll = setInterval(() => this.refreshHelper(), HELPER_POLL_MS);
    this.#stops.push(() => clearInterval(poll));
    invoke('autostart_state').then(
      (enabled) => (this.launchAtLogin = enabled === true),
      () => (this.launchAtLogin = this.config?.launch_at_login ?? false),
    );
    invoke('desktop_info').then(
      (info) => {
        this.version = typeof info?.version === 'string' ? info.version : '';
        this.platform = typeof info?.platform === 'string' ? info.platform : '';
      },
      () => {},
    );
    this.#stops.push(
      listen('desktop://config', (config) => {
        if (config) this.#takeConfig(config, document.activeElement?.id !== ADDRESS_FIELD_ID);
      }),
      listen('desktop://session', () => this.refreshSession()),
    );
    this.#later(READY_MS, () => (this.ready = true));
    // A reload or navigation away skips the component's teardown.
    const leave = () => this.endRecording();
    window.addEventListener('pagehide', leave);
    this.#stops.push(() => window.removeEventListener('pagehide', leave));
  }

  stop(): void {
    this.endRecording();
    this.#stops.forEach((stop) => stop());
    this.#stops = [];
    this.#timers.forEach((timer) => clearTimeout(timer));
    this.#timers.clear();
  }

  #later(delay: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.#timers.delete(timer);
      run();
    }, delay);
    this.#timers.add(timer);
  }

  #takeConfig(config: ShellConfig, updateAddress: boolean): void {
    this.config = config;
    if (updateAddress) this.address = config.workspace_url ?? '';
  }

  // Runs one action: clears its error first, puts a rejection's text there.
  async #act<T>(place: ErrorPlace, action: () => Promise<T>): Promise<T | undefined> {
    this.errors[place] = '';
    try {
      return await action();
    } catch (error) {
      this.errors[place] = errorText(error);
      return undefined;
    }
  }

  refreshSession(): void {
    invoke('session_info').then(
      (session) => (this.session = session ?? { signed_in: false }),
      () => (this.session = { signed_in: false }),
    );
  }

  refreshHelper(): void {
    invoke('helper_state').then(
      (status) => (this.helper = status ?? NO_HELPER),
      () => (this.helper = NO_HELPER),
    );
  }

  showSection(section: Section): void {
    this.section = section;
    if (section === 'behavior') this.refreshHelper();
  }

  async signOut(): Promise<void> {
    this.signingOut = true;
    await this.#act('session', async () => {
      await invoke('sign_out');
      this.session = { signed_in: false };
    });
    this.signingOut = false;
  }

  // The button and Enter both wait for an outstanding change.
  async changeWorkspace(): Promise<void> {
    if (!this.changeAllowed || this.changing) return;
    this.changing = true;
    await this.#act('workspace', async () => {
      const config = await invoke('change_workspace', { url: this.address.trim() });
      this.#takeConfig(config, true);
    });
    this.changing = false;
  }

  openMain(): void {
    invoke('open_main').catch(() => {});
  }

  toggleRecording(): void {
    this.#setRecording(!this.recording);
    this.errors.shortcut = '';
  }

  // Ends a recording without a change: the page goes away, or the window loses the keyboard
  // (the keys pressed elsewhere never reach the recorder).
  endRecording(): void {
    this.#superHeld.clear();
    this.#setRecording(false);
  }

  // While the recorder listens the capture shortcut is let go, so that pressing it records it
  // instead of opening the palette; it is taken back however the recording ends.
  #setRecording(on: boolean): void {
    if (this.recording === on) return;
    this.recording = on;
    invoke('pause_shortcut', { paused: on }).catch(() => {});
  }

  // Every key press and release that reaches the window, recording or not.
  noteKey(press: { code: string; key: string }, down: boolean): void {
    if (!isSuperKey(press)) return;
    const id = press.code || press.key;
    if (down) this.#superHeld.add(id);
    else this.#superHeld.delete(id);
  }

  // A key press while recording.
  recordKey(press: KeyPress & { key: string }): void {
    if (press.key === 'Escape') {
      this.#setRecording(false);
      return;
    }
    const recorded = recordKey({
      code: press.code,
      metaKey: press.metaKey || this.#superHeld.size > 0,
      ctrlKey: press.ctrlKey,
      altKey: press.altKey,
      shiftKey: press.shiftKey,
    });
    if (recorded.kind === 'needs-modifier') {
      this.errors.shortcut = MODIFIER_MESSAGE;
    } else if (recorded.kind === 'shortcut') {
      this.#setRecording(false);
      void this.applyShortcut(recorded.shortcut);
    }
  }

  async applyShortcut(shortcut: string): Promise<void> {
    await this.#act('shortcut', async () => {
      this.config = await invoke('apply_shortcut', { shortcut });
    });
  }

  async openPalette(): Promise<void> {
    await this.#act('shortcut', () => invoke('open_capture'));
  }

  async setLaunchAtLogin(enabled: boolean): Promise<void> {
    if (enabled === this.launchAtLogin) return;
    await this.#act('behavior', async () => {
      this.config = await invoke('set_launch_at_login', { enabled });
      this.launchAtLogin = enabled;
    });
  }

  async setKeepRunning(value: boolean): Promise<void> {
    if (!this.config || value === this.config.close_keeps_running) return;
    await this.#act('behavior', async () => {
      this.config = await invoke('update_shell_config', { patch: { close_keeps_running: value } });
    });
  }

  async openHelper(): Promise<void> {
    this.launchingHelper = true;
    await this.#act('helper', async () => {
      await invoke('helper_open');
      this.#later(HELPER_REPOLL_MS, () => this.refreshHelper());
    });
    this.launchingHelper = false;
  }
}
