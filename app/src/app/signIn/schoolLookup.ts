/**
 * Looks the typed school code up while the user types: 700 ms after the last edit, a valid
 * code without an answer yet is looked up. Every answer is tied to the exact code it was asked
 * for; an answer for a code that is no longer typed is dropped. A failed lookup is tried again
 * when the browser comes online, on the next edit and on leaving the field.
 */
import { createStore, type Timers, type Store } from '@norvanta/classroom-kit';
import type { School } from '../../api';
import { CODE_RE, isFailedLookup, lookupFor, normalizeCode, type SchoolLookup } from './schoolCode';

export const CODE_LOOKUP_DELAY_MS = 700;

export interface SchoolLookupSnapshot {
  /** The typed code, normalised. */
  readonly code: string;
  readonly lookup: SchoolLookup | null;
}

export interface SchoolLookupDeps {
  /** The school with this code, or null when none has it. */
  find(code: string): Promise<School | null>;
  /** How a failed `find` failed. */
  failureOf(error: unknown): 'network' | 'server';
  readonly timers: Timers;
  onOnline(listener: () => void): () => void;
  readonly delayMs?: number;
}

export interface SchoolLookupStore extends Store<SchoolLookupSnapshot> {
  /** The field changed. */
  edit(raw: string): void;
  /** The field lost focus. */
  leave(): void;
  /** Sets the code with a known answer (a recent school). */
  choose(school: School): void;
  /** Looks the current code up now unless it has an answer (a remembered code). */
  lookNow(): void;
  stop(): void;
}

export function createSchoolLookup(
  deps: SchoolLookupDeps,
  initial: SchoolLookupSnapshot = { code: '', lookup: null },
): SchoolLookupStore {
  const delayMs = deps.delayMs ?? CODE_LOOKUP_DELAY_MS;
  const inFlight = new Set<string>();
  const store = createStore<SchoolLookupSnapshot>(Object.freeze({ ...initial }));
  let timer: unknown = null;
  let stopped = false;

  const publish = (next: SchoolLookupSnapshot): void => {
    if (stopped) return;
    const now = store.getSnapshot();
    if (next.code === now.code && next.lookup === now.lookup) return;
    store.set(Object.freeze(next));
  };

  const cancelTimer = (): void => {
    if (timer !== null) deps.timers.clearTimeout(timer);
    timer = null;
  };

  const request = (code: string): void => {
    if (stopped || inFlight.has(code)) return;
    inFlight.add(code);
    const settle = (lookup: Omit<SchoolLookup, 'code' | 'retrying'>): void => {
      inFlight.delete(code);
      // An answer for a code that is no longer typed is dropped.
      if (code !== store.getSnapshot().code) return;
      publish({ code, lookup: { code, retrying: false, ...lookup } });
    };
    deps.find(code).then(
      (school) =>
        settle(school === null ? { result: 'missing', school: null } : { result: 'found', school }),
      (error: unknown) =>
        settle({ result: deps.failureOf(error) === 'network' ? 'offline' : 'server', school: null }),
    );
  };

  const lookUpIfNeeded = (): void => {
    const { code, lookup } = store.getSnapshot();
    if (CODE_RE.test(code) && lookupFor(code, lookup) === null) request(code);
  };

  /** Tries a failed lookup of the current code again, keeping its failure on show. */
  const retryFailed = (): void => {
    const mine = lookupFor(store.getSnapshot().code, store.getSnapshot().lookup);
    if (mine === null || !isFailedLookup(mine)) return;
    publish({ code: store.getSnapshot().code, lookup: { ...mine, retrying: true } });
    request(mine.code);
  };

  const offOnline = deps.onOnline(retryFailed);

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    edit(raw) {
      if (stopped) return;
      const code = normalizeCode(raw);
      publish({ code, lookup: isFailedLookup(store.getSnapshot().lookup) ? null : store.getSnapshot().lookup });
      cancelTimer();
      timer = deps.timers.setTimeout(() => {
        timer = null;
        lookUpIfNeeded();
      }, delayMs);
    },
    leave: retryFailed,
    choose(school) {
      cancelTimer();
      const code = normalizeCode(school.code);
      publish({ code, lookup: { code, result: 'found', school, retrying: false } });
    },
    lookNow() {
      cancelTimer();
      lookUpIfNeeded();
    },
    stop() {
      if (stopped) return;
      cancelTimer();
      offOnline();
      stopped = true;
    },
  };
}
