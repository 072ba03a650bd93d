/**
 * Paced reads: a screen re-reads its data after the realtime channel says something changed.
 * A whole class receives the same message at the same moment, so scheduled reads are spread over
 * a random delay; a burst of messages costs at most one read in flight plus one more, and the
 * last read always starts after the last request.
 */
import { cryptoRandomUnit, type RandomUnit } from './random';
import { realTimers, type Timers } from './timers';

/** Default spread of a scheduled read after a realtime message. */
export const RT_SPREAD_MS = 500;

/** How much longer than debounce + spread a debounced read may be put off. */
const MAX_WAIT_SLACK_MS = 1000;

export interface PacedRefetchOptions {
  /** Maximum random spread of `.soon()`; the delay is uniform in [0, maxMs). */
  readonly maxMs?: number;
  /** With a value > 0 every `.soon()` restarts the wait (debounce plus a new spread). */
  readonly debounceMs?: number;
  /** A debounced read starts at most this long after the first request it serves. */
  readonly maxWaitMs?: number;
  readonly timers?: Timers;
  readonly random?: RandomUnit;
}

export interface PacedRefetch {
  /** Reads now; a scheduled read is dropped (this one serves it). */
  (): void;
  /** Reads after a random spread; requests while one is scheduled merge into it. */
  soon(): void;
  /** Makes sure a read starts within a random spread of at most `ms`, without debounce. */
  within(ms: number): void;
  /** Drops the scheduled read and the pending extra read. A read in flight finishes on its own. */
  cancel(): void;
}

export function pacedRefetch(
  run: () => unknown,
  opts: PacedRefetchOptions = {},
): PacedRefetch {
  const maxMs = Math.max(0, opts.maxMs ?? RT_SPREAD_MS);
  const debounceMs = Math.max(0, opts.debounceMs ?? 0);
  const maxWaitMs = opts.maxWaitMs ?? debounceMs + maxMs + MAX_WAIT_SLACK_MS;
  const timers = opts.timers ?? realTimers;
  const random = opts.random ?? cryptoRandomUnit;

  let timer: unknown = null;
  let dueAt = 0;
  /** When the first request served by the scheduled read came in (debounce only). */
  let firstAt = 0;
  let inFlight = false;
  let again = false;

  const unschedule = (): void => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  const schedule = (at: number): void => {
    unschedule();
    dueAt = at;
    timer = timers.setTimeout(() => {
      timer = null;
      read();
    }, Math.max(0, at - timers.now()));
  };

  const settle = (): void => {
    inFlight = false;
    if (again) {
      again = false;
      start();
    }
  };

  const start = (): void => {
    inFlight = true;
    let result: unknown;
    try {
      result = run();
    } catch {
      // A failed read is the reader's business; pacing goes on.
      settle();
      return;
    }
    Promise.resolve(result).then(settle, settle);
  };

  const read = (): void => {
    if (inFlight) again = true;
    else start();
  };

  const reader = (() => {
    unschedule();
    read();
  }) as PacedRefetch;

  reader.soon = () => {
    const now = timers.now();
    if (debounceMs > 0) {
      if (timer === null) firstAt = now;
      const wanted = now + debounceMs + random() * maxMs;
      schedule(Math.min(wanted, firstAt + maxWaitMs));
    } else if (timer === null) {
      schedule(now + random() * maxMs);
    }
  };

  reader.within = (ms) => {
    const now = timers.now();
    const limit = now + Math.max(0, ms);
    // A scheduled read that already starts in time serves this request too.
    if (timer !== null && dueAt <= limit) return;
    schedule(now + random() * Math.max(0, ms));
  };

  reader.cancel = () => {
    unschedule();
    again = false;
  };

  return reader;
}
