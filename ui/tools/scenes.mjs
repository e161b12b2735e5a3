// The page states that tools/screens.mjs photographs.
import { PALETTE_SCENES } from './scenes-palette.mjs';

const MAIN = { width: 1360, height: 860 };

const CONFIG = {
  workspace_url: 'http://127.0.0.1:8090',
  shortcut: 'alt+space',
  launch_at_login: false,
  close_keeps_running: true,
  last_board: null,
  last_list: null,
  favorite_boards: [],
  starred_items: [],
  recent_items: [],
  usage_counts: {},
  palette_position: null,
  palette_size: null,
  theme_mode: 'system',
};

const SIGNED_IN = {
  signed_in: true,
  user: { id: 'u1', name: 'Demo User', username: 'demo', email: 'demo@kestrova.test' },
};

function shell(view, workspaceUrl, more = {}) {
  return {
    label: 'shell',
    answers: {
      shell_state: { value: { theme_mode: 'system', view, workspace_url: workspaceUrl } },
      get_shell_config: { value: { ...CONFIG, workspace_url: workspaceUrl } },
      session_info: { value: SIGNED_IN },
      helper_state: {
        value: {
          installed: true,
          running: true,
          workspaces: [{ id: 'a', workspace: 'https://acme.kestrova.app/', running: true }],
        },
      },
      autostart_state: { value: true },
      desktop_info: { value: { machine: 'desk', platform: 'linux', version: '0.1.8' } },
      ...more,
    },
  };
}

const SETTINGS = { route: 'settings' };

export const SCENES = [
  { name: 'connect', viewport: MAIN, bridge: shell({ route: 'workspace', reason: null }, null) },
  {
    name: 'connect-error',
    viewport: MAIN,
    bridge: shell({ route: 'workspace', reason: null }, null, {
      complete_onboarding: {
        error: "workspace health check failed: could not connect to http://127.0.0.1:9 (Couldn't connect to server)",
      },
    }),
    act: async (page) => {
      await page.fill('#workspace-url', 'http://127.0.0.1:9');
      await page.press('#workspace-url', 'Enter');
    },
  },
  {
    name: 'connect-reason',
    viewport: MAIN,
    bridge: shell(
      { route: 'workspace', reason: 'could not reach http://127.0.0.1:8090 (HTTP 502)' },
      'http://127.0.0.1:8090',
    ),
  },
  {
    name: 'connect-busy',
    viewport: MAIN,
    bridge: shell({ route: 'workspace', reason: null }, null, { complete_onboarding: { pending: true } }),
    act: async (page) => {
      await page.fill('#workspace-url', 'https://acme.kestrova.app');
      await page.press('#workspace-url', 'Enter');
    },
  },
  { name: 'settings-workspace', viewport: MAIN, bridge: shell(SETTINGS, 'http://127.0.0.1:8090') },
  {
    name: 'settings-signed-out',
    viewport: MAIN,
    bridge: shell(SETTINGS, 'http://127.0.0.1:8090', {
      session_info: { value: { signed_in: false } },
      change_workspace: { error: 'Sign out first, then connect this computer to another Kestrova.' },
    }),
    act: async (page) => {
      await page.fill('#workspace-url', 'https://other.kestrova.app');
      await page.click('button:has-text("Change")');
    },
  },
  {
    name: 'settings-capture',
    viewport: MAIN,
    bridge: shell(SETTINGS, 'http://127.0.0.1:8090', {
      get_shell_config: { value: { ...CONFIG, shortcut: 'ctrl+shift+k' } },
    }),
    act: async (page) => {
      await page.click('button:has-text("Quick capture")');
      await page.hover('button[aria-label="Restore default"]');
    },
    wait: 800,
  },
  {
    name: 'settings-recording',
    viewport: MAIN,
    bridge: shell(SETTINGS, 'http://127.0.0.1:8090'),
    act: async (page) => {
      await page.click('button:has-text("Quick capture")');
      await page.click('button[aria-pressed]');
      await page.keyboard.press('KeyK');
    },
  },
  {
    name: 'settings-behavior',
    viewport: MAIN,
    bridge: shell(SETTINGS, 'http://127.0.0.1:8090', {
      set_launch_at_login: { error: 'could not disable launch at login: permission denied' },
    }),
    act: async (page) => {
      await page.click('button:has-text("Behavior")');
      await page.click('#launch-at-login');
    },
  },
  {
    name: 'settings-loading',
    viewport: MAIN,
    bridge: shell(SETTINGS, null, {
      get_shell_config: { pending: true },
      session_info: { pending: true },
      helper_state: { pending: true },
    }),
  },
  ...PALETTE_SCENES,
];
