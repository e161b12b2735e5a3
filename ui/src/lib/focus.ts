// Keeping the keyboard's place when the control that had the focus goes away or is disabled:
// the focus would otherwise fall to the page itself, where the keys go nowhere.
import { tick } from 'svelte';

export function focusLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

// Once `action` has run and the page has caught up, focuses what `next` gives when the focus
// was lost meanwhile.
export async function refocusAfter(
  action: Promise<unknown>,
  next: () => HTMLElement | null | undefined,
): Promise<void> {
  await action;
  await tick();
  if (focusLost()) next()?.focus();
}
