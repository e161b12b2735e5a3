// The palette at its smallest (520 by 320 of the page's pixels): the pickers' lists stay inside
// the window, opening above the trigger, by their end edge and lower when room is short.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installBridge, removeBridge } from '../test/bridge';
import PalettePage from './PalettePage.svelte';

const WINDOW = { innerWidth: 520, innerHeight: 320 };
const saved = { innerWidth: window.innerWidth, innerHeight: window.innerHeight };

function place(element: Element, left: number, top: number, width: number, height: number) {
  vi.spyOn(element, 'getBoundingClientRect').mockReturnValue(DOMRect.fromRect({ x: left, y: top, width, height }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  Object.assign(window, WINDOW);
});
afterEach(() => {
  removeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
  Object.assign(window, saved);
});

describe('pickers in a small palette', () => {
  it('keep their lists inside the window', async () => {
    installBridge('palette', {
      get_shell_config: () => ({ favorite_boards: [], starred_items: [], recent_items: [], usage_counts: {} }),
      palette_boards: () => [{ icon: 'Rocket', id: 'b1', name: 'Launch', parent: '' }],
      palette_lists: () => [{ id: 'l1', name: 'Todo', category: 'open', color: 'amber' }],
    });
    render(PalettePage);
    await flush();
    const search = screen.getByRole('combobox', { name: 'Search or add a task' });
    search.focus();
    await fireEvent.keyDown(search, { key: 'n', code: 'KeyN', ctrlKey: true });
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.click(screen.getByRole('button', { name: /Choose board/ }));
    await flush();
    await fireEvent.keyDown(screen.getByRole('combobox', { name: 'Search boards…' }), { key: 'Escape' });
    await flush();

    // As laid out at 520 by 320: the destination row sits above the footer.
    const board = screen.getByRole('button', { name: 'Board' });
    const list = screen.getByRole('button', { name: 'List' });
    place(board, 12, 225, 271, 34);
    place(list, 291, 225, 181, 34);

    await fireEvent.click(list);
    await flush();
    let popover = document.querySelector('.popover') as HTMLElement;
    expect(popover.classList.contains('above')).toBe(true);
    expect(popover.classList.contains('end')).toBe(true);
    expect(popover.style.maxHeight).toBe('211px');
    await fireEvent.click(list);
    await flush();

    await fireEvent.click(board);
    await flush();
    popover = document.querySelector('.popover') as HTMLElement;
    expect(popover.classList.contains('above')).toBe(true);
    expect(popover.classList.contains('end')).toBe(false);
  });
});
