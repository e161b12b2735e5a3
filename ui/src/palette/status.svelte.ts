// What both modes of the palette show about the last thing done: the mode itself, a capture
// in flight, its error or its card, and the footer's passing message.
import type { CreatedCard } from '../lib/types';
import { TOAST_MS } from './logic';

export type Mode = 'search' | 'capture';

// How the palette page shows a rejection: the value as text.
export function asText(error: unknown): string {
  return String(error);
}

export class PaletteStatus {
  mode = $state<Mode>('search');
  busy = $state(false);
  error = $state('');
  created = $state<CreatedCard | null>(null);
  toast = $state('');

  #toastTimer: ReturnType<typeof setTimeout> | undefined;

  showToast(message: string): void {
    this.toast = message;
    clearTimeout(this.#toastTimer);
    this.#toastTimer = setTimeout(() => (this.toast = ''), TOAST_MS);
  }

  dispose(): void {
    clearTimeout(this.#toastTimer);
  }
}
