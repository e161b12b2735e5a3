// The palette's share of the shell's settings, and the boards it offers. Nothing is stored by
// the page itself: every change worth keeping goes to the shell through update_shell_config.
import { invoke } from '../lib/ipc';
import type { BoardItem, StarredItem, UsageEntry } from '../lib/types';
import { pushRecent, recordUse, starredItemOf, text, toggleStar, type ItemRow } from './logic';

export class PaletteSettings {
  favorites = $state<string[]>([]);
  starred = $state<StarredItem[]>([]);
  recent = $state<StarredItem[]>([]);
  usage = $state<Record<string, UsageEntry>>({});
  lastBoard = $state('');
  lastList = $state('');
  loaded = $state(false);
  boards = $state<BoardItem[]>([]);

  async load(): Promise<void> {
    try {
      const config = await invoke('get_shell_config');
      this.favorites = Array.isArray(config.favorite_boards) ? config.favorite_boards : [];
      this.starred = Array.isArray(config.starred_items) ? config.starred_items : [];
      this.recent = Array.isArray(config.recent_items) ? config.recent_items : [];
      this.usage = config.usage_counts && typeof config.usage_counts === 'object' ? config.usage_counts : {};
      this.lastBoard = text(config.last_board);
      this.lastList = text(config.last_list);
      this.loaded = true;
    } catch {
      return;
    }
    if (this.boards.length === 0) {
      invoke('palette_boards').then(
        (boards) => {
          if (Array.isArray(boards) && this.boards.length === 0) this.boards = boards;
        },
        () => {},
      );
    }
  }

  // The boards, fetched when the start-up fetch has not brought them yet.
  async ensureBoards(): Promise<void> {
    if (!this.loaded) await this.load();
    if (this.boards.length === 0) this.boards = await invoke('palette_boards');
  }

  recordOpen(row: ItemRow): void {
    this.usage = recordUse(this.usage, row.key, Date.now());
    this.recent = pushRecent(this.recent, starredItemOf(row, this.boards));
    invoke('update_shell_config', {
      patch: { usage_counts: $state.snapshot(this.usage), recent_items: $state.snapshot(this.recent) },
    }).catch(() => {});
  }

  // The shell records the destination of a created card itself; this keeps the page's copy.
  rememberDestination(board: string, list: string): void {
    this.lastBoard = board;
    this.lastList = list;
  }

  isStarred(row: ItemRow): boolean {
    return this.starred.some((item) => item.kind === row.kind && item.id === row.item.id);
  }

  toggleStar(row: ItemRow): void {
    this.starred = toggleStar(this.starred, starredItemOf(row, this.boards));
    invoke('update_shell_config', { patch: { starred_items: $state.snapshot(this.starred) } }).catch(() => {});
  }

  toggleFavorite(id: string): void {
    this.favorites = this.favorites.includes(id)
      ? this.favorites.filter((favorite) => favorite !== id)
      : [...this.favorites, id];
    invoke('update_shell_config', { patch: { favorite_boards: $state.snapshot(this.favorites) } }).catch(() => {});
  }
}
