// The links, files and folders that go with the next capture, shown as chips in both modes.
import { dataUrl, thumbnail } from '../lib/images';
import { invoke } from '../lib/ipc';
import type { PathInfo } from '../lib/types';
import { isLink, normalizeLink, type LinkChip } from './logic';
import { asText, type PaletteStatus } from './status.svelte';

export interface FileChip {
  info: PathInfo;
  thumb: string;
}

export class PaletteChips {
  links = $state<LinkChip[]>([]);
  files = $state<FileChip[]>([]);
  folders = $state<PathInfo[]>([]);

  readonly hasChips = $derived(this.links.length + this.files.length + this.folders.length > 0);

  readonly #status: PaletteStatus;
  readonly #refocusLater: () => void;

  // `refocusLater` puts the focus back once the page has caught up, when it was lost.
  constructor(status: PaletteStatus, refocusLater: () => void) {
    this.#status = status;
    this.#refocusLater = refocusLater;
  }

  linkDrafts() {
    return this.links.map((link) => ({ url: link.url, title: link.title }));
  }

  clear(): void {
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
      this.#status.showToast(asText(error));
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
      this.#status.showToast(asText(error));
    }
  }

  // Attaches the file chips to a created card; the text of what failed, or ''.
  async attachTo(cardId: string): Promise<string> {
    if (this.files.length === 0) return '';
    try {
      const outcome = await invoke('palette_attach_files', { cardId, paths: this.files.map((file) => file.info.path) });
      const failed = Array.isArray(outcome?.failed) ? outcome.failed : [];
      return failed.length ? `Could not attach ${failed.map((entry) => entry.name).join(', ')}` : '';
    } catch (error) {
      return `Could not attach the files: ${asText(error)}`;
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
}
