import { tick } from 'svelte';

// A page bridge for tests: each command answers through a handler the test sets, every call
// is recorded, and the test delivers events itself.
import type { Bridge } from '../lib/ipc';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends Bridge {
  calls: { command: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
  callsOf(command: string): Record<string, unknown>[];
}

export function installBridge(label: string, handlers: Record<string, Handler> = {}): FakeBridge {
  const listeners = new Map<string, Set<(event: { payload: unknown }) => void>>();
  const bridge: FakeBridge = {
    label,
    calls: [],
    handlers,
    invoke(command, args) {
      const named = (args ?? {}) as Record<string, unknown>;
      bridge.calls.push({ command, args: named });
      const handler = bridge.handlers[command];
      try {
        return Promise.resolve(handler ? handler(named) : null);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return Promise.resolve(() => {
        listeners.get(event)!.delete(callback);
      });
    },
    emit(event, payload) {
      for (const callback of [...(listeners.get(event) ?? [])]) callback({ payload });
    },
    callsOf(command) {
      return bridge.calls.filter((call) => call.command === command).map((call) => call.args);
    },
  };
  Object.defineProperty(window, '__KESTROVA_IPC__', { value: bridge, configurable: true, writable: true });
  return bridge;
}

export function removeBridge(): void {
  delete (window as { __KESTROVA_IPC__?: unknown }).__KESTROVA_IPC__;
}

// A promise the test settles when it wants.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// Lets pending promise callbacks and Svelte's updates run.
export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await tick();
}
