/**
 * A value that can be watched, in the shape React's `useSyncExternalStore` reads: every
 * store of the interface is one of these, so subscribing and notifying exist once.
 */

/** What a reader of a store sees. */
export interface Store<T> {
  subscribe(listener: () => void): () => void;
  getSnapshot(): T;
}

/** The owner's side: a store that can be changed. */
export interface StoreCell<T> extends Store<T> {
  /** Takes `next` and tells every listener; the same value (`Object.is`) changes nothing. */
  set(next: T): void;
  /** Tells every listener without a new value (a reading that depends on the moment). */
  notify(): void;
}

/**
 * A store holding `initial`. Listeners are called synchronously in the order they came, each one
 * even when it unsubscribes another meanwhile. With `report`, a listener that throws is reported
 * and the others still run; without, the throw reaches the code that changed the value.
 */
export function createStore<T>(initial: T, report?: (error: unknown) => void): StoreCell<T> {
  const listeners = new Set<() => void>();
  let value = initial;
  const notify = (): void => {
    for (const listener of [...listeners]) {
      if (report === undefined) {
        listener();
        continue;
      }
      try {
        listener();
      } catch (error) {
        report(error);
      }
    }
  };
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      notify();
    },
    notify,
  };
}
