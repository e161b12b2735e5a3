// Where the keyboard's focus goes when the palette's controls are pressed: every key of the
// palette is handled from the field the user types in, so the focus must stay there.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, flush, installBridge, removeBridge, type FakeBridge } from '../test/bridge';
import PalettePage from './PalettePage.svelte';

let bridge: FakeBridge;

const BOARDS = [
  { icon: 'Rocket', id: 'b1', name: 'Launch', parent: 'Product' },
  { icon: '', id: 'b2', name: 'Empty', parent: '' },
];
const STARRED = { kind: 'card', id: 'c1', title: 'Plan', board: 'b1', icon: '', parent: '', crumb: '' };

async function start(handlers: FakeBridge['handlers'] = {}) {
  bridge = installBridge('palette', {
    get_shell_config: () => ({ favorite_boards: [], starred_items: [STARRED], recent_items: [], usage_counts: {} }),
    palette_boards: () => BOARDS,
    palette_lists: () => [{ id: 'l1', name: 'Todo', category: 'open', color: '' }],
    update_shell_config: () => null,
    ...handlers,
  });
  render(PalettePage);
  await flush();
}

const search = () => screen.getByRole('combobox', { name: 'Search or add a task' }) as HTMLInputElement;
const title = () => screen.getByRole('textbox', { name: 'Task title' }) as HTMLInputElement;

async function pasteLink(url: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: { files: [], getData: (type: string) => (type === 'text/plain' ? url : '') },
  });
  (document.activeElement ?? document.body).dispatchEvent(event);
  await flush();
}

// A press as the pointer makes it: the button down first, which is what moves the focus.
function pointerPress(target: Element): boolean {
  return !target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
}

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe('focus in the palette', () => {
  it('keeps the focus in the field when a row, its star, a chip or a footer button is pressed', async () => {
    await start();
    search().focus();
    await pasteLink('https://example.com/a');
    const pressed: [string, Element][] = [
      ['a row', document.querySelector('[role="option"]')!],
      ['a glyph inside a row', document.querySelector('[role="option"] .title')!],
      ['the star', screen.getByRole('button', { name: 'Unstar' })],
      ["a chip's ×", screen.getByRole('button', { name: 'Remove link' })],
      ['the Actions button', screen.getByRole('button', { name: /Actions/ })],
    ];
    for (const [what, target] of pressed) {
      expect(pointerPress(target), what).toBe(true);
    }
    // The field itself still places the caret as usual.
    expect(pointerPress(search())).toBe(false);

    await fireEvent.click(screen.getByRole('button', { name: 'Unstar' }));
    expect(document.activeElement).toBe(search());
  });

  it('hands the focus back to the field when a chip is removed from the keyboard', async () => {
    await start();
    search().focus();
    await pasteLink('https://example.com/a');
    const remove = screen.getByRole('button', { name: 'Remove link' });
    remove.focus();
    await fireEvent.click(remove);
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByRole('button', { name: 'Remove link' })).toBeNull();
    expect(document.activeElement).toBe(search());

    // In the form, the title field.
    search().focus();
    await fireEvent.keyDown(search(), { key: 'n', code: 'KeyN', ctrlKey: true });
    await vi.advanceTimersByTimeAsync(0);
    await pasteLink('https://example.com/b');
    screen.getByRole('button', { name: 'Remove link' }).focus();
    await fireEvent.click(screen.getByRole('button', { name: 'Remove link' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(document.activeElement).toBe(title());
  });

  it('gives the focus back to the title when a capture sent from its button fails', async () => {
    const answer = deferred<unknown>();
    await start({ palette_capture_inbox: () => answer.promise });
    search().focus();
    await fireEvent.keyDown(search(), { key: 'n', code: 'KeyN', ctrlKey: true });
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.input(title(), { target: { value: 'Write it up' } });
    const submit = screen.getByRole('button', { name: /Add to inbox/ }) as HTMLButtonElement;
    submit.focus();
    // Disabled while busy, the button drops the focus, as the browser does on its own.
    submit.click();
    submit.blur();
    await flush();
    expect(submit.disabled).toBe(true);
    answer.reject('workspace unreachable');
    await flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByRole('alert').textContent).toBe('workspace unreachable');
    expect(document.activeElement).toBe(title());
  });

  it('keeps the focus in the board picker when a favourite star is pressed', async () => {
    await start();
    search().focus();
    await fireEvent.keyDown(search(), { key: 'n', code: 'KeyN', ctrlKey: true });
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.keyDown(title(), { key: 'Tab', code: 'Tab' });
    await flush();
    await vi.advanceTimersByTimeAsync(0);
    const field = screen.getByRole('combobox', { name: 'Search boards…' });
    expect(document.activeElement).toBe(field);
    const star = screen.getAllByRole('button', { name: 'Add to favorites' })[0];
    expect(pointerPress(star)).toBe(true);
    await fireEvent.click(star);
    expect(bridge.callsOf('update_shell_config').at(-1)).toEqual({ patch: { favorite_boards: ['b1'] } });
    expect(document.activeElement).toBe(field);
  });
});
