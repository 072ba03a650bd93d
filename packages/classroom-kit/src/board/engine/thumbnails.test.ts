import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '../../logic/timers';
import { PrimeQueue, primeOrder, ThumbSchedule } from './thumbnails';

describe('thumbnail schedule', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function schedule() {
    const drawn: [string, number][] = [];
    const start = Date.now();
    const s = new ThumbSchedule(realTimers, (id) => drawn.push([id, Date.now() - start]), (run) => run());
    return { s, drawn };
  }

  it('draws 2 s after the last change, but never later than 4 s after the first', async () => {
    const { s, drawn } = schedule();
    s.touch('quiet');
    for (let t = 0; t < 6000; t += 500) {
      s.touch('busy');
      await vi.advanceTimersByTimeAsync(500);
    }
    await vi.advanceTimersByTimeAsync(3000);
    expect(drawn.filter(([id]) => id === 'quiet').map(([, at]) => at)).toEqual([2000]);
    // Changed every 500 ms for 6 s: drawn at 4 s, then again 2 s after the last change.
    expect(drawn.filter(([id]) => id === 'busy').map(([, at]) => at)).toEqual([4000, 7500]);
  });

  it('draws at once when asked, and nothing after stop', async () => {
    const { s, drawn } = schedule();
    s.now('new');
    await vi.advanceTimersByTimeAsync(0);
    s.touch('late');
    s.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(drawn).toEqual([['new', 0]]);
  });
});

describe('priming around the open page', () => {
  it('takes up to 4 pages each side that want it, nearest first', () => {
    const order = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'];
    expect(primeOrder(order, 'f', (id) => id !== 'g')).toEqual(['e', 'h', 'd', 'i', 'c', 'j', 'b']);
  });

  it('loads at most two at a time, in order', async () => {
    const started: string[] = [];
    const done = new Map<string, () => void>();
    const q = new PrimeQueue((id) => {
      started.push(id);
      return new Promise<void>((r) => done.set(id, r));
    });
    q.set(['a', 'b', 'c', 'd']);
    expect(started).toEqual(['a', 'b']);
    done.get('a')!();
    await Promise.resolve();
    await Promise.resolve();
    expect(started).toEqual(['a', 'b', 'c']);
    q.set(['x']); // a new list replaces what has not started
    done.get('b')!();
    done.get('c')!();
    for (let i = 0; i < 6; i++) await Promise.resolve();
    expect(started).toEqual(['a', 'b', 'c', 'x']);
  });
});
