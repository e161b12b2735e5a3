import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, flush, installBridge, removeBridge, type FakeBridge } from '../test/bridge';
import type { BoardItem, StarredItem } from '../lib/types';
import PalettePage from './PalettePage.svelte';

vi.mock('../lib/images', async (original) => ({
  ...(await original<typeof import('../lib/images')>()),
  thumbnail: async (source: string) => `thumb:${source.slice(0, 20)}`,
}));

const BOARDS: BoardItem[] = [
  { icon: 'Rocket', id: 'b1', name: 'Launch', parent: 'Product' },
  { icon: '', id: 'b2', name: 'Empty', parent: '' },
];

const item = (kind: string, id: string, title = id): StarredItem => ({
  kind,
  id,
  title,
  board: kind === 'board' ? id : 'b1',
  icon: '',
  parent: '',
  crumb: '',
});

let bridge: FakeBridge;
let config: Record<string, unknown>;

function paletteWith(handlers: FakeBridge['handlers'] = {}) {
  config = {
    workspace_url: 'http://w',
    last_board: 'b1',
    last_list: 'l2',
    favorite_boards: [],
    starred_items: [],
    recent_items: [],
    usage_counts: {},
  };
  bridge = installBridge('palette', {
    get_shell_config: () => config,
    palette_boards: () => BOARDS,
    palette_lists: ({ boardId }) =>
      boardId === 'b1'
        ? [
            { id: 'l1', name: 'Todo', category: 'open', color: '' },
            { id: 'l2', name: 'Doing', category: 'in_progress', color: '#00f' },
          ]
        : [],
    palette_search: ({ query }) => ({
      boards: [],
      cards: [{ id: `c-${query}`, title: `Card ${query}`, board: 'b1' }],
      notes: [],
    }),
    ...handlers,
  });
}

async function start() {
  render(PalettePage);
  await flush();
}

const query = () => screen.getByRole('combobox', { name: 'Search or add a task' }) as HTMLInputElement;

async function type(value: string) {
  await fireEvent.input(query(), { target: { value } });
}

async function press(key: string, init: KeyboardEventInit = {}, target?: Element | null) {
  const code = init.code ?? (key.length === 1 ? (/\d/.test(key) ? `Digit${key}` : `Key${key.toUpperCase()}`) : key);
  const event = new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true, ...init });
  (target ?? document.activeElement ?? document.body).dispatchEvent(event);
  await flush();
  return event;
}

async function paste(data: { text?: string; uris?: string; files?: File[] }, target?: Element | null) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: {
      files: data.files ?? [],
      getData: (type: string) =>
        type === 'text/plain' ? (data.text ?? '') : type === 'text/uri-list' ? (data.uris ?? '') : '',
    },
  });
  (target ?? document.activeElement ?? document.body).dispatchEvent(event);
  await flush();
  return event;
}

