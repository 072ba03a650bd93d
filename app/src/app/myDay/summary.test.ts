import { describe, expect, it } from 'vitest';
import type { RecordStatus, SessionCardSummary, SessionCardSummaryData } from '../../api';
import { deferred, type Deferred } from '../../testing/deferred';
import { manualTimers } from '../../testing/manualTimers';
import { BUILDING_POLL_MS, studentStars, summaryFetchPolicy, summaryLine, watchRecord, type SummaryRead } from './summary';

const record = (status: RecordStatus, summary: Partial<SessionCardSummary['summary']> = {}): SessionCardSummary => ({
  header: { sessionId: 's-1', status },
  summary: { totalStudents: 24, present: 20, starsTotal: 7, rosterTotal: 25, ...summary },
});

describe('summaryLine', () => {
  it.each<[string, SummaryRead, ReturnType<typeof summaryLine>]>([
    ['not read yet', { record: undefined, failed: false }, { kind: 'building' }],
    ['a failed read with nothing to show', { record: undefined, failed: true }, { kind: 'hidden' }],
    ['no record on the server yet', { record: null, failed: false }, { kind: 'building' }],
    ['still being built', { record: record('BUILDING'), failed: false }, { kind: 'building' }],
    ['built: the roster is the total', { record: record('COMPLETED'), failed: false }, { kind: 'ready', present: 20, total: 25, stars: 7 }],
    ['no roster: the students of the session', { record: record('ABNORMAL', { rosterTotal: 0 }), failed: false }, { kind: 'ready', present: 20, total: 24, stars: 7 }],
    ['a later refetch failed: the data stays', { record: record('COMPLETED', { starsTotal: 0 }), failed: true }, { kind: 'ready', present: 20, total: 25, stars: 0 }],
  ])('%s', (_what, read, expected) => {
    expect(summaryLine(read)).toEqual(expected);
  });

  it('reads a cached final record from the cache only', () => {
    expect(summaryFetchPolicy('COMPLETED')).toBe('cache-first');
    expect(summaryFetchPolicy('NOT_STARTED')).toBe('cache-first');
    expect(summaryFetchPolicy('BUILDING')).toBe('cache-and-network');
    expect(summaryFetchPolicy(undefined)).toBe('cache-and-network');
  });

  it('shows a student stars only when they took part and got some', () => {
    const mine = (participated: boolean, starsTotal: number) => ({ header: { sessionId: 's', status: 'COMPLETED' as const }, participated, starsTotal });
    expect(studentStars(mine(true, 2))).toBe(2);
    expect(studentStars(mine(true, 0))).toBeNull();
    expect(studentStars(mine(false, 3))).toBeNull();
    expect(studentStars(null)).toBeNull();
  });
});

describe('watchRecord', () => {
  function loads() {
    const calls: Deferred<SessionCardSummaryData>[] = [];
    return {
      calls,
      load: () => {
        const call = deferred<SessionCardSummaryData>();
        calls.push(call);
        return call.promise;
      },
    };
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('asks every 3 seconds while the record is being built, then stops', async () => {
    const timers = manualTimers();
    const { calls, load } = loads();
    const watch = watchRecord(load, timers);
    expect(calls).toHaveLength(1);

    calls[0]!.resolve({ sessionRecord: null });
    await settle();
    timers.advance(BUILDING_POLL_MS - 1);
    expect(calls).toHaveLength(1);
    timers.advance(1);
    expect(calls).toHaveLength(2);

    calls[1]!.resolve({ sessionRecord: record('BUILDING') });
    await settle();
    timers.advance(BUILDING_POLL_MS);
    expect(watch.getSnapshot().built).toBe(false);

    calls[2]!.resolve({ sessionRecord: record('COMPLETED') });
    await settle();
    expect(watch.getSnapshot()).toEqual({ built: true, record: record('COMPLETED') });
    expect(timers.pending()).toBe(0);
  });

  it('counts a failed read as built, without a record', async () => {
    const timers = manualTimers();
    const { calls, load } = loads();
    const watch = watchRecord(load, timers);
    calls[0]!.reject(new TypeError('Failed to fetch'));
    await settle();
    expect(watch.getSnapshot()).toEqual({ built: true, record: null });
  });

  it('releases its timer on stop and ignores a late answer', async () => {
    const timers = manualTimers();
    const { calls, load } = loads();
    const watch = watchRecord(load, timers);
    calls[0]!.resolve({ sessionRecord: record('BUILDING') });
    await settle();
    expect(timers.pending()).toBe(1);
    watch.stop();
    expect(timers.pending()).toBe(0);

    const again = watchRecord(load, timers);
    again.stop();
    calls[1]!.resolve({ sessionRecord: record('COMPLETED') });
    await settle();
    expect(again.getSnapshot().built).toBe(false);
  });
});
