/**
 * The time My Day's cards are drawn at: the server's time, taken again at each whole minute
 * (so a room that opens at 8:45 shows its button at 8:45, without a request) and whenever the
 * estimate of the server's time moves.
 */
import { createStore, type Timers, type Store } from '@norvanta/classroom-kit';
import type { ServerClock } from '../../lib/schedule/serverClock';

export const MINUTE_MS = 60_000;

/** Its snapshot is the server time (Unix milliseconds) at the last tick. */
export interface MinuteClock extends Store<number> {
  stop(): void;
}

export function createMinuteClock(clock: ServerClock, timers: Timers): MinuteClock {
  const store = createStore(clock.now());
  let timer: unknown = null;
  let stopped = false;

  const publish = (): void => store.set(clock.now());

  const schedule = (): void => {
    if (timer !== null) timers.clearTimeout(timer);
    const intoMinute = ((clock.now() % MINUTE_MS) + MINUTE_MS) % MINUTE_MS;
    timer = timers.setTimeout(() => {
      timer = null;
      if (stopped) return;
      publish();
      schedule();
    }, MINUTE_MS - intoMinute);
  };

  const unsubscribe = clock.subscribe(() => {
    if (stopped) return;
    publish();
    schedule();
  });
  schedule();

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      unsubscribe();
    },
  };
}
