// The one module that talks to the host's page bridge: typed command calls and event
// listeners. Components call these, never the bridge itself.
import type {
  AttachOutcome,
  BoardItem,
  CardDraft,
  CreatedCard,
  DesktopInfo,
  DropPayload,
  HelperOpenOutcome,
  HelperStatus,
  ImagePreview,
  InboxDraft,
  ListItem,
  PathInfo,
  PrefillPayload,
  SearchResultRef,
  SearchResults,
  SessionInfo,
  ShellConfig,
  ShellState,
  ShellView,
  ThemePayload,
} from './types';

type NoArgs = Record<string, never>;

// Every command a local page calls: its named arguments and its answer.
export interface Commands {
  shell_state: [NoArgs, ShellState];
  get_shell_config: [NoArgs, ShellConfig];
  update_shell_config: [{ patch: Partial<ShellConfig> }, ShellConfig];
  complete_onboarding: [{ url: string }, null];
  change_workspace: [{ url: string }, ShellConfig];
  open_signup: [NoArgs, null];
  session_info: [NoArgs, SessionInfo];
  sign_out: [NoArgs, null];
  helper_state: [NoArgs, HelperStatus];
  helper_open: [NoArgs, HelperOpenOutcome];
  autostart_state: [NoArgs, boolean];
  set_launch_at_login: [{ enabled: boolean }, ShellConfig];
  desktop_info: [NoArgs, DesktopInfo];
  apply_shortcut: [{ shortcut: string }, ShellConfig];
  pause_shortcut: [{ paused: boolean }, null];
  open_main: [NoArgs, null];
  open_capture: [NoArgs, null];
  hide_palette: [NoArgs, null];
  palette_boards: [NoArgs, BoardItem[]];
  palette_lists: [{ boardId: string }, ListItem[]];
  palette_search: [{ query: string }, SearchResults];
  palette_create_card: [{ draft: CardDraft }, CreatedCard];
  palette_capture_inbox: [{ draft: InboxDraft }, CreatedCard];
  palette_attach_files: [{ cardId: string; paths: string[] }, AttachOutcome];
  palette_inspect_paths: [{ paths: string[] }, PathInfo[]];
  palette_read_image: [{ path: string }, ImagePreview | null];
  palette_stash_file: [{ name: string; mime: string; data: string }, PathInfo];
  open_search_result: [{ result: SearchResultRef }, null];
  palette_result_url: [{ result: SearchResultRef }, string];
}

// Every event a local page listens to, with its payload.
export interface Events {
  'shell://route': ShellView | null;
  'desktop://config': ShellConfig | null;
  'desktop://session': { signed_in: boolean } | null;
  'desktop://theme': ThemePayload | null;
  'palette://focus': null;
  'palette://prefill': PrefillPayload | null;
  'host://drag-drop': DropPayload | null;
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C][0];
export type ResultOf<C extends CommandName> = Commands[C][1];

// What the host's injected script puts on the window.
export interface Bridge {
  label: string;
  invoke(command: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => Promise<void> | void>;
}

declare global {
  interface Window {
    __KESTROVA_IPC__?: Bridge;
    __kv_theme_mode?: unknown;
  }
}

const NO_BRIDGE = 'the desktop bridge is not available';

function bridge(): Bridge | null {
  return typeof window !== 'undefined' ? (window.__KESTROVA_IPC__ ?? null) : null;
}

// The label of the view this page runs in, or null outside the program.
export function viewLabel(): string | null {
  try {
    const label = bridge()?.label;
    return typeof label === 'string' ? label : null;
  } catch {
    return null;
  }
}

export function invoke<C extends CommandName>(
  command: C,
  ...args: ArgsOf<C> extends NoArgs ? [] : [ArgsOf<C>]
): Promise<ResultOf<C>> {
  const host = bridge();
  if (!host) {
    return Promise.reject(new Error(NO_BRIDGE));
  }
  return host.invoke(command, args[0] ?? {}) as Promise<ResultOf<C>>;
}

// Listens for an event addressed to any target. The returned function stops listening; it
// may be called before the host has confirmed the listener.
export function listen<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): () => void {
  const host = bridge();
  if (!host) {
    return () => {};
  }
  let stopped = false;
  let unlisten: (() => Promise<void> | void) | null = null;
  host
    .listen(event, (message) => {
      if (!stopped) handler((message?.payload ?? null) as Events[E]);
    })
    .then(
      (stop) => {
        unlisten = stop;
        if (stopped) void stop();
      },
      () => {},
    );
  return () => {
    if (stopped) return;
    stopped = true;
    if (unlisten) void unlisten();
  };
}

// How the shell pages show a rejection: its message when it has one, else the value as text.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}
