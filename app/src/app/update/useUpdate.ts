import { useSyncExternalStore } from 'react';
import { realTimers } from '@norvanta/classroom-kit';
import { pageStorage } from '../../lib/shell/page';
import { hostBridge } from '../../lib/shell/hostBridge';
import { updaterOf } from '../../lib/shell/updater';
import { createUpdateStore, type UpdateState, type UpdateStore } from './updateStore';

let pageStore: UpdateStore | null = null;

/** The page's one update store. */
export function pageUpdateStore(): UpdateStore {
  pageStore ??= createUpdateStore({
    updater: updaterOf(hostBridge()),
    session: pageStorage('session'),
    timers: realTimers,
  });
  return pageStore;
}

/** The update state of `store` (the page's store unless given) and its actions. */
export function useUpdate(store: UpdateStore = pageUpdateStore()): UpdateState & Omit<UpdateStore, 'subscribe' | 'getSnapshot'> {
  const state = useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
  return {
    ...state,
    check: store.check,
    install: store.install,
    later: store.later,
    applyProgress: store.applyProgress,
    startUpdateSchedule: store.startUpdateSchedule,
  };
}
