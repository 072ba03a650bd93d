import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pacedRefetch, RT_SPREAD_MS } from './pacedRefetch';

interface Deferred {
  resolve(): void;
  reject(error: unknown): void;
}

/** A reader whose reads stay in flight until the test settles them. */
function harness(opts: Parameters<typeof pacedRefetch>[1] = {}) {
  const reads: { at: number; done: Deferred }[] = [];
  const reader = pacedRefetch(
    () =>
      new Promise<void>((resolve, reject) => {
        reads.push({ at: Date.now(), done: { resolve, reject } });
      }),
    { random: () => 0.5, ...opts },
  );
  const finish = async (index: number, failed = false): Promise<void> => {
    const read = reads[index];
    if (!read) throw new Error(`no read #${index}`);
    if (failed) read.done.reject(new Error('read failed'));
    else read.done.resolve();
    // Let the settle handler run.
    await vi.advanceTimersByTimeAsync(0);
  };
  return { reader, reads, finish };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('pacedRefetch: reads in flight', () => {
  it('three realtime messages within 100 ms while a read is in flight cause exactly one extra read, after the last message', async () => {
    const { reader, reads, finish } = harness();
    reader();
    expect(reads).toHaveLength(1);

    reader.soon();
    await vi.advanceTimersByTimeAsync(50);
    reader.soon();
    await vi.advanceTimersByTimeAsync(50);
    reader.soon();
    // The scheduled read comes due while the first is still in flight: it waits for it.
    await vi.advanceTimersByTimeAsync(2000);
    expect(reads).toHaveLength(1);

    await finish(0);
    expect(reads).toHaveLength(2);
    expect(reads[1]!.at).toBeGreaterThanOrEqual(100);
    await finish(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(reads).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('immediate requests during a read fold into one more read when it finishes', async () => {
    const { reader, reads, finish } = harness();
    reader();
    reader();
    reader();
    reader();
    expect(reads).toHaveLength(1);
    await finish(0);
    expect(reads).toHaveLength(2);
    await finish(1);
    expect(reads).toHaveLength(2);
  });

  it.each([
    ['rejects', true],
    ['throws', false],
  ])('a read that %s is ignored and pacing goes on', async (_, rejects) => {
    let runs = 0;
    const reader = pacedRefetch(() => {
      runs += 1;
      if (!rejects) throw new Error('boom');
      return Promise.reject(new Error('boom'));
    });
    reader();
    reader();
    await vi.advanceTimersByTimeAsync(0);
    reader();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(3);
  });

  it('after a failed read the pending extra read still starts', async () => {
    const { reader, reads, finish } = harness();
    reader();
    reader();
    await finish(0, true);
    expect(reads).toHaveLength(2);
  });
});

describe('pacedRefetch: scheduling', () => {
  it('spreads .soon() over [0, RT_SPREAD_MS) and merges calls into the scheduled read', async () => {
    const random = vi.fn(() => 0.5);
    const { reader, reads } = harness({ random });
    reader.soon();
    reader.soon();
    await vi.advanceTimersByTimeAsync(RT_SPREAD_MS * 0.5 - 1);
    reader.soon();
    expect(reads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads.map((r) => r.at)).toEqual([250]);
    expect(random).toHaveBeenCalledTimes(1);
  });

  it.each([
    [0, 0],
    [0.999, 499],
  ])('with random %s the read starts at %s ms, inside the spread', async (u, due) => {
    const { reader, reads } = harness({ random: () => u });
    reader.soon();
    if (due > 0) {
      await vi.advanceTimersByTimeAsync(due - 1);
      expect(reads).toHaveLength(0);
    }
    await vi.advanceTimersByTimeAsync(due > 0 ? 1 : 0);
    expect(reads.map((r) => r.at)).toEqual([due]);
  });

  it('an immediate read replaces the scheduled one', async () => {
    const { reader, reads, finish } = harness();
    reader.soon();
    reader();
    await finish(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(reads).toHaveLength(1);
  });

  it('debounce: each call restarts the wait, but never past maxWait after the first call', async () => {
    const { reader, reads } = harness({ debounceMs: 300, maxMs: 100, random: () => 0 });
    // Quiet after three calls: the read starts debounce after the last one.
    reader.soon();
    await vi.advanceTimersByTimeAsync(200);
    reader.soon();
    await vi.advanceTimersByTimeAsync(200);
    reader.soon();
    await vi.advanceTimersByTimeAsync(299);
    expect(reads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads.map((r) => r.at)).toEqual([700]);
  });

  it('debounce under a steady stream of calls reads at the default maxWait (debounce + spread + 1000)', async () => {
    const { reader, reads } = harness({ debounceMs: 300, maxMs: 100, random: () => 0 });
    const start = Date.now();
    for (let i = 0; i < 10; i += 1) {
      reader.soon();
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(reads.map((r) => r.at - start)).toEqual([1400]);
  });

  it('an explicit maxWaitMs caps the debounce', async () => {
    const { reader, reads } = harness({ debounceMs: 300, maxMs: 0, maxWaitMs: 500 });
    for (let i = 0; i < 5; i += 1) {
      reader.soon();
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(reads.map((r) => r.at)).toEqual([500]);
  });

  it('.within(ms) keeps a scheduled read that is due in time and pulls in one that is not', async () => {
    const early = harness({ random: () => 0.5 });
    early.reader.soon(); // due at 250
    early.reader.within(2000);
    await vi.advanceTimersByTimeAsync(250);
    expect(early.reads.map((r) => r.at)).toEqual([250]);

    vi.setSystemTime(0);
    const late = harness({ random: () => 0.5, maxMs: 4000 });
    late.reader.soon(); // due at 2000
    late.reader.within(100); // due at 50
    await vi.advanceTimersByTimeAsync(3000);
    expect(late.reads.map((r) => r.at)).toEqual([50]);
  });

  it('.within(ms) does not debounce', async () => {
    const { reader, reads } = harness({ debounceMs: 1000, random: () => 0 });
    reader.within(200);
    await vi.advanceTimersByTimeAsync(100);
    reader.within(200);
    await vi.advanceTimersByTimeAsync(0);
    expect(reads.map((r) => r.at)).toEqual([0]);
  });
});

describe('pacedRefetch: cancel', () => {
  it('drops the schedule and the pending extra read, and leaves no timer behind', async () => {
    const { reader, reads, finish } = harness({ debounceMs: 200 });
    reader();
    reader();
    reader.soon();
    expect(vi.getTimerCount()).toBe(1);
    reader.cancel();
    expect(vi.getTimerCount()).toBe(0);
    await finish(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(reads).toHaveLength(1);

    // The reader still works afterwards.
    reader.soon();
    await vi.advanceTimersByTimeAsync(5000);
    expect(reads).toHaveLength(2);
  });
});
