/**
 * The school server's clock as this page sees it. Countdowns and "has it started yet" decisions
 * follow the server, never the device clock alone: a device whose clock is a few minutes off
 * would otherwise open a class early or show the wrong minutes left.
 *
 * The server stamps every HTTP answer with a `Date` header (whole seconds). Each stamp gives the
 * server time at the moment the answer arrived; from then on the server time is that stamp plus
 * the time a monotonic clock measured since, so a later change of the device clock does not move
 * it. Until an answer with a readable stamp arrives (or where the header is not exposed to the
 * page), the device clock stands in.
 */
import { createStore, type Store } from '@norvanta/classroom-kit';

/** A stamp has whole seconds: the true server time lies within the second it names. */
const STAMP_MIDPOINT_MS = 500;

/**
 * A new stamp replaces the current estimate only when it disagrees by more than this; smaller
 * differences are the stamp's rounding and the answer's travel time, and following them would
 * make countdowns jitter.
 */
export const SERVER_CLOCK_TOLERANCE_MS = 2000;

/** Its snapshot changes whenever the estimate moves (for `useSyncExternalStore`). */
export interface ServerClock extends Store<number> {
  /** The server's time now (Unix milliseconds). */
  now(): number;
  /** Records a server time (Unix milliseconds) seen just now. */
  observe(serverMs: number): void;
  /** Records an HTTP `Date` header seen just now; anything unreadable is ignored. */
  observeDateHeader(value: string | null | undefined): void;
  /** Calls `listener` whenever the estimate moves. */
}

export interface ServerClockDeps {
  /** The device's wall clock (Unix milliseconds). */
  readonly wall?: () => number;
  /** A clock that only moves forward while the page lives (milliseconds). */
  readonly mono?: () => number;
}

const pageMono = (): number =>
  typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? performance.now()
    : Date.now();

export function createServerClock(deps: ServerClockDeps = {}): ServerClock {
  const wall = deps.wall ?? Date.now;
  const mono = deps.mono ?? pageMono;
  /** The snapshot is a version number, one up with every new offset. */
  const version = createStore(0);
  /** The server time at monotonic instant `at`; null until the first stamp. */
  let base: { readonly server: number; readonly at: number } | null = null;

  const now = (): number => (base === null ? wall() : base.server + (mono() - base.at));

  const observe = (serverMs: number): void => {
    if (!Number.isFinite(serverMs)) return;
    const at = mono();
    if (base !== null && Math.abs(base.server + (at - base.at) - serverMs) <= SERVER_CLOCK_TOLERANCE_MS) {
      return;
    }
    base = { server: serverMs, at };
    version.set(version.getSnapshot() + 1);
  };

  return {
    now,
    observe,
    observeDateHeader(value) {
      if (!value) return;
      const stamp = Date.parse(value);
      if (Number.isNaN(stamp)) return;
      observe(stamp + STAMP_MIDPOINT_MS);
    },
    subscribe: version.subscribe,
    getSnapshot: version.getSnapshot,
  };
}

let pageClock: ServerClock | null = null;

/** The page's server clock, fed by every GraphQL answer. */
export function pageServerClock(): ServerClock {
  pageClock ??= createServerClock();
  return pageClock;
}
