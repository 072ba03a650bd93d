/**
 * A stand-in for the desktop host's command bridge in tests: commands are answered by the given
 * handlers (a handler that throws makes the command reject with that value, as the host rejects
 * with its error text), every call is recorded, and tests emit host events themselves.
 */
import type { HostBridge } from '../hostBridge';

export type CommandHandler = (args: Record<string, unknown> | undefined) => unknown;

export interface HostCall {
  readonly command: string;
  readonly args: Record<string, unknown> | undefined;
}

export interface FakeHostBridge extends HostBridge {
  readonly calls: HostCall[];
  callsOf(command: string): HostCall[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function fakeHostBridge(handlers: Record<string, CommandHandler> = {}): FakeHostBridge {
  const calls: HostCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  return {
    calls,
    callsOf: (command) => calls.filter((call) => call.command === command),
    async invoke(command, args) {
      calls.push({ command, args });
      const handler = handlers[command];
      if (handler === undefined) throw `lệnh không tồn tại: ${command}`;
      return handler(args);
    },
    listen(event, cb) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      // Wrapped so that subscribing the same callback twice gives two subscriptions.
      const entry = (payload: unknown) => cb(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(event, payload) {
      for (const cb of [...(listeners.get(event) ?? [])]) cb(payload);
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}

/** Handlers for the host's credential store, kept in `store`. */
export function secretHandlers(store: Map<string, string>): Record<string, CommandHandler> {
  const nameOf = (args: Record<string, unknown> | undefined) => String(args?.name);
  return {
    secret_get: (args) => store.get(nameOf(args)) ?? null,
    secret_set: (args) => {
      store.set(nameOf(args), String(args?.value));
      return null;
    },
    secret_delete: (args) => {
      store.delete(nameOf(args));
      return null;
    },
  };
}

/** An in-memory key-value store. */
export function memoryStore(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => {
      map.set(key, value);
    },
    removeItem: (key: string) => {
      map.delete(key);
    },
  };
}

/** Storage the browser blocks: opening it throws. */
export const blockedStore = (): never => {
  throw new DOMException('The operation is insecure.', 'SecurityError');
};
