// Kestrova Helper on this computer (the Behavior section): whether it is there and runs, kept
// fresh by a poll, and opening or downloading it.
import { invoke } from '../../lib/ipc';
import type { HelperStatus } from '../../lib/types';
import { act } from './act';

export const HELPER_POLL_MS = 15_000;
export const HELPER_REPOLL_MS = 2_000;

const NO_HELPER: HelperStatus = { installed: false, running: false, workspaces: [] };

export class HelperSettings {
  status = $state<HelperStatus | null>(null);
  launching = $state(false);
  error = $state('');

  #poll: ReturnType<typeof setInterval> | undefined;
  #timers = new Set<ReturnType<typeof setTimeout>>();

  start(): void {
    this.refresh();
    this.#poll = setInterval(() => this.refresh(), HELPER_POLL_MS);
  }

  stop(): void {
    clearInterval(this.#poll);
    this.#timers.forEach((timer) => clearTimeout(timer));
    this.#timers.clear();
  }

  refresh(): void {
    invoke('helper_state').then(
      (status) => (this.status = status ?? NO_HELPER),
      () => (this.status = NO_HELPER),
    );
  }

  async open(): Promise<void> {
    this.launching = true;
    await act(
      (text) => (this.error = text),
      async () => {
        await invoke('helper_open');
        const timer = setTimeout(() => {
          this.#timers.delete(timer);
          this.refresh();
        }, HELPER_REPOLL_MS);
        this.#timers.add(timer);
      },
    );
    this.launching = false;
  }
}
