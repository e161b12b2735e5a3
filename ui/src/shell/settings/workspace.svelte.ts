// The Workspace section: who is signed in on this computer, and the address the app opens.
import { invoke } from '../../lib/ipc';
import type { SessionInfo, ShellConfig } from '../../lib/types';
import { act } from './act';
import type { SettingsConfig } from './config.svelte';
import { changeAllowed } from './logic';

export class WorkspaceSettings {
  session = $state<SessionInfo | null>(null);
  // The address field's text, which follows the configuration until the user edits it.
  address = $state('');
  changing = $state(false);
  signingOut = $state(false);
  errors = $state({ session: '', workspace: '' });

  readonly #config: SettingsConfig;

  readonly changeAllowed = $derived(this.#changeAllowed());

  constructor(config: SettingsConfig) {
    this.#config = config;
  }

  #changeAllowed(): boolean {
    return changeAllowed(this.#config.current, this.address);
  }

  get workspaceUrl(): string {
    return this.#config.current?.workspace_url ?? '';
  }

  takeConfig(config: ShellConfig, updateAddress: boolean): void {
    this.#config.current = config;
    if (updateAddress) this.address = config.workspace_url ?? '';
  }

  refreshSession(): void {
    invoke('session_info').then(
      (session) => (this.session = session ?? { signed_in: false }),
      () => (this.session = { signed_in: false }),
    );
  }

  async signOut(): Promise<void> {
    this.signingOut = true;
    await act(
      (text) => (this.errors.session = text),
      async () => {
        await invoke('sign_out');
        this.session = { signed_in: false };
      },
    );
    this.signingOut = false;
  }

  // The button and Enter both wait for an outstanding change.
  async changeWorkspace(): Promise<void> {
    if (!this.changeAllowed || this.changing) return;
    this.changing = true;
    await act(
      (text) => (this.errors.workspace = text),
      async () => this.takeConfig(await invoke('change_workspace', { url: this.address.trim() }), true),
    );
    this.changing = false;
  }
}
