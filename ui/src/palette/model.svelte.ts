// The palette page's state and actions, for both modes. Nothing is stored by the page itself:
// every change worth keeping goes to the shell through update_shell_config.
import { copyText } from '../lib/clipboard';
import { dataUrl, thumbnail } from '../lib/images';
import { invoke } from '../lib/ipc';
import { PointerMoves } from '../lib/pointer';
import type {
  BoardItem,
  CreatedCard,
  ListItem,
  PathInfo,
  PrefillPayload,
  SearchResults,
  StarredItem,
  UsageEntry,
} from '../lib/types';
import {
  boardDescription,
  CREATE,
  defaultBoard,
  defaultList,
  folderLines,
  inboxDescription,
  isLink,
  mentions404,
  NO_INBOX_MESSAGE,
  normalizeLink,
  pinnedGroups,
  pushRecent,
  recordUse,
  resultRef,
  resultRows,
  rowValue,
  SEARCH_DEBOUNCE_MS,
  splitPaste,
  starredItemOf,
  toggleStar,
  TOAST_MS,
  type ItemRow,
  type LinkChip,
  type Row,
  type RowGroup,
} from './logic';

export type Mode = 'search' | 'capture';
export type Destination = 'inbox' | 'board';

export interface FileChip {
  info: PathInfo;
  thumb: string;
}

export interface FormOptions {
  title?: string;
  description?: string;
  board?: string;
}

