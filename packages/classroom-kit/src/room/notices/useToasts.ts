/** The room screen's notice queue as a hook: the queue, a setter that queues or replaces, and clear. */
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { Timers } from '../../logic/timers';
import { ToastQueueStore, type ToastInput, type ToastQueue } from './toastQueue';

export interface Toasts {
  readonly queue: ToastQueue;
  readonly show: (input: ToastInput) => void;
  readonly clear: () => void;
}

export function useToasts(timers?: Timers): Toasts {
  const [store] = useState(() => new ToastQueueStore(timers));
  useEffect(() => () => store.stop(), [store]);
  const queue = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return { queue, show: store.show, clear: store.clear };
}
