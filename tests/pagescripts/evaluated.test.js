import { describe, expect, it, vi } from 'vitest';
import { openPage, scriptText } from './page.js';

const TOKEN = 'eyJhbGciOiJIUzI1NiJ9.eyJpZCI6IjEyMyJ9.c2lnbmF0dXJl';

function pageWithBody(body) {
  return openPage({ html: `<!doctype html><html><body>${body}</body></html>` });
}

describe('keepalive script', () => {
  it.each([
    // what the body holds, body, reloads
    ['a bare status line', '502 Bad Gateway', true],
    ['a heading with the status', '<h1>503 Service Unavailable</h1>', true],
    ['white space around the status', '\n   504 Gateway Time-out\n', true],
    ['only the code', '500', true],
    ['a client error', '404 Not Found', false],
    ['a longer number', '5000 tasks done', false],
    ['text before the code', 'Error 502 Bad Gateway', false],
    ['nothing', '', false],
    ['399 characters', `502 ${'x'.repeat(395)}`, true],
    ['400 characters', `502 ${'x'.repeat(396)}`, false],
    ['a long page', `502 Bad Gateway ${'x'.repeat(1000)}`, false],
  ])('reloads or not for a body with %s', (_what, body, reloads) => {
    const page = pageWithBody(body);
    page.run(scriptText('keepalive.js'));
    expect(page.navigations).toBe(reloads ? 1 : 0);
  });

  it('hands the check to the page hook and never reloads a page that defines it', () => {
    const page = pageWithBody('502 Bad Gateway');
    const hook = vi.fn();
    page.window.__kv_keepalive = hook;
    page.run(scriptText('keepalive.js'));
    expect(hook).toHaveBeenCalledTimes(1);
    expect(page.navigations).toBe(0);
  });

  it('does not reload a page whose hook is defined but not callable', () => {
    const page = pageWithBody('502 Bad Gateway');
    page.window.__kv_keepalive = 1;
    page.run(scriptText('keepalive.js'));
    expect(page.navigations).toBe(0);
  });

  it('swallows a hook that throws', () => {
    const page = pageWithBody('');
    page.window.__kv_keepalive = () => {
      throw new Error('boom');
    };
    expect(() => page.run(scriptText('keepalive.js'))).not.toThrow();
  });
});

describe('session seeding script', () => {
  const seed = (origin = 'https://ws.example') =>
    scriptText('session_seed.js', { __KV_SESSION_TOKEN__: TOKEN, __KV_WORKSPACE_ORIGIN__: JSON.stringify(origin) });

  it.each([
    // stored value, seeded
    [undefined, true],
    ['not json', true],
    ['null', true],
    ['"text"', true],
    ['{}', true],
    ['{"token":""}', true],
    ['{"token":"their-own","record":{"id":"u1"}}', false],
  ])('stored %j is seeded=%s', (stored, seeded) => {
    const storage = stored === undefined ? {} : { pocketbase_auth: stored };
    const page = openPage({ storage });
    page.run(seed());
    const now = page.window.localStorage.getItem('pocketbase_auth');
    if (seeded) {
      expect(JSON.parse(now)).toEqual({ token: TOKEN, record: null });
      expect(page.navigations).toBe(1);
    } else {
      expect(now).toBe(stored);
      expect(page.navigations).toBe(0);
    }
  });

  it.each([
    ['another host', 'https://other.example/'],
    ['another port', 'https://ws.example:8443/'],
    ['another scheme', 'http://ws.example/'],
  ])('leaves a page of %s alone', (_what, url) => {
    const page = openPage({ url });
    page.run(seed('https://ws.example'));
    expect(page.window.localStorage.getItem('pocketbase_auth')).toBeNull();
    expect(page.navigations).toBe(0);
  });

  it('reloads once per offered token: the reloaded page has a session and is left alone', () => {
    const page = openPage();
    page.run(seed());
    page.run(seed());
    expect(page.navigations).toBe(1);
  });

  it('fills the token in as it is', () => {
    expect(seed()).toContain(`'${TOKEN}'`);
    expect(seed()).not.toContain('__KV_SESSION_TOKEN__');
  });
});

describe('sign-out snippet', () => {
  it('drops the session and navigates away', () => {
    const page = openPage({
      url: 'https://ws.example/board/b1',
      storage: { pocketbase_auth: '{"token":"t"}', other: 'kept' },
    });
    page.run(scriptText('sign_out.js'));
    expect(page.window.localStorage.getItem('pocketbase_auth')).toBeNull();
    expect(page.window.localStorage.getItem('other')).toBe('kept');
    expect(page.navigations).toBe(1);
  });

  it('still navigates when the storage cannot be read', () => {
    const page = openPage();
    Object.defineProperty(page.window, 'localStorage', {
      get() {
        throw new Error('denied');
      },
    });
    page.run(scriptText('sign_out.js'));
    expect(page.navigations).toBe(1);
  });
});
