import { describe, expect, it, vi } from 'vitest';
import { NAVIGATE_EVENT, fakeIpc, openPage, scriptText } from './page.js';

function bridgePage({ platform = 'linux', storage = {}, html, url, before } = {}) {
  const ipc = fakeIpc();
  const page = openPage({ storage, html, url, ipc });
  page.ipc = ipc;
  if (before) before(page);
  page.run(scriptText('bridge.js', { __KV_PLATFORM__: platform, __KV_VERSION__: '0.1.8' }));
  return page;
}

describe('bridge object', () => {
  it('is installed frozen, fixed in place, with its members in order', () => {
    const page = bridgePage();
    const w = page.window;
    const bridge = w.__KESTROVA_DESKTOP__;
    const property = Object.getOwnPropertyDescriptor(w, '__KESTROVA_DESKTOP__');
    expect(property.writable).toBe(false);
    expect(property.configurable).toBe(false);
    expect(Object.isFrozen(bridge)).toBe(true);
    expect(Object.keys(bridge)).toEqual([
      'version',
      'platform',
      'invoke',
      'info',
      'setAuthToken',
      'openCapture',
      'downloads',
    ]);
    expect(bridge.version).toBe('0.1.8');
    expect(bridge.platform).toBe('linux');
    expect(bridge.downloads).toBe(true);

    w.eval('window.__KESTROVA_DESKTOP__ = {}; window.__KESTROVA_DESKTOP__.platform = "x";');
    expect(w.__KESTROVA_DESKTOP__).toBe(bridge);
    expect(bridge.platform).toBe('linux');
  });

  it('installs once per document', () => {
    const page = bridgePage();
    page.run(scriptText('bridge.js', { __KV_PLATFORM__: 'linux' }));
    expect(page.ipc.listenerCount(NAVIGATE_EVENT)).toBe(1);
  });

  it.each([
    // call, command, arguments sent
    ['info()', 'desktop_info', {}],
    ['openCapture()', 'open_capture', {}],
    ['setAuthToken("a.b.c")', 'set_auth_token', { token: 'a.b.c' }],
    ['setAuthToken("")', 'set_auth_token', { token: '' }],
    ['setAuthToken()', 'set_auth_token', { token: '' }],
    ['setAuthToken(null)', 'set_auth_token', { token: '' }],
    ['invoke("report_history", { language: "de" })', 'report_history', { language: 'de' }],
  ])('%s invokes %s', async (call, command, args) => {
    const page = bridgePage();
    page.ipc.calls.length = 0;
    await page.window.eval(`window.__KESTROVA_DESKTOP__.${call}`);
    expect(page.ipc.calls[0]).toEqual({ command, args });
  });

  it('passes a rejection of a direct call on to the page', async () => {
    const page = bridgePage();
    page.ipc.outcome.desktop_info = 'reject';
    await expect(page.window.__KESTROVA_DESKTOP__.info()).rejects.toThrow('refused');
  });
});

describe('session mirror', () => {
  it.each([
    // stored "pocketbase_auth", token pushed (null: none)
    [undefined, null],
    ['not json', null],
    ['null', null],
    ['"eyJ.a.b"', null],
    ['{"record":{"id":"u1"}}', null],
    ['{"token":""}', null],
    ['{"token":42}', null],
    ['{"token":"eyJ.a.b","record":{"id":"u1"}}', 'eyJ.a.b'],
  ])('stored %j pushes %j at start', async (stored, token) => {
    const page = bridgePage({ storage: stored === undefined ? {} : { pocketbase_auth: stored } });
    await page.settle();
    await expect.poll(() => page.ipc.callsOf('set_auth_token')).toEqual(token === null ? [] : [{ token }]);
  });

  it('pushes again on focus and never clears after the page drops its session', async () => {
    const page = bridgePage({ storage: { pocketbase_auth: '{"token":"first"}' } });
    await page.settle();
    page.window.localStorage.setItem('pocketbase_auth', '{"token":"second"}');
    page.window.dispatchEvent(new page.window.Event('focus'));
    page.window.localStorage.removeItem('pocketbase_auth');
    page.window.dispatchEvent(new page.window.Event('focus'));
    await page.settle();
    await expect.poll(() => page.ipc.callsOf('set_auth_token')).toEqual([{ token: 'first' }, { token: 'second' }]);
  });

  it('pushes every 30 seconds', async () => {
    const page = bridgePage({
      storage: { pocketbase_auth: '{"token":"t"}' },
      before: (p) => {
        p.intervals = [];
        p.window.setInterval = (fn, ms) => p.intervals.push({ fn, ms });
      },
    });
    await expect.poll(() => page.intervals.map((timer) => timer.ms)).toEqual([30000]);
    page.intervals[0].fn();
    expect(page.ipc.callsOf('set_auth_token')).toEqual([{ token: 't' }, { token: 't' }]);
  });

  it('ignores a refused push', async () => {
    const ipc = fakeIpc();
    ipc.outcome.set_auth_token = 'reject';
    const page = openPage({ storage: { pocketbase_auth: '{"token":"t"}' }, ipc });
    page.run(scriptText('bridge.js', { __KV_PLATFORM__: 'linux' }));
    await page.settle();
    await expect.poll(() => ipc.callsOf('set_auth_token')).toEqual([{ token: 't' }]);
  });
});

