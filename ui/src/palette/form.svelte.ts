// Capture mode's form: the title, the details and where the card goes.
import { invoke } from '../lib/ipc';
import type { ListItem } from '../lib/types';
import { defaultBoard, defaultList, splitPaste } from './logic';
import type { PaletteSettings } from './settings.svelte';
import type { PaletteStatus } from './status.svelte';

export type Destination = 'inbox' | 'board';

export interface FormOptions {
  title?: string;
  description?: string;
  board?: string;
}

export class CaptureForm {
  title = $state('');
  details = $state('');
  destination = $state<Destination>('inbox');
  board = $state('');
  list = $state('');
  lists = $state<ListItem[]>([]);
  boardPickerOpen = $state(false);
  listPickerOpen = $state(false);

  readonly #status: PaletteStatus;
  readonly #settings: PaletteSettings;
  readonly #focusLater: () => void;

  readonly canSubmit = $derived(this.#canSubmit());

  // `focusLater` gives the title field the focus once a closed picker has let it go.
  constructor(status: PaletteStatus, settings: PaletteSettings, focusLater: () => void) {
    this.#status = status;
    this.#settings = settings;
    this.#focusLater = focusLater;
  }

  #canSubmit(): boolean {
    const complete = this.destination === 'inbox' || (this.board !== '' && this.list !== '');
    return this.title.trim() !== '' && !this.#status.busy && complete;
  }

  get pickerOpen(): boolean {
    return this.boardPickerOpen || this.listPickerOpen;
  }

  // Fills the form afresh; the title is `fallbackTitle` unless the options give one. Rejects
  // when the boards or the chosen board's lists cannot be read.
  async fill(options: FormOptions, fallbackTitle: string): Promise<void> {
    this.title = options.title ?? fallbackTitle;
    this.details = options.description ?? '';
    this.destination = options.board ? 'board' : 'inbox';
    await this.#settings.ensureBoards();
    const settings = this.#settings;
    const board = defaultBoard(settings.boards, [options.board, this.board, settings.lastBoard, settings.favorites[0]]);
    await this.chooseBoard(board, false);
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
      this.list = defaultList(this.lists, id, this.#settings.lastBoard, this.#settings.lastList);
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
    this.#focusLater();
  }

  // A multi-line text pasted into the title: its first line is the title, the rest details.
  pasteLines(pasted: string): void {
    const { title, extra } = splitPaste(pasted, this.title.trim());
    this.title = title;
    this.details = [this.details.trim(), extra].filter(Boolean).join('\n\n');
  }
}