// How the palette page shows a rejection: the value as text.
export function asText(error: unknown): string {
  return String(error);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export class PaletteModel {
  mode = $state<Mode>('search');
  query = $state('');
  results = $state<SearchResults | null>(null);
  searching = $state(false);
  highlighted = $state('');
  favorites = $state<string[]>([]);
  starred = $state<StarredItem[]>([]);
  recent = $state<StarredItem[]>([]);
  usage = $state<Record<string, UsageEntry>>({});
  lastBoard = $state('');
  lastList = $state('');
  loaded = $state(false);
  boards = $state<BoardItem[]>([]);
  busy = $state(false);
  error = $state('');
  created = $state<CreatedCard | null>(null);
  toast = $state('');
  menuOpen = $state(false);

  title = $state('');
  details = $state('');
  destination = $state<Destination>('inbox');
  board = $state('');
  list = $state('');
  lists = $state<ListItem[]>([]);
  boardPickerOpen = $state(false);
  listPickerOpen = $state(false);
  links = $state<LinkChip[]>([]);
  files = $state<FileChip[]>([]);
  folders = $state<PathInfo[]>([]);

  readonly trimmedQuery = $derived(this.query.trim());
  readonly groups: RowGroup[] = $derived(this.#groups());
  readonly itemRows: ItemRow[] = $derived(
    this.groups.flatMap((group) => group.rows.filter((row): row is ItemRow => row.type === 'item')),
  );
  readonly rows: Row[] = $derived(this.groups.flatMap((group) => group.rows));
  readonly highlightedItem: ItemRow | null = $derived(
    this.itemRows.find((row) => row.key === this.highlighted) ?? null,
  );
  readonly hasChips = $derived(this.links.length + this.files.length + this.folders.length > 0);
  readonly canSubmit = $derived(
    this.title.trim() !== '' && !this.busy && (this.destination === 'inbox' || (this.board !== '' && this.list !== '')),
  );

  // The page's own hooks: focus the input of the current mode; the same when the focus was
  // lost with the control that had it.
  focusInput: (select: boolean) => void = () => {};
  refocus: () => void = () => {};
  // Pointer moves over the rows; each showing starts afresh.
  readonly pointer = new PointerMoves();

  #counter = 0;
  #debounce: ReturnType<typeof setTimeout> | undefined;
  #toastTimer: ReturnType<typeof setTimeout> | undefined;
  #shownRows: string[] = [];

  #groups(): RowGroup[] {
    if (!this.trimmedQuery) return pinnedGroups(this.starred, this.recent);
    const groups: RowGroup[] = [{ heading: null, rows: [{ type: 'create' }] }];
    if (this.results) {
      const rows = resultRows(this.results, this.usage);
      if (rows.length) groups.push({ heading: 'Results', rows });
    }
    return groups;
  }

  // The highlight moves to the first row when rows are added or the highlighted one goes away.
  syncHighlight(): void {
    const values = this.rows.map(rowValue);
    const added = values.some((value) => !this.#shownRows.includes(value));
    if (added || !values.includes(this.highlighted)) this.highlighted = values[0] ?? '';
    this.#shownRows = values;
  }

  dispose(): void {
    clearTimeout(this.#debounce);
    clearTimeout(this.#toastTimer);
  }

  // ---- configuration ------------------------------------------------------------------------

  async loadConfig(): Promise<void> {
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

  onFocusEvent(): void {
    this.created = null;
    this.pointer.reset();
    void this.loadConfig();
    // The page's timers still run slowly while the window is coming up, so the deferred step
    // can come after the user typed: selecting then would let the next key replace what was
    // typed. So the field is focused with its text selected right away, and the deferred step
    // repeats that only while the text is as it was.
    const text = () => (this.mode === 'search' ? this.query : this.title);
    const before = text();
    this.focusInput(true);
    this.#focusLater(true, () => text() === before);
  }

  // Focuses the current mode's input after the current task, unless the mode changed or a
  // picker or menu opened meanwhile (each takes the focus itself), or `still` says no.
  #focusLater(select: boolean, still: () => boolean = () => true): void {
    const mode = this.mode;
    setTimeout(() => {
      if (this.mode !== mode || this.menuOpen || this.boardPickerOpen || this.listPickerOpen || !still()) return;
      this.focusInput(select);
    });
  }

  // After the page has caught up with a change that may have dropped the focus.
  #refocusLater(): void {
    setTimeout(() => this.refocus());
  }

  // ---- search -------------------------------------------------------------------------------

  setQuery(query: string): void {
    this.query = query;
    clearTimeout(this.#debounce);
    if (!this.trimmedQuery) {
      this.results = null;
      this.searching = false;
      this.#counter++;
      return;
    }
    this.created = null;
    this.#debounce = setTimeout(() => void this.#search(), SEARCH_DEBOUNCE_MS);
  }

  async #search(): Promise<void> {
    const request = ++this.#counter;
    const query = this.trimmedQuery;
    if (!query) return;
    this.searching = true;
    try {
      const results = await invoke('palette_search', { query });
      if (request !== this.#counter) return;
      this.results = results;
    } catch (error) {
      if (request !== this.#counter) return;
      this.error = asText(error);
    }
    this.searching = false;
  }

  resetSearch(): void {
    this.mode = 'search';
    this.setQuery('');
    this.results = null;
    this.error = '';
    this.created = null;
  }

  moveHighlight(step: 1 | -1): void {
    const values = this.rows.map(rowValue);
    if (values.length === 0) return;
    const at = values.indexOf(this.highlighted);
    this.highlighted = values[(at + step + values.length) % values.length];
  }

  activate(value: string = this.highlighted): void {
    if (value === CREATE) {
      void this.quickCapture();
      return;
    }
    const row = this.itemRows.find((candidate) => candidate.key === value);
    if (row) void this.openRow(row);
  }

  async openRow(row: ItemRow): Promise<void> {
    this.usage = recordUse(this.usage, row.key, Date.now());
    this.recent = pushRecent(this.recent, starredItemOf(row, this.boards));
    invoke('update_shell_config', {
      patch: { usage_counts: $state.snapshot(this.usage), recent_items: $state.snapshot(this.recent) },
    }).catch(() => {});
    try {
      await invoke('open_search_result', { result: resultRef(row) });
      this.resetSearch();
    } catch {
      // A refusal leaves the palette as it is.
    }
  }

  isStarred(row: ItemRow): boolean {
    return this.starred.some((item) => item.kind === row.kind && item.id === row.item.id);
  }

  toggleStar(row: ItemRow): void {
    this.starred = toggleStar(this.starred, starredItemOf(row, this.boards));
    invoke('update_shell_config', { patch: { starred_items: $state.snapshot(this.starred) } }).catch(() => {});
  }

  showToast(message: string): void {
    this.toast = message;
    clearTimeout(this.#toastTimer);
    this.#toastTimer = setTimeout(() => (this.toast = ''), TOAST_MS);
  }

  async copyLink(row: ItemRow): Promise<void> {
    let url: string;
    try {
      url = await invoke('palette_result_url', { result: resultRef(row) });
    } catch (error) {
      this.showToast(asText(error));
      return;
    }
    await this.#copy(url, 'Link copied');
  }

  async copyTitle(row: ItemRow): Promise<void> {
    await this.#copy(text(row.item.title), 'Title copied');
  }

  async #copy(value: string, done: string): Promise<void> {
    try {
      await copyText(value);
      this.showToast(done);
    } catch {
      this.showToast('Could not copy');
    }
  }

  openCreated(): void {
    const created = this.created;
    if (!created) return;
    const result = { kind: created.inbox === true ? 'inbox_card' : 'card', id: created.id, board: created.board };
    invoke('open_search_result', { result }).then(
      () => this.resetSearch(),
      () => {},
    );
  }

  // Escape in search mode: the query, then the chips, then the window.
  escapeSearch(): void {
    if (this.query !== '') {
      this.setQuery('');
      this.created = null;
      this.error = '';
    } else if (this.hasChips) {
      this.clearChips();
    } else {
      invoke('hide_palette').catch(() => {});
    }
  }

  // ---- capture ------------------------------------------------------------------------------

  setMode(mode: Mode): void {
    this.mode = mode;
    this.#focusLater(false);
  }

  async openForm(options: FormOptions = {}): Promise<void> {
    this.setMode('capture');
    this.error = '';
    this.created = null;
    this.title = options.title ?? this.trimmedQuery;
    this.details = options.description ?? '';
    this.destination = options.board ? 'board' : 'inbox';
    try {
      if (!this.loaded) await this.loadConfig();
      if (this.boards.length === 0) this.boards = await invoke('palette_boards');
      const board = defaultBoard(this.boards, [options.board, this.board, this.lastBoard, this.favorites[0]]);
      await this.chooseBoard(board, false);
    } catch (error) {
      this.error = asText(error);
    }
  }

  async chooseBoard(id: string, fromPicker: boolean): Promise<void> {
    this.board = id;
    this.lists = [];
    this.list = '';
    if (!id) return;
    try {
      const lists = await invoke('palette_lists', { boardId: id });
      if (this.board !== id) return;
      this.lists = Array.isArray(lists) ? lists : [];
      this.list = defaultList(this.lists, id, this.lastBoard, this.lastList);
    } catch (error) {
      if (!fromPicker) throw error;
    }
  }

  toBoardMode(): void {
    this.destination = 'board';
    this.boardPickerOpen = true;
  }

  backToInbox(): void {
    this.destination = 'inbox';
    this.boardPickerOpen = false;
    this.listPickerOpen = false;
    this.#focusLater(false);
  }

  toggleFavorite(id: string): void {
    this.favorites = this.favorites.includes(id)
      ? this.favorites.filter((favorite) => favorite !== id)
      : [...this.favorites, id];
    invoke('update_shell_config', { patch: { favorite_boards: $state.snapshot(this.favorites) } }).catch(() => {});
  }

  #linkDrafts() {
    return this.links.map((link) => ({ url: link.url, title: link.title }));
  }

  async submit(): Promise<void> {
    if (!this.canSubmit) return;
    this.busy = true;
    this.error = '';
    const destination = this.destination;
    try {
      let created: CreatedCard;
      if (destination === 'inbox') {
        created = await invoke('palette_capture_inbox', {
          draft: {
            title: this.title.trim(),
            description: inboxDescription(this.details, this.folders),
            links: this.#linkDrafts(),
          },
        });
      } else {
        const board = this.board;
        const list = this.list;
        created = await invoke('palette_create_card', {
          draft: {
            title: this.title.trim(),
            description: boardDescription(this.details, this.folders, this.links),
            board,
            list,
          },
        });
        this.lastBoard = board;
        this.lastList = list;
      }
      this.created = created;
      this.setMode('search');
      this.setQuery('');
      this.results = null;
      await this.#afterCapture(created);
    } catch (error) {
      const message = asText(error);
      this.error = message;
      if (destination === 'inbox' && mentions404(message)) {
        this.error = NO_INBOX_MESSAGE;
        this.toBoardMode();
      }
    }
    this.busy = false;
    // The submit button is disabled while busy, which drops its focus.
    this.#refocusLater();
  }

  // The create row: the query straight into the inbox.
  async quickCapture(): Promise<void> {
    const title = this.trimmedQuery;
    if (!title || this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      const created = await invoke('palette_capture_inbox', {
        draft: { title, description: folderLines(this.folders), links: this.#linkDrafts() },
      });
      this.created = created;
      this.setQuery('');
      this.results = null;
      await this.#afterCapture(created);
    } catch (error) {
      const message = asText(error);
      if (mentions404(message)) {
        await this.openForm({ title });
        this.error = NO_INBOX_MESSAGE;
        this.toBoardMode();
      } else {
        this.error = message;
      }
    }
    this.busy = false;
  }

  async #afterCapture(created: CreatedCard): Promise<void> {
    const failure = await this.#attach(created.id);
    this.clearChips();
    if (failure) this.error = failure;
  }

  async #attach(cardId: string): Promise<string> {
    if (this.files.length === 0) return '';
    try {
      const outcome = await invoke('palette_attach_files', { cardId, paths: this.files.map((file) => file.info.path) });
      const failed = Array.isArray(outcome?.failed) ? outcome.failed : [];
      return failed.length ? `Could not attach ${failed.map((entry) => entry.name).join(', ')}` : '';
    } catch (error) {
      return `Could not attach the files: ${asText(error)}`;
    }
  }

  // ---- chips --------------------------------------------------------------------------------

  clearChips(): void {
    this.links = [];
    this.files = [];
    this.folders = [];
  }

  addLink(value: string): boolean {
    const trimmed = value.trim();
    if (!isLink(trimmed)) return false;
    const url = normalizeLink(trimmed);
    if (!this.links.some((link) => link.url === url)) this.links.push({ url, title: '' });
    return true;
  }

  async addPaths(paths: string[]): Promise<void> {
    let infos: PathInfo[];
    try {
      infos = await invoke('palette_inspect_paths', { paths });
    } catch (error) {
      this.showToast(asText(error));
      return;
    }
    for (const info of Array.isArray(infos) ? infos : []) {
      if (info.kind === 'dir') {
        if (!this.folders.some((folder) => folder.path === info.path)) this.folders.push(info);
        continue;
      }
      if (this.files.some((file) => file.info.path === info.path)) continue;
      let thumb = '';
      if (info.image) {
        try {
          const preview = await invoke('palette_read_image', { path: info.path });
          if (preview?.data) thumb = await thumbnail(dataUrl(preview.mime, preview.data));
        } catch {
          thumb = '';
        }
      }
      if (!this.files.some((file) => file.info.path === info.path)) this.files.push({ info, thumb });
    }
  }

  // A pasted file, already read: stashed by the shell, then a chip.
  async addPastedFile(name: string, mime: string, data: string): Promise<void> {
    try {
      const info = await invoke('palette_stash_file', { name, mime, data });
      if (this.files.some((file) => file.info.path === info.path)) return;
      const thumb = info.image ? await thumbnail(dataUrl(mime, data)) : '';
      this.files.push({ info, thumb });
    } catch (error) {
      this.showToast(asText(error));
    }
  }

  // A removed chip takes its button, and with it the focus when the button had it.
  removeLink(url: string): void {
    this.links = this.links.filter((link) => link.url !== url);
    this.#refocusLater();
  }

  removeFile(path: string): void {
    this.files = this.files.filter((file) => file.info.path !== path);
    this.#refocusLater();
  }

  removeFolder(path: string): void {
    this.folders = this.folders.filter((folder) => folder.path !== path);
    this.#refocusLater();
  }

  // A multi-line text pasted where one line goes.
  pasteLines(pasted: string): void {
    if (this.mode === 'capture') {
      const { title, extra } = splitPaste(pasted, this.title.trim());
      this.title = title;
      this.details = [this.details.trim(), extra].filter(Boolean).join('\n\n');
    } else {
      const { title, extra } = splitPaste(pasted, this.trimmedQuery);
      void this.openForm({ title, description: extra });
    }
  }

  prefill(payload: PrefillPayload | null): void {
    if (payload?.url) this.addLink(payload.url);
    void this.openForm({
      title: text(payload?.title),
      description: text(payload?.description),
      board: text(payload?.board),
    });
  }
}