describe('theme mirror', () => {
  const darkRoot = '<!doctype html><html class="dark"><body></body></html>';

  it('reports the start state once', async () => {
    const page = bridgePage({ storage: { 'mode-watcher-mode': 'dark' }, html: darkRoot });
    await page.settle();
    await expect.poll(() => page.ipc.callsOf('report_theme')).toEqual([{ mode: 'dark', dark: true }]);
  });

  it('reports a mode change that leaves the root alone (dark to system on a dark desktop)', async () => {
    const page = bridgePage({ storage: { 'mode-watcher-mode': 'dark' }, html: darkRoot });
    page.window.localStorage.setItem('mode-watcher-mode', 'system');
    await expect
      .poll(() => page.ipc.callsOf('report_theme'))
      .toEqual([
        { mode: 'dark', dark: true },
        { mode: 'system', dark: true },
      ]);
  });

  it('reports two changes that end where they started as nothing new', async () => {
    const page = bridgePage();
    await page.settle();
    const root = page.document.documentElement;
    root.classList.add('dark');
    root.classList.remove('dark');
    page.window.localStorage.setItem('mode-watcher-mode', 'light');
    page.window.localStorage.setItem('mode-watcher-mode', 'system');
    await page.settle();
    expect(page.ipc.callsOf('report_theme')).toEqual([{ mode: 'system', dark: false }]);
  });

  it('reports a class change on the root', async () => {
    const page = bridgePage({ storage: { 'mode-watcher-mode': 'light' } });
    await page.settle();
    page.window.localStorage.setItem('mode-watcher-mode', 'dark');
    page.document.documentElement.classList.add('dark');
    await expect
      .poll(() => page.ipc.callsOf('report_theme'))
      .toEqual([
        { mode: 'light', dark: false },
        { mode: 'dark', dark: true },
      ]);
  });

  it.each([['weird'], [''], ['DARK']])('reads an unknown stored mode %j as system', async (stored) => {
    const page = bridgePage({ storage: { 'mode-watcher-mode': stored } });
    await page.settle();
    await expect.poll(() => page.ipc.callsOf('report_theme')).toEqual([{ mode: 'system', dark: false }]);
  });

  it('reports again after a refused report', async () => {
    const ipc = fakeIpc();
    ipc.outcome.report_theme = 'reject';
    const page = openPage({ ipc });
    page.run(scriptText('bridge.js', { __KV_PLATFORM__: 'linux' }));
    await expect.poll(() => ipc.callsOf('report_theme')).toHaveLength(1);
    ipc.outcome.report_theme = 'resolve';
    page.document.documentElement.setAttribute('style', 'color: red');
    await expect
      .poll(() => ipc.callsOf('report_theme'))
      .toEqual([
        { mode: 'system', dark: false },
        { mode: 'system', dark: false },
      ]);
  });

  it('leaves other storage writes alone and still writes them', async () => {
    const page = bridgePage();
    await page.settle();
    page.window.localStorage.setItem('something', 'else');
    page.window.sessionStorage.setItem('mode-watcher-mode', 'system');
    await page.settle();
    expect(page.window.localStorage.getItem('something')).toBe('else');
    expect(page.ipc.callsOf('report_theme')).toHaveLength(1);
  });
});

describe('in-page navigation', () => {
  function routed(payload) {
    const page = bridgePage({ url: 'https://ws.example/board/b1' });
    const clicks = [];
    page.document.addEventListener('click', (event) => {
      clicks.push(event.target.getAttribute('href'));
      event.preventDefault();
    });
    page.ipc.emit(NAVIGATE_EVENT, payload);
    return { page, clicks };
  }

  it.each([
    // payload, link clicked (null: nothing happens)
    ['/board/b2?cards=c1', '/board/b2?cards=c1'],
    ['/', '/'],
    ['https://elsewhere.example/x', null],
    ['board/b2', null],
    ['', null],
    [null, null],
    [42, null],
    [{ path: '/x' }, null],
  ])('payload %j clicks %j', (payload, link) => {
    const { page, clicks } = routed(payload);
    expect(clicks).toEqual(link === null ? [] : [link]);
    expect(page.document.querySelectorAll('a')).toHaveLength(0);
    expect(page.navigations).toBe(0);
  });

  it('keeps the rest of the bridge working when the subscription is refused', async () => {
    const ipc = fakeIpc();
    ipc.outcome.listen = 'reject';
    const page = openPage({ storage: { pocketbase_auth: '{"token":"t"}' }, ipc });
    page.run(scriptText('bridge.js', { __KV_PLATFORM__: 'linux' }));
    await page.settle();
    await expect.poll(() => ipc.callsOf('set_auth_token')).toEqual([{ token: 't' }]);
  });

  it('sets the location when the page has no body yet', () => {
    const page = bridgePage({ html: '<!doctype html><html></html>' });
    page.document.body.remove();
    page.ipc.emit(NAVIGATE_EVENT, '/board/b2');
    expect(page.navigations).toBe(1);
  });
});

