import { describe, expect, it } from 'vitest';
import { RECONNECT_WINDOW_MS, afterLeave, rejoinDelay, rejoinRetryMs } from './reconnect';

describe('rejoin pacing', () => {
  it('jitters the retry step by × [0.5, 1.5)', () => {
    expect([0, 0.5, 0.999].map((r) => rejoinRetryMs(() => r))).toEqual([1500, 3000, 4497]);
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
    ['CLIENT_INITIATED', false, 'ignore'],
    ['ROOM_DELETED', true, 'ignore'],
    [undefined, true, 'ignore'],
    ['ROOM_DELETED', false, 'ended'],
    ['DUPLICATE_IDENTITY', false, 'switchedDevice'],
    ['SIGNAL_CLOSE', false, 'rejoin'],
    [null, false, 'rejoin'],
  ] as const)('%s (leaving by me: %s) → %s', (reason, byMe, outcome) => {
    expect(afterLeave(reason, byMe)).toBe(outcome);
  });
});
