// A tooltip for a control: shown after the pointer rests on it or the keyboard focuses it,
// hidden when it leaves, on a press, or on Escape.
import { mount, unmount } from 'svelte';
import Tooltip from './Tooltip.svelte';

export const TOOLTIP_DELAY_MS = 300;

export interface TooltipOptions {
  text: string;
  keys?: string[];
}

export function tooltip(node: HTMLElement, initial: TooltipOptions) {
  let options = initial;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let tip: ReturnType<typeof mount> | null = null;

  function show(): void {
    if (tip || !node.isConnected) return;
    tip = mount(Tooltip, {
      target: document.body,
      props: { text: options.text, keys: options.keys ?? [], anchor: node },
    });
  }

  function hide(): void {
    clearTimeout(timer);
    timer = undefined;
    if (tip) void unmount(tip);
    tip = null;
  }

  function schedule(): void {
    clearTimeout(timer);
    timer = setTimeout(show, TOOLTIP_DELAY_MS);
  }

  function onFocus(): void {
    if (node.matches(':focus-visible')) schedule();
  }

  function onKey(event: KeyboardEvent): void {
    if (event.key === 'Escape' && tip) hide();
  }

  const listeners: [string, (event: never) => void][] = [
    ['pointerenter', schedule],
    ['pointerleave', hide],
    ['pointerdown', hide],
    ['focus', onFocus],
    ['blur', hide],
    ['keydown', onKey],
  ];
  for (const [name, listener] of listeners) node.addEventListener(name, listener as EventListener);

  return {
    update(next: TooltipOptions) {
      options = next;
      if (tip) {
        hide();
        show();
      }
    },
    destroy() {
      hide();
      for (const [name, listener] of listeners) node.removeEventListener(name, listener as EventListener);
    },
  };
}
