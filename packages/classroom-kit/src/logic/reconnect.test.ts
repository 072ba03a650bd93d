import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RECONNECT_WINDOW_MS, afterLeave, rejoinDelay, rejoinRetryMs, settleWithin } from './reconnect';

describe('rejoin pacing', () => {
  it('jitters the retry step by × [0.5, 1.5)', () => {
    expect([0, 0.5, 0.999].map((r) => rejoinRetryMs(() => r))).toEqual([1500, 3000, 4497]);
    expect(rejoinRetryMs(() => 0.3333)).toBe(2499); // whole milliseconds, floored
  });

  const lostAt = 100_000;
  const end = lostAt + RECONNECT_WINDOW_MS;
  it.each([
    { name: 'early in the window: the jittered step', now: lostAt + 1000, first: false, r: 0.5, wait: 3000 },
    { name: 'a first attempt early in the window waits too', now: lostAt, first: true, r: 0, wait: 1500 },
    { name: 'near the end: cut to ask as the window ends', now: end - 1000, first: false, r: 0.5, wait: 1000 },
    { name: 'a first attempt already past the window asks at once', now: end + 5000, first: true, r: 0.9, wait: 0 },
    { name: 'exactly at the end, first', now: end, first: true, r: 0.5, wait: 0 },
    { name: 'later attempts past the window keep the step', now: end + 5000, first: false, r: 0.5, wait: 3000 },
  ])('$name', ({ now, first, r, wait }) => {
    expect(rejoinDelay(lostAt, now, first, () => r)).toBe(wait);
  });
});

describe('afterLeave', () => {
  it.each([
    ['client', false, 'ignore'],
    ['roomDeleted', true, 'ignore'],
    ['lost', true, 'ignore'],
    ['roomDeleted', false, 'ended'],
    ['duplicate', false, 'switched'],
    ['removed', false, 'rejoin'],
    ['lost', false, 'rejoin'],
    ['other', false, 'rejoin'],
  ] as const)('%s (leaving by me: %s) → %s', (reason, byMe, outcome) => {
    expect(afterLeave(reason, byMe)).toBe(outcome);
  });
});

describe('settleWithin', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('answers with the result in time, the fallback after the limit, and leaves the late call running', async () => {
    const fast = settleWithin(new Promise((r) => setTimeout(() => r('token'), 3999)), 4000, 'late');
    await vi.advanceTimersByTimeAsync(4000);
    await expect(fast).resolves.toBe('token');

    let late: (v: string) => void = () => {};
    const call = new Promise<string>((r) => (late = r));
    const slow = settleWithin(call, 4000, 'late');
    await vi.advanceTimersByTimeAsync(4000);
    await expect(slow).resolves.toBe('late');
    late('token');
    await expect(call).resolves.toBe('token'); // still there for whoever holds it

    const failing = settleWithin(Promise.reject(new Error('offline')), 4000, 'late');
    await expect(failing).rejects.toThrow('offline');
  });
});