const rowTitles = () => Array.from(document.querySelectorAll('.row .title')).map((el) => el.textContent?.trim());
const current = () => document.querySelector('.row.current')?.textContent ?? '';
const footer = () => document.querySelector('.footer .status')?.textContent?.replace(/\s+/g, ' ').trim();

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe('search', () => {
  it('waits 220 ms after the last change and drops answers to older queries', async () => {
    paletteWith();
    await start();
    query().focus();
    await type('ab');
    await vi.advanceTimersByTimeAsync(100);
    await type('');
    await vi.advanceTimersByTimeAsync(500);
    expect(bridge.callsOf('palette_search')).toEqual([]);

    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first, second];
    bridge.handlers.palette_search = () => answers.shift()!.promise;
    await type('one');
    await vi.advanceTimersByTimeAsync(220);
    await type('two');
    await vi.advanceTimersByTimeAsync(220);
    expect(bridge.callsOf('palette_search')).toEqual([{ query: 'one' }, { query: 'two' }]);
    second.resolve({ boards: [], cards: [{ id: 'c2', title: 'Newer', board: 'b1' }], notes: [] });
    await flush();
    first.reject('search failed (500)');
    await flush();
    expect(rowTitles()).toEqual(['Add to inbox “two”', 'Newer']);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(footer()).toBe('↵ Add to inbox Tab Details');

    // Deleting the query after a search was sent drops its answer.
    const late = deferred<unknown>();
    bridge.handlers.palette_search = () => late.promise;
    await type('three');
    await vi.advanceTimersByTimeAsync(220);
    await type('');
    late.resolve({ boards: [], cards: [{ id: 'c3', title: 'Late', board: 'b1' }], notes: [] });
    await flush();
    expect(rowTitles()).not.toContain('Late');
  });

  it('keeps the newer rows when an older search answers after them', async () => {
    paletteWith();
    await start();
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first, second];
    bridge.handlers.palette_search = () => answers.shift()!.promise;
    await type('one');
    await vi.advanceTimersByTimeAsync(220);
    await type('two');
    await vi.advanceTimersByTimeAsync(220);
    second.resolve({ boards: [], cards: [{ id: 'c2', title: 'Newer', board: 'b1' }], notes: [] });
    await flush();
    first.resolve({ boards: [], cards: [{ id: 'c1', title: 'Older', board: 'b1' }], notes: [] });
    await flush();
    expect(rowTitles()).toEqual(['Add to inbox “two”', 'Newer']);
  });

  it('shows a failed search in the error line and keeps the previous results', async () => {
    paletteWith();
    await start();
    await type('ok');
    await vi.advanceTimersByTimeAsync(220);
    bridge.handlers.palette_search = () => Promise.reject('search failed (502)');
    await type('bad');
    await vi.advanceTimersByTimeAsync(220);
    expect(screen.getByRole('alert').textContent).toBe('search failed (502)');
    expect(rowTitles()).toContain('Card ok');
  });

  it('shows starred, then recent rows with key hints, and opens the tenth with Ctrl+0', async () => {
    paletteWith({ open_search_result: () => null });
    config.starred_items = [item('card', 's1'), item('card', 's2'), item('board', 'b1')];
    config.recent_items = [item('card', 's1'), ...Array.from({ length: 10 }, (_, i) => item('card', `r${i}`))];
    await start();
    expect(rowTitles()).toHaveLength(11);
    const hints = Array.from(document.querySelectorAll('.row .hint-cap')).map((el) => el.textContent?.trim());
    expect(hints.slice(0, 3)).toEqual(['Ctrl1', 'Ctrl2', 'Ctrl3']);
    expect(hints.slice(9)).toEqual(['Ctrl0', '']);
    query().focus();
    await press('0', { ctrlKey: true });
    expect(bridge.callsOf('open_search_result')).toEqual([{ result: { kind: 'card', id: 'r6', board: 'b1' } }]);
  });

  it('shows the empty state without starred or recent items', async () => {
    paletteWith();
    await start();
    expect(screen.getByText('Type to search tasks, boards and notes')).toBeTruthy();
    expect(screen.getByText('Star a result to pin it here')).toBeTruthy();
  });

  it('ranks opened results first, records each opening and resets after opening', async () => {
    vi.setSystemTime(1_700_000_000_000);
    paletteWith({
      palette_search: () => ({
        boards: [{ id: 'b1', title: 'Launch', board: null, icon: 'Rocket', crumb: 'Product' }],
        cards: [{ id: 'c1', title: 'First', board: 'b1' }],
        notes: [],
      }),
      open_search_result: () => null,
      update_shell_config: () => config,
    });
    config.usage_counts = { 'board:b1': { count: 5, last_used: 1 } };
    await start();
    query().focus();
    await type('la');
    await vi.advanceTimersByTimeAsync(220);
    expect(rowTitles()).toEqual(['Add to inbox “la”', 'Launch', 'First']);
    expect(current()).toContain('Add to inbox');
    await press('ArrowDown');
    expect(current()).toContain('Launch');
    await press('ArrowUp');
    await press('ArrowUp');
    expect(current()).toContain('First');
    await press('ArrowDown');
    await press('ArrowDown');
    await press('Enter');
    expect(bridge.callsOf('update_shell_config')).toEqual([
      {
        patch: {
          usage_counts: { 'board:b1': { count: 6, last_used: 1_700_000_000_220 } },
          recent_items: [
            {
              kind: 'board',
              id: 'b1',
              title: 'Launch',
              board: 'b1',
              icon: 'Rocket',
              parent: 'Product',
              crumb: 'Product',
            },
          ],
        },
      },
    ]);
    expect(bridge.callsOf('open_search_result')).toEqual([{ result: { kind: 'board', id: 'b1', board: 'b1' } }]);
    expect(query().value).toBe('');
  });

  it('leaves the palette as it was when opening is refused', async () => {
    paletteWith({ open_search_result: () => Promise.reject('invalid result') });
    await start();
    query().focus();
    await type('x');
    await vi.advanceTimersByTimeAsync(220);
    await press('1', { ctrlKey: true });
    expect(query().value).toBe('x');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('stars without opening, and a failed save is invisible', async () => {
    paletteWith({ update_shell_config: () => Promise.reject('could not save') });
    await start();
    await type('x');
    await vi.advanceTimersByTimeAsync(220);
    await fireEvent.click(screen.getByRole('button', { name: 'Star' }));
    await flush();
    expect(bridge.callsOf('update_shell_config')).toEqual([
      {
        patch: {
          starred_items: [
            { kind: 'card', id: 'c-x', title: 'Card x', board: 'b1', icon: '', parent: '', crumb: 'Product / Launch' },
          ],
        },
      },
    ]);
    expect(bridge.callsOf('open_search_result')).toEqual([]);
    expect(screen.getByRole('button', { name: 'Unstar' })).toBeTruthy();
  });

  it('offers actions only on an item row, and copies a link with a toast', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    paletteWith({ palette_result_url: () => 'http://w/board/b1?cards=c-x' });
    await start();
    query().focus();
    await type('x');
    await vi.advanceTimersByTimeAsync(220);
    const actions = screen.getByRole('button', { name: /Actions/ }) as HTMLButtonElement;
    expect(actions.disabled).toBe(true);
    await press('k', { ctrlKey: true });
    expect(screen.queryByRole('menu')).toBeNull();

    await press('ArrowDown');
    expect(footer()).toBe('↵ Open Tab New task');
    await press('C', { ctrlKey: true, shiftKey: true, code: 'KeyC' });
    expect(writeText).toHaveBeenCalledWith('http://w/board/b1?cards=c-x');
    expect(footer()).toBe('Link copied');
    await vi.advanceTimersByTimeAsync(1600);
    expect(footer()).toBe('↵ Open Tab New task');

    await press('k', { ctrlKey: true });
    expect(screen.getByRole('menu')).toBeTruthy();
    writeText.mockRejectedValue(new Error('denied'));
    document.execCommand = () => false;
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Copy title' }));
    await flush();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(footer()).toBe('Could not copy');
    expect(document.activeElement).toBe(query());
  });

  it('Escape clears the query, then the chips, then hides the palette', async () => {
    paletteWith({ hide_palette: () => null });
    await start();
    query().focus();
    await paste({ text: 'https://example.com/a' });
    await type('x');
    await press('Escape');
    expect(query().value).toBe('');
    expect(screen.getByRole('button', { name: 'Remove link' })).toBeTruthy();
    await press('Escape');
    expect(screen.queryByRole('button', { name: 'Remove link' })).toBeNull();
    expect(bridge.callsOf('hide_palette')).toEqual([]);
    await press('Escape');
    expect(bridge.callsOf('hide_palette')).toHaveLength(1);
  });

  it('keeps query and results when shown again but hides the banner', async () => {
    paletteWith({ palette_capture_inbox: () => ({ board: 'in', id: 'n1', inbox: true }) });
    await start();
    query().focus();
    await type('Task');
    await press('Enter');
    expect(screen.getByText('Added to your inbox')).toBeTruthy();
    await type('kept');
    await vi.advanceTimersByTimeAsync(220);
    bridge.emit('palette://focus', null);
    await vi.advanceTimersByTimeAsync(1);
    expect(query().value).toBe('kept');
    expect(rowTitles()).toContain('Card kept');
    expect(bridge.callsOf('get_shell_config')).toHaveLength(2);
    expect(bridge.callsOf('palette_boards')).toHaveLength(1);
  });

  it('takes the highlight to a row only when the pointer really moves over it', async () => {
    paletteWith({
      palette_search: () => ({
        boards: [],
        cards: [
          { id: 'c1', title: 'First', board: 'b1' },
          { id: 'c2', title: 'Second', board: 'b1' },
        ],
        notes: [],
      }),
    });
    await start();
    query().focus();
    await type('x');
    await vi.advanceTimersByTimeAsync(220);
    const second = document.querySelector('[data-value="card:c2"]')!;
    // jsdom has no PointerEvent; a mouse event of that type carries the coordinates.
    const moveTo = async (screenX: number, screenY: number) => {
      second.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, screenX, screenY }));
      await flush();
    };
    // Moves where the pointer rests, as when the rows are drawn under it.
    await moveTo(40, 60);
    await moveTo(40, 60);
    expect(current()).toContain('Add to inbox');
    await moveTo(42, 61);
    expect(current()).toContain('Second');
  });

  it('selects the query as soon as it is shown and keeps what is typed before the deferred focus', async () => {
    paletteWith();
    await start();
    query().focus();
    await type('old');
    query().blur();
    bridge.emit('palette://focus', null);
    expect(document.activeElement).toBe(query());
    expect([query().selectionStart, query().selectionEnd]).toEqual([0, 3]);
    await type('new');
    query().setSelectionRange(3, 3);
    await vi.advanceTimersByTimeAsync(1);
    expect(query().value).toBe('new');
    expect([query().selectionStart, query().selectionEnd]).toEqual([3, 3]);
  });
});

