// A fresh jsdom document per test, a fake of the host's page-side IPC object, and the
// scripts loaded from the sources the program embeds, filled the way the program fills them.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { JSDOM, VirtualConsole } from 'jsdom';

const scriptsDir = fileURLToPath(new URL('../../src/desktop/scripts/', import.meta.url));

// The event names the build fills in, read from the shell's one list of them.
const shellNames = readFileSync(fileURLToPath(new URL('../../host/shell_names.h', import.meta.url)), 'utf8');
export const NAVIGATE_EVENT = /NAVIGATE_EVENT = "([^"]+)";/.exec(shellNames)[1];

export function scriptText(name, slots = {}) {
  let text = readFileSync(scriptsDir + name, 'utf8')
    .split('__KV_NAVIGATE_EVENT__')
    .join(NAVIGATE_EVENT);
  for (const [slot, value] of Object.entries(slots)) text = text.split(slot).join(value);
  return text;
}

export function fakeIpc() {
  const listeners = new Map();
  const ipc = {
    calls: [],
    // Per command (and 'listen'): 'resolve' (default) or 'reject'.
    outcome: {},
    invoke(command, args) {
      ipc.calls.push({ command, args });
      return ipc.outcome[command] === 'reject' ? Promise.reject(new Error('refused')) : Promise.resolve(null);
    },
    listen(event, callback) {
      if (ipc.outcome.listen === 'reject') return Promise.reject(new Error('refused'));
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(callback);
      return Promise.resolve(listeners.get(event).length);
    },
    emit(event, payload) {
      for (const callback of listeners.get(event) ?? []) callback({ event, payload });
    },
    listenerCount(event) {
      return (listeners.get(event) ?? []).length;
    },
    callsOf(command) {
      return ipc.calls.filter((call) => call.command === command).map((call) => call.args);
    },
  };
  return ipc;
}

export function openPage({
  url = 'https://ws.example/',
  html = '<!doctype html><html><body></body></html>',
  storage = {},
  ipc,
} = {}) {
  const virtualConsole = new VirtualConsole();
  const page = { navigations: 0, errors: [] };
  virtualConsole.on('jsdomError', (error) => {
    if (String(error.message).includes('navigation')) page.navigations += 1;
    else page.errors.push(error);
  });
  const dom = new JSDOM(html, { url, runScripts: 'outside-only', virtualConsole, pretendToBeVisual: true });
  page.dom = dom;
  page.window = dom.window;
  page.document = dom.window.document;
  for (const [key, value] of Object.entries(storage)) dom.window.localStorage.setItem(key, value);
  if (ipc) dom.window.__KESTROVA_IPC__ = ipc;
  page.run = (text) => dom.window.eval(text);
  // A short wait before checking that nothing more happened; what must happen is polled for.
  page.settle = () => new Promise((resolve) => dom.window.setTimeout(resolve, 5));
  return page;
}
