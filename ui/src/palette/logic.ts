// The palette's rules that do not depend on the page's state: rows, usage, recent items,
// links, descriptions and the board picker.
import type { BoardItem, PathInfo, SearchHit, SearchResultRef, StarredItem, UsageEntry } from '../lib/types';

export const SEARCH_DEBOUNCE_MS = 220;
export const TOAST_MS = 1600;
export const RECENT_SHOWN = 8;
export const RECENT_KEPT = 16;
export const USAGE_KEPT = 200;
export const KEY_HINTS = 10;
export const NO_INBOX_MESSAGE =
  'This workspace has no inbox yet (it needs Kestrova 1.3.085 or newer). Pick a board instead.';

export type ItemKind = 'card' | 'board' | 'note';

// What a row shows: a search hit or a stored item.
export interface Item {
  id: string;
  title?: string;
  board?: string | null;
  crumb?: string;
  icon?: string;
  parent?: string;
}

export interface ItemRow {
  type: 'item';
  kind: ItemKind;
  item: Item;
  key: string;
}

export interface CreateRow {
  type: 'create';
}

export type Row = ItemRow | CreateRow;

export interface RowGroup {
  heading: string | null;
  rows: Row[];
}

export const CREATE = 'create';

export function rowKey(kind: string, id: string): string {
  return `${kind}:${id}`;
}

export function rowValue(row: Row): string {
  return row.type === 'create' ? CREATE : row.key;
}

function itemRow(kind: string, item: Item): ItemRow {
  return { type: 'item', kind: kind as ItemKind, item, key: rowKey(kind, item.id) };
}

// A value from the shell read as text: anything else is the empty text.
export function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function resultRef(row: ItemRow): SearchResultRef {
  const board = text(row.item.board);
  return { kind: row.kind, id: row.item.id, board: board || row.item.id };
}

export function boardById(boards: BoardItem[], id: string): BoardItem | undefined {
  return boards.find((board) => board.id === id);
}

// The board icon name a row draws (boards only).
export function rowIcon(row: ItemRow, boards: BoardItem[]): string {
  return text(row.item.icon) || text(boardById(boards, row.item.id)?.icon);
}

export function rowCrumb(row: ItemRow, boards: BoardItem[]): string {
  const own = text(row.item.crumb);
  if (own) return own;
  if (row.kind === 'board') return text(row.item.parent) || text(boardById(boards, row.item.id)?.parent);
  const board = boardById(boards, text(row.item.board));
  if (!board) return '';
  return board.parent ? `${board.parent} / ${board.name}` : board.name;
}

export function starredItemOf(row: ItemRow, boards: BoardItem[]): StarredItem {
  const listed = row.kind === 'board' ? boardById(boards, row.item.id) : undefined;
  return {
    kind: row.kind,
    id: row.item.id,
    title: text(row.item.title),
    board: text(row.item.board) || (row.kind === 'board' ? row.item.id : ''),
    icon: listed ? listed.icon : text(row.item.icon),
    parent: listed ? listed.parent : text(row.item.parent),
    crumb: rowCrumb(row, boards),
  };
}

export function sameItem(a: { kind: string; id: string }, b: { kind: string; id: string }): boolean {
  return a.kind === b.kind && a.id === b.id;
}

// Counts one more opening of `key`, keeping the most used (then most recent) entries.
export function recordUse(usage: Record<string, UsageEntry>, key: string, now: number): Record<string, UsageEntry> {
  const next = { ...usage, [key]: { count: (usage[key]?.count ?? 0) + 1, last_used: now } };
  const entries = Object.entries(next);
  if (entries.length <= USAGE_KEPT) return next;
  entries.sort(([, a], [, b]) => b.count - a.count || b.last_used - a.last_used);
  return Object.fromEntries(entries.slice(0, USAGE_KEPT));
}

export function pushRecent(recent: StarredItem[], item: StarredItem): StarredItem[] {
  return [item, ...recent.filter((other) => !sameItem(other, item))].slice(0, RECENT_KEPT);
}

