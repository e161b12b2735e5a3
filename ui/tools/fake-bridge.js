// A stand-in for the host's page bridge, for looking at the pages outside the program.
// Self-contained, so a browser can run it as an init script. `answers` maps a command to
// {value}, {error} or {pending: true}; `events` are delivered shortly after start.
export function installFakeBridge({ label, answers, events = [] }) {
  const listeners = new Map();
  const bridge = {
    label,
    calls: [],
    invoke(command, args) {
      bridge.calls.push({ command, args });
      const answer = answers[command] ?? { value: null };
      if (answer.pending) return new Promise(() => {});
      return new Promise((resolve, reject) =>
        setTimeout(() => ('error' in answer ? reject(answer.error) : resolve(answer.value)), answer.delay ?? 0),
      );
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return Promise.resolve(() => listeners.get(event).delete(callback));
    },
    emit(event, payload) {
      for (const callback of listeners.get(event) ?? []) callback({ event, payload });
    },
  };
  Object.defineProperty(window, '__KESTROVA_IPC__', { value: bridge });
  window.__kv_theme_mode = answers.__theme ?? 'system';
  for (const { event, payload, after } of events) setTimeout(() => bridge.emit(event, payload), after ?? 50);
}
