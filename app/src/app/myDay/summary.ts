/**
 * The short record of an ended session on its card, and the record a just-ended session waits
 * for in the home banner.
 */
import { createStore, type Timers, type Store } from '@norvanta/classroom-kit';
import type {
  MyCardSummary,
  RecordStatus,
  SessionCardSummary,
  SessionCardSummaryData,
} from '../../api';

/** How often the banner of a session this device just ended asks whether its record is built. */
export const BUILDING_POLL_MS = 3000;

export type SummaryLine =
  | { readonly kind: 'hidden' }
  | { readonly kind: 'building' }
  | { readonly kind: 'ready'; readonly present: number; readonly total: number; readonly stars: number };

/** The part of a record read the card looks at. */
export interface SummaryRead {
  /** Undefined until an answer arrived; null when the server has no record (yet). */
  readonly record: SessionCardSummary | null | undefined;
  readonly failed: boolean;
}

/**
 * While the record is not there yet or still being built: "Đang tổng hợp…"; then the counts;
 * a failed read with nothing to show hides the line.
 */
export function summaryLine({ record, failed }: SummaryRead): SummaryLine {
  if (record === undefined) return failed ? { kind: 'hidden' } : { kind: 'building' };
  if (record === null || record.header.status === 'BUILDING') return { kind: 'building' };
  const { summary } = record;
  return {
    kind: 'ready',
    present: summary.present,
    total: summary.rosterTotal || summary.totalStudents,
    stars: summary.starsTotal ?? 0,
  };
}

/** A record that will not change any more. */
export function isFinalRecord(status: RecordStatus | null | undefined): boolean {
  return status != null && status !== 'BUILDING';
}

/**
 * How a card reads its record, decided once when the card is built: a record already cached in
 * a final state is not asked for again.
 */
export function summaryFetchPolicy(
  cachedStatus: RecordStatus | null | undefined,
): 'cache-first' | 'cache-and-network' {
  return isFinalRecord(cachedStatus) ? 'cache-first' : 'cache-and-network';
}

/** A student's card shows their stars only when they took part and got at least one. */
export function studentStars(record: MyCardSummary | null | undefined): number | null {
  return record && record.participated && record.starsTotal >= 1 ? record.starsTotal : null;
}

export interface RecordWatchSnapshot {
  /** The record is built, or could not be read (the review page reports its own errors). */
  readonly built: boolean;
  /** The built record, when it was read. */
  readonly record: SessionCardSummary | null;
}

export interface RecordWatch extends Store<RecordWatchSnapshot> {
  stop(): void;
}

/**
 * Reads a session's record until it is no longer being built, every `BUILDING_POLL_MS`. A failed
 * read counts as built.
 */
export function watchRecord(
  load: () => Promise<SessionCardSummaryData>,
  timers: Timers,
  pollMs: number = BUILDING_POLL_MS,
): RecordWatch {
  const store = createStore<RecordWatchSnapshot>({ built: false, record: null });
  let timer: unknown = null;
  let stopped = false;

  const settle = (next: RecordWatchSnapshot): void => store.set(next);

  const read = (): void => {
    let answer: Promise<SessionCardSummaryData>;
    try {
      answer = load();
    } catch (error) {
      answer = Promise.reject(error);
    }
    answer.then(
      (data) => {
        if (stopped) return;
        const record = data.sessionRecord;
        if (record !== null && isFinalRecord(record.header.status)) {
          settle({ built: true, record });
        } else {
          timer = timers.setTimeout(() => {
            timer = null;
            if (!stopped) read();
          }, pollMs);
        }
      },
      () => {
        if (!stopped) settle({ built: true, record: null });
      },
    );
  };

  read();

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