export function toggleStar(starred: StarredItem[], item: StarredItem): StarredItem[] {
  return starred.some((other) => sameItem(other, item))
    ? starred.filter((other) => !sameItem(other, item))
    : [...starred, item];
}

// The rows of an empty query: starred items, then recent ones that are not starred.
export function pinnedGroups(starred: StarredItem[], recent: StarredItem[]): RowGroup[] {
  const groups: RowGroup[] = [];
  if (starred.length) groups.push({ heading: 'Starred', rows: starred.map((item) => itemRow(item.kind, item)) });
  const others = recent.filter((item) => !starred.some((star) => sameItem(star, item))).slice(0, RECENT_SHOWN);
  if (others.length) groups.push({ heading: 'Recent', rows: others.map((item) => itemRow(item.kind, item)) });
  return groups;
}

// Cards, boards, then notes in server order, re-sorted (stably) by how often and how lately
// each was opened.
export function resultRows(
  results: { cards?: SearchHit[]; boards?: SearchHit[]; notes?: SearchHit[] },
  usage: Record<string, UsageEntry>,
): ItemRow[] {
  const rows = [
    ...(results.cards ?? []).map((hit) => itemRow('card', hit)),
    ...(results.boards ?? []).map((hit) => itemRow('board', hit)),
    ...(results.notes ?? []).map((hit) => itemRow('note', hit)),
  ];
  const use = (row: ItemRow) => usage[row.key] ?? { count: 0, last_used: 0 };
  return rows.sort((a, b) => use(b).count - use(a).count || use(b).last_used - use(a).last_used);
}

export function modifierLabel(mac: boolean): string {
  return mac ? '⌘' : 'Ctrl';
}

// The hint of the item row at `index` (0-based, create row not counted), or null.
export function keyHint(index: number, mac: boolean): string | null {
  if (index >= KEY_HINTS) return null;
  return `${modifierLabel(mac)}${(index + 1) % 10}`;
}

// The row a digit key opens: 1 to 9, then 0 for the tenth.
export function digitIndex(key: string): number | null {
  if (!/^[0-9]$/.test(key)) return null;
  return key === '0' ? 9 : Number(key) - 1;
}

export const KIND_LABELS: Record<ItemKind, string> = { card: 'Task', board: 'Board', note: 'Note' };

// ---- chips and descriptions ---------------------------------------------------------------

export function isLink(textValue: string): boolean {
  return /^https?:\/\/\S+$/i.test(textValue);
}

// A link as its chip keeps it: the scheme in lower case, so every consumer takes it.
export function normalizeLink(url: string): string {
  return url.replace(/^https?/i, (scheme) => scheme.toLowerCase());
}

