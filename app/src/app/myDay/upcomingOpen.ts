/**
 * Whether the upcoming days on My Day are unfolded, remembered on this machine ("1" open, "0"
 * closed; closed when nothing is stored).
 */
import { createStore, type Store } from '@norvanta/classroom-kit';
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';

export const UPCOMING_OPEN_KEY = 'norvanta.upcomingOpen';

export interface UpcomingOpenStore extends Store<boolean> {
  set(open: boolean): void;
}

export function createUpcomingOpenStore(storage: StoreSource): UpcomingOpenStore {
  const store = createStore(readItem(storage, UPCOMING_OPEN_KEY) === '1');
  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    set(next) {
      writeItem(storage, UPCOMING_OPEN_KEY, next ? '1' : '0');
      store.set(next);
    },
  };
}
