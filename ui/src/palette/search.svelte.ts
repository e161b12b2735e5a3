// Search mode: the query, its results beside the pinned items, the highlighted row and what
// can be done with it.
import { copyText } from '../lib/clipboard';
import { invoke } from '../lib/ipc';
import { PointerMoves } from '../lib/pointer';
import type { SearchResults } from '../lib/types';
import {
  CREATE,
  pinnedGroups,
  resultRef,
  resultRows,
  rowValue,
  SEARCH_DEBOUNCE_MS,
  text,
  type ItemRow,
  type Row,
  type RowGroup,
} from './logic';
import type { PaletteSettings } from './settings.svelte';
import { asText, type PaletteStatus } from './status.svelte';

export class PaletteSearch {
  query = $state('');
  results = $state<SearchResults | null>(null);
  searching = $state(false);
  highlighted = $state('');
  menuOpen = $state(false);

  readonly trimmedQuery = $derived(this.query.trim());
  readonly groups: RowGroup[] = $derived(this.#groups());
  readonly itemRows: ItemRow[] = $derived(
    this.groups.flatMap((group) => group.rows.filter((row): row is ItemRow => row.type === 'item')),
  );
  readonly rows: Row[] = $derived(this.groups.flatMap((group) => group.rows));
  readonly highlightedItem: ItemRow | null = $derived(
    this.itemRows.find((row) => row.key === this.highlighted) ?? null,
  );
  // Pointer moves over the rows; each showing starts afresh.
  readonly pointer = new PointerMoves();

  readonly #status: PaletteStatus;
  readonly #settings: PaletteSettings;
  readonly #quickCapture: () => void;
  #counter = 0;
  #debounce: ReturnType<typeof setTimeout> | undefined;
  #shownRows: string[] = [];

  // `quickCapture` is what the create row does: the query straight into the inbox.
  constructor(status: PaletteStatus, settings: PaletteSettings, quickCapture: () => void) {
    this.#status = status;
    this.#settings = settings;
    this.#quickCapture = quickCapture;
  }

  #groups(): RowGroup[] {
    if (!this.trimmedQuery) return pinnedGroups(this.#settings.starred, this.#settings.recent);
    const groups: RowGroup[] = [{ heading: null, rows: [{ type: 'create' }] }];
    if (this.results) {
      const rows = resultRows(this.results, this.#settings.usage);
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
  }

  setQuery(query: string): void {
    this.query = query;
    clearTimeout(this.#debounce);
    if (!this.trimmedQuery) {
      this.results = null;
      this.searching = false;
      this.#counter++;
      return;
    }
    this.#status.created = null;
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
      this.#status.error = asText(error);
    }
    this.searching = false;
  }

  // The empty query, once what was done with it is over.
  clearQuery(): void {
    this.setQuery('');
    this.results = null;
  }

  reset(): void {
    this.#status.mode = 'search';
    this.clearQuery();
    this.#status.error = '';
    this.#status.created = null;
  }

  moveHighlight(step: 1 | -1): void {
    const values = this.rows.map(rowValue);
    if (values.length === 0) return;
    const at = values.indexOf(this.highlighted);
    this.highlighted = values[(at + step + values.length) % values.length];
  }

  activate(value: string = this.highlighted): void {
    if (value === CREATE) {
      this.#quickCapture();
      return;
    }
    const row = this.itemRows.find((candidate) => candidate.key === value);
    if (row) void this.openRow(row);
  }

  async openRow(row: ItemRow): Promise<void> {
    this.#settings.recordOpen(row);
    try {
      await invoke('open_search_result', { result: resultRef(row) });
      this.reset();
    } catch {
      // A refusal leaves the palette as it is.
    }
  }

  openCreated(): void {
    const created = this.#status.created;
    if (!created) return;
    const result = { kind: created.inbox === true ? 'inbox_card' : 'card', id: created.id, board: created.board };
    invoke('open_search_result', { result }).then(
      () => this.reset(),
      () => {},
    );
  }

  async copyLink(row: ItemRow): Promise<void> {
    let url: string;
    try {
      url = await invoke('palette_result_url', { result: resultRef(row) });
    } catch (error) {
      this.#status.showToast(asText(error));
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
      this.#status.showToast(done);
    } catch {
      this.#status.showToast('Could not copy');
    }
  }
}