describe('history reports', () => {
  it('reports after push, replace, popstate and language changes', async () => {
    const page = bridgePage({ html: '<!doctype html><html lang="de"><body></body></html>' });
    // Each report reads the language when it runs, so each change waits for its own report.
    const reported = (count) => expect.poll(() => page.ipc.callsOf('report_history')).toHaveLength(count);
    await reported(1);
    const w = page.window;
    const pushed = w.history.pushState({}, '', '/board/b1');
    expect(pushed).toBeUndefined();
    expect(w.location.pathname).toBe('/board/b1');
    await reported(2);
    w.history.replaceState({}, '', '/board/b2');
    await reported(3);
    w.dispatchEvent(new w.PopStateEvent('popstate', { state: null }));
    await reported(4);
    page.document.documentElement.setAttribute('lang', 'fr');
    await reported(5);
    page.document.documentElement.removeAttribute('lang');
    await reported(6);
    await page.settle();
    expect(page.ipc.callsOf('report_history').map((args) => args.language)).toEqual(['de', 'de', 'de', 'de', 'fr', '']);
  });
});

describe('back and forward', () => {
  function keyPage(
    platform,
    html = '<!doctype html><html><body><input id="field"><textarea id="area"></textarea><div id="editor" contenteditable="true"><span id="inner">x</span></div><div id="plain">y</div></body></html>',
  ) {
    const page = bridgePage({ platform, html });
    page.steps = [];
    page.window.history.back = vi.fn(() => page.steps.push('back'));
    page.window.history.forward = vi.fn(() => page.steps.push('forward'));
    return page;
  }

  function press(page, init, focus) {
    if (focus) page.document.getElementById(focus).focus();
    const event = new page.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    (page.document.activeElement ?? page.document.body).dispatchEvent(event);
    return event.defaultPrevented;
  }

  it.each([
    // platform, key event, focused element, step (null: none)
    ['linux', { altKey: true, key: 'ArrowLeft' }, null, 'back'],
    ['linux', { altKey: true, key: 'ArrowRight' }, null, 'forward'],
    ['linux', { altKey: true, key: 'ArrowLeft' }, 'plain', 'back'],
    ['linux', { altKey: true, key: 'ArrowLeft' }, 'field', null],
    ['linux', { altKey: true, key: 'ArrowLeft' }, 'area', null],
    ['linux', { altKey: true, key: 'ArrowLeft', repeat: true }, null, null],
    ['linux', { altKey: true, shiftKey: true, key: 'ArrowLeft' }, null, null],
    ['linux', { altKey: true, ctrlKey: true, key: 'ArrowLeft' }, null, null],
    ['linux', { altKey: true, metaKey: true, key: 'ArrowLeft' }, null, null],
    ['linux', { key: 'ArrowLeft' }, null, null],
    ['linux', { altKey: true, key: 'ArrowUp' }, null, null],
    ['linux', { metaKey: true, code: 'BracketLeft', key: '[' }, null, null],
    ['macos', { metaKey: true, code: 'BracketLeft', key: '[' }, null, 'back'],
    ['macos', { metaKey: true, code: 'BracketRight', key: ']' }, null, 'forward'],
    ['macos', { metaKey: true, shiftKey: true, code: 'BracketLeft', key: '{' }, null, null],
    ['macos', { altKey: true, key: 'ArrowLeft' }, null, null],
  ])('%s %j focused on %s steps %s', (platform, init, focus, step) => {
    const page = keyPage(platform);
    const prevented = press(page, init, focus);
    expect(page.steps).toEqual(step === null ? [] : [step]);
    expect(prevented).toBe(step !== null);
  });

  it('leaves editable content alone', () => {
    const page = keyPage('linux');
    const inner = page.document.getElementById('inner');
    const event = new page.window.KeyboardEvent('keydown', {
      bubbles: true,
      cancelable: true,
      altKey: true,
      key: 'ArrowLeft',
    });
    // jsdom cannot focus a span, so stand in for the browser's focus tracking.
    Object.defineProperty(page.document, 'activeElement', { get: () => inner, configurable: true });
    inner.dispatchEvent(event);
    expect(page.steps).toEqual([]);
  });

  it('leaves a key the page already handled alone', () => {
    const page = keyPage('linux');
    const event = new page.window.KeyboardEvent('keydown', {
      bubbles: true,
      cancelable: true,
      altKey: true,
      key: 'ArrowLeft',
    });
    Object.defineProperty(event, 'defaultPrevented', { get: () => true });
    page.document.body.dispatchEvent(event);
    expect(page.steps).toEqual([]);
  });

  it.each([
    [3, 'back'],
    [4, 'forward'],
    [1, null],
    [0, null],
  ])('side button %i steps %s', (button, step) => {
    const page = keyPage('linux');
    const event = new page.window.MouseEvent('auxclick', { bubbles: true, cancelable: true, button });
    page.document.body.dispatchEvent(event);
    expect(page.steps).toEqual(step === null ? [] : [step]);
    expect(event.defaultPrevented).toBe(step !== null);
  });
});
