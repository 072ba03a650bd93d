/**
 * Whether the upcoming days on My Day are unfolded, remembered on this machine ("1" open, "0"
 * closed; closed when nothing is stored).
 */
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';

export const UPCOMING_OPEN_KEY = 'norvanta.upcomingOpen';

export interface UpcomingOpenStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): boolean;
  set(open: boolean): void;
}

export function createUpcomingOpenStore(storage: StoreSource): UpcomingOpenStore {
  const listeners = new Set<() => void>();
  let open = readItem(storage, UPCOMING_OPEN_KEY) === '1';
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => open,
    set(next) {
      writeItem(storage, UPCOMING_OPEN_KEY, next ? '1' : '0');
      if (next === open) return;
      open = next;
      for (const listener of [...listeners]) listener();
    },
  };
}
