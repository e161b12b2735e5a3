import { describe, expect, it } from 'vitest';
import { boardGlyph, BOARD_ICONS } from '../lib/icons';
import type { BoardItem, StarredItem, UsageEntry } from '../lib/types';
import {
  boardDescription,
  boardEntries,
  defaultBoard,
  defaultList,
  digitIndex,
  fileUriPath,
  filterBoards,
  filterLists,
  formatSize,
  inboxDescription,
  isLink,
  keyHint,
  linkHost,
  mentions404,
  normalizeLink,
  pinnedGroups,
  pushRecent,
  recordUse,
  resultRef,
  resultRows,
  rowCrumb,
  splitPaste,
  starredItemOf,
  toggleStar,
  type ItemRow,
} from './logic';

const BOARDS: BoardItem[] = [
  { icon: 'Rocket', id: 'b1', name: 'Launch', parent: 'Product' },
  { icon: '', id: 'b2', name: 'Inbox zero', parent: '' },
];

const star = (kind: string, id: string): StarredItem => ({
  kind,
  id,
  title: id,
  board: '',
  icon: '',
  parent: '',
  crumb: '',
});

const row = (kind: 'card' | 'board' | 'note', item: Partial<ItemRow['item']> & { id: string }): ItemRow => ({
  type: 'item',
  kind,
  item,
  key: `${kind}:${item.id}`,
});

describe('usage ranking', () => {
  it('puts the more used, then the more recent first, keeping server order otherwise', () => {
    const usage: Record<string, UsageEntry> = {
      'note:n1': { count: 5, last_used: 10 },
      'card:c2': { count: 1, last_used: 50 },
      'card:c3': { count: 1, last_used: 60 },
    };
    const rows = resultRows(
      {
        cards: [
          { id: 'c1', title: 'a', board: 'b1' },
          { id: 'c2', title: 'b', board: 'b1' },
          { id: 'c3', title: 'c', board: 'b1' },
        ],
        boards: [{ id: 'b1', title: 'Launch', board: null }],
        notes: [
          { id: 'n1', title: 'n', board: 'b1' },
          { id: 'n2', title: 'm', board: 'b1' },
        ],
      },
      usage,
    );
    expect(rows.map((r) => r.key)).toEqual(['note:n1', 'card:c3', 'card:c2', 'card:c1', 'board:b1', 'note:n2']);
  });

  it('keeps 200 entries, dropping the least and least recently used', () => {
    const usage: Record<string, UsageEntry> = {};
    for (let i = 0; i < 200; i++) usage[`card:${i}`] = { count: i === 7 ? 1 : 3, last_used: 1000 + i };
    const kept = recordUse(usage, 'card:new', 5000);
    expect(Object.keys(kept)).toHaveLength(200);
    expect(kept['card:new']).toEqual({ count: 1, last_used: 5000 });
    expect(kept['card:7']).toBeUndefined();

    const busy: Record<string, UsageEntry> = {};
    for (let i = 0; i < 200; i++) busy[`card:${i}`] = { count: 2, last_used: 1 };
    const after = recordUse(busy, 'card:new', 9);
    expect(after['card:new']).toBeUndefined();
    expect(Object.keys(after)).toHaveLength(200);

    expect(recordUse({ 'card:x': { count: 4, last_used: 1 } }, 'card:x', 7)['card:x']).toEqual({
      count: 5,
      last_used: 7,
    });
  });
});

