const PALETTE = { width: 660, height: 460 };

const BOARDS = [
  { icon: 'Rocket', id: 'b1', name: 'Launch plan', parent: 'Product' },
  { icon: 'Bug', id: 'b2', name: 'Bugs', parent: 'Product / Engineering' },
  { icon: 'Megaphone', id: 'b3', name: 'Campaigns', parent: '' },
  { icon: 'Coffee', id: 'b4', name: 'Personal', parent: '' },
];

const STARRED = [
  { kind: 'board', id: 'b1', title: 'Launch plan', board: 'b1', icon: 'Rocket', parent: 'Product', crumb: 'Product' },
  {
    kind: 'card',
    id: 'c1',
    title: 'Write the release notes',
    board: 'b1',
    icon: '',
    parent: '',
    crumb: 'Product / Launch plan',
  },
];
const RECENT = [
  { kind: 'note', id: 'n1', title: 'Meeting notes — Monday', board: 'b3', icon: '', parent: '', crumb: 'Campaigns' },
  {
    kind: 'card',
    id: 'c2',
    title: 'Fix the login redirect',
    board: 'b2',
    icon: '',
    parent: '',
    crumb: 'Product / Engineering / Bugs',
  },
  { kind: 'board', id: 'b4', title: 'Personal', board: 'b4', icon: 'Coffee', parent: '', crumb: '' },
];

const CONFIG = {
  workspace_url: 'http://127.0.0.1:8090',
  shortcut: 'alt+space',
  launch_at_login: false,
  close_keeps_running: true,
  last_board: 'b1',
  last_list: 'l2',
  favorite_boards: ['b2'],
  starred_items: STARRED,
  recent_items: RECENT,
  usage_counts: {},
  palette_position: null,
  palette_size: null,
  theme_mode: 'system',
};

const RESULTS = {
  boards: [{ board: null, crumb: 'Product', icon: 'Rocket', id: 'b1', title: 'Launch plan' }],
  cards: [
    { board: 'b1', crumb: 'Product / Launch plan', id: 'c1', title: 'Write the release notes' },
    { board: 'b1', crumb: 'Product / Launch plan', id: 'c3', title: 'Plan the launch party' },
  ],
  notes: [{ board: 'b3', crumb: 'Campaigns', id: 'n2', title: 'Launch checklist' }],
};

const LISTS = [
  { id: 'l1', name: 'Backlog', category: 'open', color: '' },
  { id: 'l2', name: 'In progress', category: 'in_progress', color: '#3b82f6' },
  { id: 'l3', name: 'Review', category: 'review', color: '#a855f7' },
  { id: 'l4', name: 'Done', category: 'done', color: '#22c55e' },
];

function palette(more = {}) {
  return {
    label: 'palette',
    answers: {
      get_shell_config: { value: CONFIG },
      palette_boards: { value: BOARDS },
      palette_search: { value: RESULTS },
      palette_lists: { value: LISTS },
      ...more,
    },
  };
}

// A query whose results have come, with the first result highlighted.
async function searchLaunch(page) {
  await page.fill('input', 'launch');
  await page.waitForTimeout(400);
  await page.keyboard.press('ArrowDown');
}

export const PALETTE_SCENES = [
  { name: 'palette-pinned', viewport: PALETTE, bridge: palette(), act: async (page) => page.focus('input') },
  { name: 'palette-results', viewport: PALETTE, bridge: palette(), act: searchLaunch },
  {
    name: 'palette-menu',
    viewport: PALETTE,
    bridge: palette(),
    act: async (page) => {
      await searchLaunch(page);
      await page.keyboard.press('Control+KeyK');
    },
  },
  {
    name: 'palette-capture',
    viewport: PALETTE,
    bridge: palette(),
    act: async (page) => {
      await page.fill('input', 'Call the printer about the flyers');
      await page.keyboard.press('Tab');
      await page.waitForTimeout(100);
      await page.fill('textarea', 'Ask for the matte paper and a quote for 500 copies.');
    },
  },
  {
    name: 'palette-board',
    viewport: PALETTE,
    bridge: {
      ...palette({
        palette_inspect_paths: {
          value: [
            { image: false, kind: 'file', name: 'quote.pdf', path: '/home/me/quote.pdf', size: 48213 },
            { image: false, kind: 'dir', name: 'flyers', path: '/home/me/flyers', size: 0 },
          ],
        },
      }),
      events: [
        {
          event: 'palette://prefill',
          payload: { title: 'Order flyers', description: null, board: null, url: 'HTTPS://www.example.com/print?id=7' },
          after: 100,
        },
        { event: 'host://drag-drop', payload: { paths: ['/home/me/quote.pdf', '/home/me/flyers'] }, after: 150 },
      ],
    },
    act: async (page) => {
      await page.waitForTimeout(300);
      await page.keyboard.press('Tab');
    },
  },
  {
    name: 'palette-created',
    viewport: PALETTE,
    bridge: palette({ palette_capture_inbox: { value: { board: 'inbox1', id: 'c9', inbox: true } } }),
    act: async (page) => {
      await page.fill('input', 'Renew the domain');
      await page.keyboard.press('Enter');
    },
  },
];
