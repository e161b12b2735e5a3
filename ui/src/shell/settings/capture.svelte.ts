// The Quick capture section: the global shortcut, its recorder, and the palette it opens.
import { invoke } from '../../lib/ipc';
import { act } from './act';
import type { SettingsConfig } from './config.svelte';
import { DEFAULT_SHORTCUT, isSuperKey, MODIFIER_MESSAGE, recordKey, type KeyPress } from './logic';

export class CaptureSettings {
  recording = $state(false);
  error = $state('');

  readonly #config: SettingsConfig;
  // The Super keys held now, by physical key.
  #superHeld = new Set<string>();

  readonly shortcut = $derived(this.#shortcut());

  constructor(config: SettingsConfig) {
    this.#config = config;
  }

  #shortcut(): string {
    return this.#config.current?.shortcut ?? DEFAULT_SHORTCUT;
  }

  toggleRecording(): void {
    this.#setRecording(!this.recording);
    this.error = '';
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
      this.error = MODIFIER_MESSAGE;
    } else if (recorded.kind === 'shortcut') {
      this.#setRecording(false);
      void this.applyShortcut(recorded.shortcut);
    }
  }

  async applyShortcut(shortcut: string): Promise<void> {
    await act(
      (text) => (this.error = text),
      async () => (this.#config.current = await invoke('apply_shortcut', { shortcut })),
    );
  }

  async openPalette(): Promise<void> {
    await act(
      (text) => (this.error = text),
      () => invoke('open_capture'),
    );
  }
}