describe('recent and starred items', () => {
  it('moves a reopened item to the front without duplicates, at most 16', () => {
    const recent = Array.from({ length: 16 }, (_, i) => star('card', `c${i}`));
    const next = pushRecent(recent, star('card', 'c5'));
    expect(next.map((item) => item.id).slice(0, 3)).toEqual(['c5', 'c0', 'c1']);
    expect(next).toHaveLength(16);
    expect(pushRecent(recent, star('note', 'c0'))).toHaveLength(16);
    expect(pushRecent(recent, star('note', 'n'))[15].id).toBe('c14');
  });

  it('toggles a star by kind and id, appending new ones', () => {
    const starred = [star('card', 'a')];
    expect(toggleStar(starred, star('note', 'a')).map((item) => item.kind)).toEqual(['card', 'note']);
    expect(toggleStar(starred, star('card', 'a'))).toEqual([]);
  });

  it('shows starred rows, then at most 8 recent ones that are not starred, with ten key hints', () => {
    const starred = [star('card', 's1'), star('card', 's2'), star('board', 's3')];
    const recent = [
      star('card', 's1'),
      ...Array.from({ length: 9 }, (_, i) => star('card', `r${i}`)),
      star('board', 's3'),
    ];
    const groups = pinnedGroups(starred, recent);
    expect(groups.map((group) => [group.heading, group.rows.length])).toEqual([
      ['Starred', 3],
      ['Recent', 8],
    ]);
    const hints = Array.from({ length: 11 }, (_, i) => keyHint(i, false));
    expect(hints).toEqual([
      'Ctrl1',
      'Ctrl2',
      'Ctrl3',
      'Ctrl4',
      'Ctrl5',
      'Ctrl6',
      'Ctrl7',
      'Ctrl8',
      'Ctrl9',
      'Ctrl0',
      null,
    ]);
    expect(keyHint(0, true)).toBe('⌘1');
    expect([digitIndex('1'), digitIndex('9'), digitIndex('0'), digitIndex('x')]).toEqual([0, 8, 9, null]);
    expect(pinnedGroups([], [])).toEqual([]);
  });
});

describe('rows', () => {
  it('refers to a board by its own id and to other items by their board', () => {
    expect(resultRef(row('board', { id: 'b1', board: null }))).toEqual({ kind: 'board', id: 'b1', board: 'b1' });
    expect(resultRef(row('card', { id: 'c1', board: 'b9' }))).toEqual({ kind: 'card', id: 'c1', board: 'b9' });
    expect(resultRef(row('note', { id: 'n1', board: '' }))).toEqual({ kind: 'note', id: 'n1', board: 'n1' });
  });

  it.each([
    [row('card', { id: 'c', crumb: 'Given' }), 'Given'],
    [row('card', { id: 'c', board: 'b1' }), 'Product / Launch'],
    [row('note', { id: 'n', board: 'b2' }), 'Inbox zero'],
    [row('card', { id: 'c', board: 'unknown' }), ''],
    [row('board', { id: 'b1' }), 'Product'],
    [row('board', { id: 'b1', parent: 'Own' }), 'Own'],
    [row('board', { id: 'zz' }), ''],
  ])('crumb of %j is %s', (r, crumb) => {
    expect(rowCrumb(r, BOARDS)).toBe(crumb);
  });

  it('stores a board with the listed icon and folder, and other items as shown', () => {
    expect(starredItemOf(row('board', { id: 'b1', title: 'Launch', icon: 'Bug' }), BOARDS)).toEqual({
      kind: 'board',
      id: 'b1',
      title: 'Launch',
      board: 'b1',
      icon: 'Rocket',
      parent: 'Product',
      crumb: 'Product',
    });
    expect(starredItemOf(row('card', { id: 'c1', board: 'b1' }), BOARDS)).toEqual({
      kind: 'card',
      id: 'c1',
      title: '',
      board: 'b1',
      icon: '',
      parent: '',
      crumb: 'Product / Launch',
    });
  });
});

describe('board icons', () => {
  it('draws each of the 48 names by its own glyph and anything else as Kanban', () => {
    expect(BOARD_ICONS).toHaveLength(48);
    expect(new Set(BOARD_ICONS.map(boardGlyph)).size).toBe(48);
    expect(boardGlyph('ChartLineUp')).toBe('chart-line-up');
    expect(boardGlyph('SquaresFour')).toBe('squares-four');
    for (const other of ['', 'kanban', 'Smiley', null, undefined]) expect(boardGlyph(other)).toBe('kanban');
  });
});

