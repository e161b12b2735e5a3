// The Behavior section's running switches: launch at login, and keep running when the window
// is closed.
import { invoke } from '../../lib/ipc';
import { act } from './act';
import type { SettingsConfig } from './config.svelte';

export class BehaviorSettings {
  launchAtLogin = $state(false);
  error = $state('');

  readonly #config: SettingsConfig;

  constructor(config: SettingsConfig) {
    this.#config = config;
  }

  get keepRunning(): boolean {
    return this.#config.current?.close_keeps_running ?? false;
  }

  // What the system says; the configuration's record where it cannot say.
  loadLaunchAtLogin(): void {
    invoke('autostart_state').then(
      (enabled) => (this.launchAtLogin = enabled === true),
      () => (this.launchAtLogin = this.#config.current?.launch_at_login ?? false),
    );
  }

  async setLaunchAtLogin(enabled: boolean): Promise<void> {
    if (enabled === this.launchAtLogin) return;
    await act(
      (text) => (this.error = text),
      async () => {
        this.#config.current = await invoke('set_launch_at_login', { enabled });
        this.launchAtLogin = enabled;
      },
    );
  }

  async setKeepRunning(value: boolean): Promise<void> {
    const config = this.#config.current;
    if (!config || value === config.close_keeps_running) return;
    await act(
      (text) => (this.error = text),
      async () =>
        (this.#config.current = await invoke('update_shell_config', { patch: { close_keeps_running: value } })),
    );
  }
}
