// A tooltip for a control: shown after the pointer rests on it or the keyboard focuses it,
// hidden when it leaves, on a press, or on Escape.
import { ms } from './motion';

export const TOOLTIP_DELAY_MS = 300;

export interface TooltipOptions {
  text: string;
  keys?: string[];
}

const GAP = 6;
const MARGIN = 6;

export function tooltip(node: HTMLElement, initial: TooltipOptions) {
  let options = initial;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let tip: HTMLElement | null = null;

  function build(): HTMLElement {
    const el = document.createElement('div');
    el.className = 'tooltip';
    el.setAttribute('role', 'tooltip');
    el.append(options.text);
    for (const key of options.keys ?? []) {
      const kbd = document.createElement('kbd');
      kbd.className = 'kbd';
      kbd.textContent = key;
      el.append(kbd);
    }
    return el;
  }

  function place(el: HTMLElement): void {
    const anchor = node.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    let top = anchor.bottom + GAP;
    if (top + box.height > window.innerHeight - MARGIN) top = anchor.top - GAP - box.height;
    let left = anchor.left + anchor.width / 2 - box.width / 2;
    left = Math.max(MARGIN, Math.min(left, window.innerWidth - MARGIN - box.width));
    el.style.top = `${Math.max(MARGIN, top)}px`;
    el.style.left = `${left}px`;
  }

  function show(): void {
    if (tip || !node.isConnected) return;
    tip = build();
    tip.style.animationDuration = `${ms(120)}ms`;
    document.body.append(tip);
    place(tip);
  }

  function hide(): void {
    clearTimeout(timer);
    timer = undefined;
    tip?.remove();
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