export function linkHost(url: string): string {
  try {
    const host = new URL(url).hostname;
    return host ? host.replace(/^www\./, '') : url;
  } catch {
    return url;
  }
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export interface LinkChip {
  url: string;
  title: string;
}

export function folderLines(folders: PathInfo[]): string {
  return folders.map((folder) => `From: ${folder.path}`).join('\n');
}

function joinBlocks(...blocks: string[]): string {
  return blocks.filter(Boolean).join('\n\n');
}

export function inboxDescription(details: string, folders: PathInfo[]): string {
  return joinBlocks(details.trim(), folderLines(folders));
}

// Markdown link text and target that show and go where the user meant.
function markdownText(value: string): string {
  return value.replace(/[[\]\\]/g, (char) => `\\${char}`);
}

function markdownTarget(value: string): string {
  return value.replace(/[()<> ]/g, (char) => `%${char.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
}

export function boardDescription(details: string, folders: PathInfo[], links: LinkChip[]): string {
  const linkLines = links
    .map((link) => `- [${markdownText(link.title || link.url)}](${markdownTarget(link.url)})`)
    .join('\n');
  return joinBlocks(inboxDescription(details, folders), linkLines);
}

export function mentions404(error: string): boolean {
  return /\b404\b/.test(error);
}

// ---- board and list pickers ---------------------------------------------------------------

export interface BoardEntry extends BoardItem {
  breadcrumb: string;
}

export function boardEntries(boards: BoardItem[]): BoardEntry[] {
  return boards
    .map((board) => ({ ...board, breadcrumb: board.parent || 'Root' }))
    .sort((a, b) => a.breadcrumb.localeCompare(b.breadcrumb) || a.name.localeCompare(b.name));
}

export interface BoardGroups {
  favorites: BoardEntry[];
  others: BoardEntry[];
}

export function filterBoards(entries: BoardEntry[], favorites: string[], search: string): BoardGroups {
  const needle = search.toLowerCase();
  const matches = entries.filter((entry) => `${entry.name} ${entry.breadcrumb}`.toLowerCase().includes(needle));
  return {
    favorites: matches.filter((entry) => favorites.includes(entry.id)),
    others: matches.filter((entry) => !favorites.includes(entry.id)),
  };
}

export function filterLists<T extends { name: string }>(lists: T[], search: string): T[] {
  const needle = search.toLowerCase();
  return lists.filter((list) =>
    String(list.name ?? '')
      .toLowerCase()
      .includes(needle),
  );
}

export function defaultBoard(boards: BoardItem[], candidates: (string | null | undefined)[]): string {
  for (const id of candidates) {
    if (id && boards.some((board) => board.id === id)) return id;
  }
  return boards[0]?.id ?? '';
}

export function defaultList(lists: { id: string }[], board: string, lastBoard: string, lastList: string): string {
  if (board === lastBoard && lastList && lists.some((list) => list.id === lastList)) return lastList;
  return lists[0]?.id ?? '';
}

const CATEGORY_GLYPHS: Record<string, string> = {
  open: 'circle',
  in_progress: 'circle-half',
  review: 'eye',
  done: 'check-circle',
  cancelled: 'x-circle',
};

export function categoryGlyph(category: string | undefined): string {
  return CATEGORY_GLYPHS[category ?? ''] ?? CATEGORY_GLYPHS.open;
}

// The workspace names list colours after the usual palette; CSS knows few of those names
// ("slate", "amber" draw nothing), and the ones it knows are too light or too dark for one
// theme. Each maps to a tint of the page's own (app.css), strong enough in both themes.
export const LIST_HUES = [
  'slate',
  'gray',
  'zinc',
  'neutral',
  'stone',
  'red',
  'orange',
  'amber',
  'yellow',
  'lime',
  'green',
  'emerald',
  'teal',
  'cyan',
  'sky',
  'blue',
  'indigo',
  'violet',
  'purple',
  'fuchsia',
  'pink',
  'rose',
];
const NAMED_HUES = new Set(LIST_HUES);

// A list's colour as CSS, or null for the text colour. Other colours (hex, CSS names) are used
// as given.
export function listColor(color: string | null | undefined): string | null {
  const given = typeof color === 'string' ? color.trim() : '';
  if (!given) return null;
  const name = given.toLowerCase();
  return NAMED_HUES.has(name) ? `var(--hue-${name})` : given;
}

// ---- paste ---------------------------------------------------------------------------------

// The local path a file URI names, or null when it names none here.
export function fileUriPath(line: string): string | null {
  try {
    const url = new URL(line.trim());
    if (url.protocol !== 'file:' || (url.hostname && url.hostname !== 'localhost')) return null;
    const path = decodeURIComponent(url.pathname);
    return path || null;
  } catch {
    return null;
  }
}

export interface MultiLinePaste {
  title: string;
  extra: string;
}

// A multi-line text pasted outside a multi-line field: the title it gives and the rest.
export function splitPaste(pasted: string, current: string): MultiLinePaste {
  const newline = pasted.search(/\r?\n/);
  const firstLine = newline < 0 ? pasted : pasted.slice(0, newline);
  const rest = newline < 0 ? '' : pasted.slice(newline).replace(/^\r?\n/, '');
  return { title: current || firstLine.trim(), extra: (current ? pasted : rest).trim() };
}