describe('capture', () => {
  const folder = (path: string) => ({ image: false, kind: 'dir', name: path.split('/').pop(), path, size: 0 });

  it('captures the query to the inbox with lower-cased link chips, then opens the banner', async () => {
    paletteWith({
      palette_capture_inbox: () => ({ board: 'inbox', id: 'n1', inbox: true }),
      open_search_result: () => null,
    });
    await start();
    query().focus();
    await paste({ text: '  HTTPS://Example.com/Path  ' });
    await paste({ text: 'https://Example.com/Path' });
    await paste({ text: 'http://a b' });
    expect(screen.getAllByRole('button', { name: 'Remove link' })).toHaveLength(1);
    await type('  Renew the domain ');
    await press('Enter');
    expect(bridge.callsOf('palette_capture_inbox')).toEqual([
      {
        draft: { title: 'Renew the domain', description: '', links: [{ url: 'https://Example.com/Path', title: '' }] },
      },
    ]);
    expect(query().value).toBe('');
    expect(screen.queryByRole('button', { name: 'Remove link' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    expect(bridge.callsOf('open_search_result')).toEqual([
      { result: { kind: 'inbox_card', id: 'n1', board: 'inbox' } },
    ]);
    expect(screen.queryByText('Added to your inbox')).toBeNull();
  });

  it('adds one chip for the same link pasted twice', async () => {
    paletteWith({ palette_capture_inbox: () => ({ board: 'inbox', id: 'n1', inbox: true }) });
    await start();
    query().focus();
    await paste({ text: 'HTTPS://Example.com/Path' });
    await paste({ text: 'HTTPS://Example.com/Path' });
    await type('Read it');
    await press('Enter');
    expect(bridge.callsOf('palette_capture_inbox')).toEqual([
      { draft: { title: 'Read it', description: '', links: [{ url: 'https://Example.com/Path', title: '' }] } },
    ]);
  });

  it('opens the form from lines pasted into the search field, and appends lines pasted into the title after a blank line', async () => {
    paletteWith();
    await start();
    query().focus();
    const searchPaste = await paste({ text: 'First line\nsecond line\nthird line' });
    await flush();
    expect(searchPaste.defaultPrevented).toBe(true);
    const title = screen.getByLabelText('Task title') as HTMLInputElement;
    const details = screen.getByLabelText('Details') as HTMLTextAreaElement;
    expect(title.value).toBe('First line');
    expect(details.value).toBe('second line\nthird line');

    // Into the details field the lines paste as the field pastes them.
    expect((await paste({ text: 'a\nb' }, details)).defaultPrevented).toBe(false);

    await fireEvent.input(title, { target: { value: 'Title' } });
    await fireEvent.input(details, { target: { value: ' Before ' } });
    await paste({ text: 'one\ntwo' }, title);
    expect(title.value).toBe('Title');
    expect(details.value).toBe('Before\n\none\ntwo');
  });

  it('reports files that could not be attached, and clears the file chips either way', async () => {
    const file = (path: string) => ({ image: false, kind: 'file', name: path.split('/').pop(), path, size: 10 });
    const attach = [
      () => ({ failed: [{ name: 'b.txt', path: '/d/b.txt', error: 'upload failed (500 Internal Server Error)' }] }),
      () => Promise.reject('No workspace configured'),
    ];
    paletteWith({
      palette_inspect_paths: ({ paths }) => (paths as string[]).map(file),
      palette_capture_inbox: () => ({ board: 'inbox', id: 'n1', inbox: true }),
      palette_attach_files: () => attach.shift()!(),
    });
    await start();
    query().focus();
    for (const expected of ['Could not attach b.txt', 'Could not attach the files: No workspace configured']) {
      bridge.emit('host://drag-drop', { paths: ['/d/a.txt', '/d/b.txt'] });
      await flush();
      expect(screen.getAllByRole('button', { name: 'Remove file' })).toHaveLength(2);
      await type('With files');
      await press('Enter');
      await flush();
      expect(screen.getByRole('alert').textContent).toBe(expected);
      expect(screen.queryByRole('button', { name: 'Remove file' })).toBeNull();
    }
    expect(bridge.callsOf('palette_attach_files')).toEqual([
      { cardId: 'n1', paths: ['/d/a.txt', '/d/b.txt'] },
      { cardId: 'n1', paths: ['/d/a.txt', '/d/b.txt'] },
    ]);
  });

  it('falls back to a board when the workspace has no inbox', async () => {
    paletteWith({ palette_capture_inbox: () => Promise.reject('inbox capture failed (404 Not Found)') });
    await start();
    query().focus();
    await type('Idea');
    await press('Enter');
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(
      'This workspace has no inbox yet (it needs Kestrova 1.3.085 or newer). Pick a board instead.',
    );
    expect((screen.getByLabelText('Task title') as HTMLInputElement).value).toBe('Idea');
    expect(screen.getByRole('listbox', { name: 'Board' })).toBeTruthy();
    // The form's own deferred focus must not pull the focus out of the picker.
    await vi.advanceTimersByTimeAsync(1);
    expect((document.activeElement as HTMLInputElement | null)?.placeholder).toBe('Search boards…');
  });

  it('shows other capture refusals as they are and keeps the form', async () => {
    paletteWith({ palette_capture_inbox: () => Promise.reject('inbox capture failed (4040)') });
    await start();
    query().focus();
    await press('n', { ctrlKey: true });
    const title = screen.getByLabelText('Task title') as HTMLInputElement;
    await fireEvent.input(title, { target: { value: 'Idea' } });
    await press('Enter', { ctrlKey: true }, screen.getByLabelText('Details'));
    expect(screen.getByRole('alert').textContent).toBe('inbox capture failed (4040)');
    expect(title.value).toBe('Idea');
    expect(screen.queryByRole('button', { name: 'Board' })).toBeNull();
  });

  it('opens the form from the query with the last board and list, and creates a card with a full description', async () => {
    paletteWith({
      palette_inspect_paths: ({ paths }) => (paths as string[]).map(folder),
      palette_create_card: () => ({ board: 'b1', id: 'c9' }),
    });
    await start();
    query().focus();
    await type('  Ship it ');
    await press('Tab');
    await vi.advanceTimersByTimeAsync(1);
    const title = screen.getByLabelText('Task title') as HTMLInputElement;
    expect(title.value).toBe('Ship it');
    expect(document.activeElement).toBe(title);
    await press('Tab');
    expect(screen.getByRole('button', { name: 'Board' }).textContent).toContain('Launch');
    expect(screen.getByRole('button', { name: 'List' }).textContent).toContain('Doing');
    await press('Escape', {}, screen.getByPlaceholderText('Search boards…'));
    expect(screen.queryByRole('listbox', { name: 'Board' })).toBeNull();
    expect(screen.getByLabelText('Task title')).toBeTruthy();

    bridge.emit('host://drag-drop', { paths: ['/a/one', '/a/two'] });
    await flush();
    await paste({ text: 'https://example.com/x' }, title);
    await fireEvent.input(screen.getByLabelText('Details'), { target: { value: ' Details here ' } });
    await press('Enter', {}, title);
    expect(bridge.callsOf('palette_create_card')).toEqual([
      {
        draft: {
          title: 'Ship it',
          description: 'Details here\n\nFrom: /a/one\nFrom: /a/two\n\n- [https://example.com/x](https://example.com/x)',
          board: 'b1',
          list: 'l2',
        },
      },
    ]);
    expect(screen.getByText('Task created')).toBeTruthy();
  });
});
