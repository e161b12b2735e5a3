// The palette page's parts, composed: what one mode or the other does with several of them at
// once. Each part is handed to the components that show it through its own context.
import { createContext } from 'svelte';
import { focusLost } from '../lib/focus';
import { invoke } from '../lib/ipc';
import type { CreatedCard, PrefillPayload } from '../lib/types';
import { PaletteChips } from './chips.svelte';
import { CaptureForm, type FormOptions } from './form.svelte';
import {
  boardDescription,
  folderLines,
  inboxDescription,
  mentions404,
  NO_INBOX_MESSAGE,
  splitPaste,
  text,
} from './logic';
import { PaletteSearch } from './search.svelte';
import { PaletteSettings } from './settings.svelte';
import { asText, PaletteStatus, type Mode } from './status.svelte';

export const [getStatus, setStatus] = createContext<PaletteStatus>();
export const [getSettings, setSettings] = createContext<PaletteSettings>();
export const [getSearch, setSearch] = createContext<PaletteSearch>();
export const [getForm, setForm] = createContext<CaptureForm>();
export const [getChips, setChips] = createContext<PaletteChips>();

export class Palette {
  readonly status = new PaletteStatus();
  readonly settings = new PaletteSettings();
  readonly chips = new PaletteChips(this.status, () => this.#refocusLater());
  readonly search = new PaletteSearch(this.status, this.settings, () => void this.quickCapture());
  readonly form = new CaptureForm(this.status, this.settings, () => this.#focusLater(false));

  // Focuses the input of `mode`, with its text selected or not.
  readonly #focusField: (mode: Mode, select: boolean) => void;

  constructor(focusField: (mode: Mode, select: boolean) => void) {
    this.#focusField = focusField;
  }

  // Hands each part to the page's components; called while the page is being set up.
  provide(): void {
    setStatus(this.status);
    setSettings(this.settings);
    setSearch(this.search);
    setForm(this.form);
    setChips(this.chips);
  }

  // A picker or the actions menu holds the keys while open.
  get popupOpen(): boolean {
    return this.search.menuOpen || this.form.pickerOpen;
  }

  dispose(): void {
    this.search.dispose();
    this.status.dispose();
  }

  #focusInput(select: boolean): void {
    this.#focusField(this.status.mode, select);
  }

  onFocusEvent(): void {
    this.status.created = null;
    this.search.pointer.reset();
    void this.settings.load();
    // The page's timers still run slowly while the window is coming up, so the deferred step
    // can come after the user typed: selecting then would let the next key replace what was
    // typed. So the field is focused with its text selected right away, and the deferred step
    // repeats that only while the text is as it was.
    const typed = () => (this.status.mode === 'search' ? this.search.query : this.form.title);
    const before = typed();
    this.#focusInput(true);
    this.#focusLater(true, () => typed() === before);
  }

  // Focuses the current mode's input after the current task, unless the mode changed or a
  // picker or menu opened meanwhile (each takes the focus itself), or `still` says no.
  #focusLater(select: boolean, still: () => boolean = () => true): void {
    const mode = this.status.mode;
    setTimeout(() => {
      if (this.status.mode !== mode || this.popupOpen || !still()) return;
      this.#focusInput(select);
    });
  }

  // After the page has caught up with a change that may have dropped the focus: a control that
  // went away or was disabled while it had the focus leaves it nowhere.
  #refocusLater(): void {
    setTimeout(() => {
      if (focusLost()) this.#focusInput(false);
    });
  }

  setMode(mode: Mode): void {
    this.status.mode = mode;
    this.#focusLater(false);
  }

  // Escape in search mode: the query, then the chips, then the window.
  escapeSearch(): void {
    if (this.search.query !== '') {
      this.search.setQuery('');
      this.status.created = null;
      this.status.error = '';
    } else if (this.chips.hasChips) {
      this.chips.clear();
    } else {
      invoke('hide_palette').catch(() => {});
    }
  }

  // Escape in capture mode: back to search.
  leaveForm(): void {
    this.setMode('search');
    this.status.error = '';
  }

  async openForm(options: FormOptions = {}): Promise<void> {
    this.setMode('capture');
    this.status.error = '';
    this.status.created = null;
    try {
      await this.form.fill(options, this.search.trimmedQuery);
    } catch (error) {
      this.status.error = asText(error);
    }
  }

  async submit(): Promise<void> {
    const { form, chips, status } = this;
    if (!form.canSubmit) return;
    status.busy = true;
    status.error = '';
    const destination = form.destination;
    try {
      let created: CreatedCard;
      if (destination === 'inbox') {
        created = await invoke('palette_capture_inbox', {
          draft: {
            title: form.title.trim(),
            description: inboxDescription(form.details, chips.folders),
            links: chips.linkDrafts(),
          },
        });
      } else {
        const board = form.board;
        const list = form.list;
        created = await invoke('palette_create_card', {
          draft: {
            title: form.title.trim(),
            description: boardDescription(form.details, chips.folders, chips.links),
            board,
            list,
          },
        });
        this.settings.rememberDestination(board, list);
      }
      status.created = created;
      this.setMode('search');
      this.search.clearQuery();
      await this.#afterCapture(created);
    } catch (error) {
      const message = asText(error);
      status.error = message;
      if (destination === 'inbox' && mentions404(message)) {
        status.error = NO_INBOX_MESSAGE;
        form.toBoardMode();
      }
    }
    status.busy = false;
    // The submit button is disabled while busy, which drops its focus.
    this.#refocusLater();
  }

  // The create row: the query straight into the inbox.
  async quickCapture(): Promise<void> {
    const { status } = this;
    const title = this.search.trimmedQuery;
    if (!title || status.busy) return;
    status.busy = true;
    status.error = '';
    try {
      const created = await invoke('palette_capture_inbox', {
        draft: { title, description: folderLines(this.chips.folders), links: this.chips.linkDrafts() },
      });
      status.created = created;
      this.search.clearQuery();
      await this.#afterCapture(created);
    } catch (error) {
      const message = asText(error);
      if (mentions404(message)) {
        await this.openForm({ title });
        status.error = NO_INBOX_MESSAGE;
        this.form.toBoardMode();
      } else {
        status.error = message;
      }
    }
    status.busy = false;
  }

  async #afterCapture(created: CreatedCard): Promise<void> {
    const failure = await this.chips.attachTo(created.id);
    this.chips.clear();
    if (failure) this.status.error = failure;
  }

  // A multi-line text pasted where one line goes.
  pasteLines(pasted: string): void {
    if (this.status.mode === 'capture') {
      this.form.pasteLines(pasted);
    } else {
      const { title, extra } = splitPaste(pasted, this.search.trimmedQuery);
      void this.openForm({ title, description: extra });
    }
  }

  prefill(payload: PrefillPayload | null): void {
    if (payload?.url) this.chips.addLink(payload.url);
    void this.openForm({
      title: text(payload?.title),
      description: text(payload?.description),
      board: text(payload?.board),
    });
  }
}
