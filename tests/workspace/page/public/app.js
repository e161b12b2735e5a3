// The test workspace's page. It keeps to what the desktop shell expects of a workspace page:
// the session lives under "pocketbase_auth" (the SDK's default store), the theme under
// "mode-watcher-mode" with the class "dark" on the root, same-origin link clicks change the
// route without a reload, and "/auth/login" signs in.
import PocketBase from '/vendor/pocketbase.es.mjs';

const THEME_KEY = 'mode-watcher-mode';
const pb = new PocketBase(window.location.origin);
pb.autoCancellation(false);

const view = document.getElementById('view');

// h builds an element; strings become text nodes, so record values are never parsed as HTML.
function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
    else el.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child !== null && child !== undefined) el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

function show(...nodes) {
  view.replaceChildren(...nodes.flat().filter((n) => n !== null && n !== undefined));
}

// Theme -------------------------------------------------------------------------------------

function themeMode() {
  const stored = localStorage.getItem(THEME_KEY);
  return stored === 'light' || stored === 'dark' ? stored : 'system';
}

function applyTheme() {
  const mode = themeMode();
  const dark = mode === 'dark' || (mode === 'system' && matchMedia('(prefers-color-scheme: dark)').matches);
  document.documentElement.classList.toggle('dark', dark);
  document.getElementById('theme').textContent = `Theme: ${mode}`;
}

document.getElementById('theme').addEventListener('click', () => {
  const next = { light: 'dark', dark: 'system', system: 'light' }[themeMode()];
  localStorage.setItem(THEME_KEY, next);
  applyTheme();
});
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', applyTheme);
window.addEventListener('storage', (event) => {
  if (event.key === THEME_KEY) applyTheme();
});

// Routing -----------------------------------------------------------------------------------

function navigate(path, { replace = false } = {}) {
  if (replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
  render();
}

// Same-origin links change the route in place; downloads, new tabs and modified clicks are
// left to the browser.
document.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey)
    return;
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link || link.hasAttribute('download') || (link.target && link.target !== '_self')) return;
  const url = new URL(link.href, window.location.href);
  if (url.origin !== window.location.origin || url.pathname.startsWith('/api/')) return;
  event.preventDefault();
  navigate(url.pathname + url.search + url.hash);
});
window.addEventListener('popstate', render);

// Session -----------------------------------------------------------------------------------

function updateHeader() {
  const record = pb.authStore.record;
  document.getElementById('who').textContent = record ? record.name || record.email : '';
  document.getElementById('signout').hidden = !pb.authStore.token;
}

pb.authStore.onChange(updateHeader);

// The desktop keeps its own copy of the session for its palette: a sign-in or sign-out made
// here, without a reload, is handed to it at once rather than at its next periodic copy.
async function handSessionToDesktop(token) {
  const desktop = window.__KESTROVA_DESKTOP__;
  if (!desktop) return;
  try {
    await desktop.setAuthToken(token);
  } catch (e) {}
}

// Inside the desktop shell the page is the way to its settings, since a desktop may show no
// tray; in a browser there is nothing to open.
const desktopSettings = document.getElementById('desktop-settings');
desktopSettings.hidden = !window.__KESTROVA_DESKTOP__;
desktopSettings.addEventListener('click', async () => {
  try {
    await window.__KESTROVA_DESKTOP__.invoke('open_settings');
  } catch (e) {}
});

document.getElementById('signout').addEventListener('click', async () => {
  pb.authStore.clear();
  await handSessionToDesktop('');
  navigate('/auth/login');
});

// A stored session may come without its user (the desktop hands over only the token), and it
// may have expired: refresh it once on load.
async function restoreSession() {
  if (!pb.authStore.token) return;
  try {
    await pb.collection('users').authRefresh();
  } catch (e) {
    if (e && (e.status === 401 || e.status === 403 || e.status === 404)) pb.authStore.clear();
  }
}

// Pages -------------------------------------------------------------------------------------

function loginPage() {
  const error = h('p', { class: 'error' });
  const form = h(
    'form',
    { class: 'login' },
    h('h1', {}, 'Sign in to Kestrova'),
    h('label', {}, 'Email', h('input', { name: 'email', type: 'email', autocomplete: 'username', required: true })),
    h(
      'label',
      {},
      'Password',
      h('input', { name: 'password', type: 'password', autocomplete: 'current-password', required: true }),
    ),
    h('button', { type: 'submit' }, 'Sign in'),
    error,
  );
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const data = new FormData(form);
    try {
      await pb.collection('users').authWithPassword(String(data.get('email')), String(data.get('password')));
      await handSessionToDesktop(pb.authStore.token);
      navigate('/', { replace: true });
    } catch (e) {
      error.textContent = 'Those credentials did not work.';
    }
  });
  show(form);
}

function folderPath(folders, id) {
  const names = [];
  for (let i = 0; id && i < 8; i++) {
    const folder = folders.get(id);
    if (!folder) break;
    if (folder.name) names.unshift(folder.name);
    id = folder.parent;
  }
  return names.join(' / ');
}

async function homePage() {
  const [folderList, boards] = await Promise.all([
    pb.collection('folders').getFullList({ fields: 'id,name,parent' }),
    pb.collection('boards').getFullList({ sort: 'name' }),
  ]);
  const folders = new Map(folderList.map((f) => [f.id, f]));
  const inbox = boards.find((b) => b.kind === 'inbox');
  const params = new URLSearchParams(window.location.search);
  show(
    h('h1', {}, 'Boards'),
    params.get('integrations') === 'helpers' ? h('p', { class: 'crumb' }, 'Integrations: helpers') : null,
    h(
      'ul',
      { class: 'boards' },
      boards
        .filter((b) => b.kind !== 'inbox')
        .map((b) =>
          h(
            'li',
            {},
            h('a', { href: `/board/${b.id}`, 'data-icon': b.icon }, b.name),
            ' ',
            h('span', { class: 'crumb' }, folderPath(folders, b.parent)),
          ),
        ),
    ),
    inbox ? h('p', {}, h('a', { href: `/tasks?inbox=${inbox.id}` }, 'Inbox')) : null,
  );
}

