// The records the shell's commands and events carry, as the pages read them.

export type ThemeMode = 'light' | 'dark' | 'system';

export interface StarredItem {
  kind: string;
  id: string;
  title: string;
  board: string;
  icon: string;
  parent: string;
  crumb: string;
}

export interface UsageEntry {
  count: number;
  last_used: number;
}

export interface ShellConfig {
  workspace_url: string | null;
  shortcut: string;
  launch_at_login: boolean;
  close_keeps_running: boolean;
  last_board: string | null;
  last_list: string | null;
  favorite_boards: string[];
  starred_items: StarredItem[];
  recent_items: StarredItem[];
  usage_counts: Record<string, UsageEntry>;
  palette_position: [number, number] | null;
  palette_size: [number, number] | null;
  theme_mode: ThemeMode;
}

export type ShellView = { route: 'workspace'; reason?: string | null } | { route: 'settings' };

export interface ShellState {
  theme_mode: ThemeMode;
  view?: ShellView | null;
  workspace_url: string | null;
}

export interface SessionUser {
  id?: string;
  name?: string;
  username?: string;
  email?: string;
}

export interface SessionInfo {
  signed_in: boolean;
  user?: SessionUser | null;
}

export interface HelperWorkspace {
  id?: string;
  workspace: string;
  running: boolean;
  [field: string]: unknown;
}

export interface HelperStatus {
  installed: boolean;
  running: boolean;
  workspaces: HelperWorkspace[];
}

export interface HelperOpenOutcome {
  opened?: true;
  download?: true;
}

export interface DesktopInfo {
  machine: string;
  platform: string;
  version: string;
}

export interface ThemePayload {
  dark?: boolean;
  mode?: unknown;
}

// ---- palette ------------------------------------------------------------------------------

export interface BoardItem {
  icon: string;
  id: string;
  name: string;
  parent: string;
}

export interface ListItem {
  id: string;
  name: string;
  category?: string;
  color?: string;
}

export interface SearchHit {
  board: string | null;
  crumb?: string;
  icon?: string;
  id: string;
  title: string;
}

export interface SearchResults {
  boards: SearchHit[];
  cards: SearchHit[];
  notes: SearchHit[];
}

export interface SearchResultRef {
  kind: string;
  id: string;
  board: string;
}

export interface CardDraft {
  title: string;
  description: string;
  board: string;
  list: string;
}

export interface InboxLink {
  url: string;
  title: string;
}

export interface InboxDraft {
  title: string;
  description: string;
  links: InboxLink[];
}

export interface CreatedCard {
  board: string;
  id: string;
  inbox?: boolean;
}

export interface AttachOutcome {
  attached: string[];
  cover: boolean;
  failed: { error: string; name: string }[];
}

export interface PathInfo {
  image: boolean;
  kind: 'dir' | 'file' | string;
  name: string;
  path: string;
  size: number;
}

export interface ImagePreview {
  data: string;
  mime: string;
}

export interface PrefillPayload {
  board?: string | null;
  description?: string | null;
  title?: string | null;
  url?: string | null;
}

export interface DropPayload {
  paths?: string[];
}