describe('links and chips', () => {
  it.each([
    ['https://example.com', true],
    ['HTTP://EXAMPLE.COM/a?b', true],
    ['http://', false],
    ['http://a b', false],
    ['ftp://example.com', false],
    [' https://example.com', false],
    ['see https://example.com', false],
  ])('%j is a link: %s', (text, link) => {
    expect(isLink(text)).toBe(link);
  });

  it('writes a chip scheme in lower case and names it by host', () => {
    expect(normalizeLink('HTTPS://Example.com/Path')).toBe('https://Example.com/Path');
    expect(linkHost('https://www.example.com/a')).toBe('example.com');
    expect(linkHost('https://sub.www.example.com')).toBe('sub.www.example.com');
    expect(linkHost('http://[')).toBe('http://[');
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [5_400_000, '5.1 MB'],
  ])('size %d reads %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('descriptions', () => {
  const folder = (path: string) => ({ image: false, kind: 'dir', name: path, path, size: 0 });

  it('joins details, folders and links by blank lines, leaving out empty parts', () => {
    const links = [{ url: 'https://example.com/a', title: '' }];
    expect(boardDescription('  Notes here \n', [folder('/a'), folder('/b')], links)).toBe(
      'Notes here\n\nFrom: /a\nFrom: /b\n\n- [https://example.com/a](https://example.com/a)',
    );
    expect(inboxDescription('', [])).toBe('');
    expect(boardDescription('', [], links)).toBe('- [https://example.com/a](https://example.com/a)');
    expect(inboxDescription(' x ', [folder('/f')])).toBe('x\n\nFrom: /f');
  });

  it('keeps a link text and target from breaking out of the link', () => {
    const links = [{ url: 'https://e.com/a)(javascript:alert(1))<x> y', title: 'a] [b\\' }];
    expect(boardDescription('', [], links)).toBe(
      '- [a\\] \\[b\\\\](https://e.com/a%29%28javascript:alert%281%29%29%3Cx%3E%20y)',
    );
  });

  it.each([
    ['palette_capture_inbox failed (404 Not Found)', true],
    ['404', true],
    ['status 4040', false],
    ['id 14045', false],
    ['x404y', false],
  ])('%j names the missing inbox: %s', (text, missing) => {
    expect(mentions404(text)).toBe(missing);
  });
});

describe('pickers', () => {
  const boards: BoardItem[] = [
    { icon: '', id: '1', name: 'Zeta', parent: '' },
    { icon: '', id: '2', name: 'alpha', parent: 'Work' },
    { icon: '', id: '3', name: 'Beta', parent: '' },
    { icon: '', id: '4', name: 'Gamma', parent: 'Work / Team' },
  ];

  it('sorts by breadcrumb ("Root" without a folder), then name, and filters on both', () => {
    const entries = boardEntries(boards);
    expect(entries.map((entry) => `${entry.breadcrumb}:${entry.name}`)).toEqual([
      'Root:Beta',
      'Root:Zeta',
      'Work:alpha',
      'Work / Team:Gamma',
    ]);
    expect(filterBoards(entries, ['4', '1'], 'work').favorites.map((entry) => entry.id)).toEqual(['4']);
    expect(filterBoards(entries, ['4', '1'], 'work').others.map((entry) => entry.id)).toEqual(['2']);
    expect(filterBoards(entries, [], 'root z').others.map((entry) => entry.id)).toEqual([]);
    expect(filterBoards(entries, [], 'ZETA ROOT').others.map((entry) => entry.id)).toEqual(['1']);
  });

  it('filters lists by name', () => {
    expect(filterLists([{ name: 'Doing' }, { name: 'Done' }, { name: 'Todo' }], 'DO')).toHaveLength(3);
    expect(filterLists([{ name: 'Doing' }, { name: 'Done' }], 'one')).toEqual([{ name: 'Done' }]);
  });

  it('picks the default board and list', () => {
    expect(defaultBoard(boards, ['x', '3', '2'])).toBe('3');
    expect(defaultBoard(boards, [undefined, '', null])).toBe('1');
    expect(defaultBoard([], ['1'])).toBe('');
    const lists = [{ id: 'l1' }, { id: 'l2' }];
    expect(defaultList(lists, 'b', 'b', 'l2')).toBe('l2');
    expect(defaultList(lists, 'c', 'b', 'l2')).toBe('l1');
    expect(defaultList(lists, 'b', 'b', 'gone')).toBe('l1');
    expect(defaultList([], 'b', 'b', 'l2')).toBe('');
  });
});

describe('paste', () => {
  it.each([
    ['file:///home/me/a%20b.png', '/home/me/a b.png'],
    ['file://localhost/tmp/x', '/tmp/x'],
    ['file://server/share/x', null],
    ['file:///', '/'],
    ['not a uri', null],
  ])('%s names %s', (uri, path) => {
    expect(fileUriPath(uri)).toBe(path);
  });

  it('splits lines into a title and the rest', () => {
    expect(splitPaste('First\nSecond\r\nThird\n', '')).toEqual({ title: 'First', extra: 'Second\r\nThird' });
    expect(splitPaste('First\nSecond', 'Typed')).toEqual({ title: 'Typed', extra: 'First\nSecond' });
    expect(splitPaste('  Only one line  ', '')).toEqual({ title: 'Only one line', extra: '' });
  });
});