function fileLinks(card) {
  const files = (card.expand && card.expand.files) || [];
  return files.map((f) =>
    h(
      'div',
      {},
      h(
        'a',
        { href: pb.files.getURL(f, f.file, { download: 1 }), download: f.name || f.file, class: 'download' },
        `⬇ ${f.name || f.file}`,
      ),
    ),
  );
}

function cardView(card, selected) {
  return h(
    'div',
    {
      class: `card${selected ? ' selected' : ''}${card.archived || card.deleted_at ? ' archived' : ''}`,
      id: `card-${card.id}`,
    },
    h('div', {}, card.title),
    card.description ? h('div', { class: 'crumb' }, card.description) : null,
    fileLinks(card),
  );
}

async function boardPage(boardId) {
  const filter = pb.filter('board = {:board}', { board: boardId });
  const [board, lists, cards, notes] = await Promise.all([
    pb.collection('boards').getOne(boardId),
    pb.collection('lists').getFullList({ filter, sort: 'index' }),
    pb.collection('cards').getFullList({ filter: `${filter} && deleted_at = ""`, sort: 'position', expand: 'files' }),
    pb.collection('notes').getFullList({ filter: `${filter} && deleted_at = ""`, sort: 'title' }),
  ]);
  const params = new URLSearchParams(window.location.search);
  const selected = params.get('cards');
  const noteId = params.get('note');
  const note = noteId ? notes.find((n) => n.id === noteId) : null;
  show(
    h('p', { class: 'crumb' }, h('a', { href: '/' }, 'Boards')),
    h('h1', {}, board.name),
    note
      ? h(
          'section',
          { class: 'note', id: `note-${note.id}` },
          h('h2', {}, note.title),
          h('div', {}, note.body.replace(/<[^>]*>/g, '')),
        )
      : null,
    h(
      'div',
      { class: 'lists' },
      lists.map((list) =>
        h(
          'section',
          { class: 'list', 'data-category': list.category },
          h('h3', {}, list.name),
          cards.filter((c) => c.list === list.id).map((c) => cardView(c, c.id === selected)),
        ),
      ),
    ),
    notes.length ? h('h2', {}, 'Notes') : null,
    h(
      'ul',
      {},
      notes.map((n) => h('li', {}, h('a', { href: `/board/${board.id}?note=${n.id}` }, n.title))),
    ),
  );
  if (selected) document.getElementById(`card-${selected}`)?.scrollIntoView();
}

async function inboxPage() {
  const params = new URLSearchParams(window.location.search);
  const inbox = await pb.collection('boards').getFirstListItem('kind = "inbox"');
  const cards = await pb.collection('cards').getFullList({
    filter: pb.filter('board = {:board} && deleted_at = ""', { board: inbox.id }),
    sort: '-position',
    expand: 'files',
  });
  const selected = params.get('inbox');
  show(
    h('h1', {}, 'Inbox'),
    cards.map((c) => cardView(c, c.id === selected)),
  );
}

// Scenario pages for the desktop's end-to-end tests: they look at the desktop bridge, call a
// command through it when the query names one (?command=…&args={json}), and report what they
// saw to the workspace's control surface.
async function scenarioPage(name) {
  const params = new URLSearchParams(window.location.search);
  const desktop = window.__KESTROVA_DESKTOP__;
  const report = { scenario: name, href: window.location.href, bridge: Boolean(desktop) };
  if (desktop) {
    report.version = desktop.version;
    report.platform = desktop.platform;
    report.downloads = desktop.downloads;
    report.frozen = Object.isFrozen(desktop);
    try {
      window.__KESTROVA_DESKTOP__ = null;
    } catch (e) {}
    report.replaceable = window.__KESTROVA_DESKTOP__ !== desktop;
    if (report.replaceable) {
      try {
        window.__KESTROVA_DESKTOP__ = desktop;
      } catch (e) {}
    }
    const command = params.get('command');
    try {
      if (command) report.result = await desktop.invoke(command, JSON.parse(params.get('args') || '{}'));
      else if (name === 'info') report.result = await desktop.info();
    } catch (e) {
      report.error = e instanceof Error ? e.message : String(e);
    }
  }
  await fetch('/__control/reports', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(report),
  });
  show(h('pre', { id: 'report' }, JSON.stringify(report, null, 2)));
}

async function render() {
  const path = window.location.pathname;
  updateHeader();
  if (path.startsWith('/scenario/')) return scenarioPage(path.slice('/scenario/'.length));
  if (path === '/auth/login') return loginPage();
  if (!pb.authStore.token) return navigate('/auth/login', { replace: true });
  try {
    const board = path.match(/^\/board\/([A-Za-z0-9_-]+)$/);
    if (board) return await boardPage(board[1]);
    if (path === '/tasks') return await inboxPage();
    return await homePage();
  } catch (e) {
    if (e && e.status === 401) {
      pb.authStore.clear();
      return navigate('/auth/login', { replace: true });
    }
    show(h('p', { class: 'error' }, `Something went wrong: ${e && e.message ? e.message : e}`));
  }
}

applyTheme();
restoreSession().then(render);
