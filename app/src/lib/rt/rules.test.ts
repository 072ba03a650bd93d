import { describe, expect, it } from 'vitest';
import { offlinePollFirstMs, resyncDelayMs, safetyPollMs } from './polling';
import { parseMessage, revokedReasonOf } from './protocol';
import { RECONNECT_CAP_MS, reconnectDelayMs } from './reconnectDelay';
import { rtReadsOf } from './rtReads';

describe('reconnectDelayMs', () => {
  it.each([
    [1, 0, 0],
    [1, 0.5, 500],
    [1, 0.999, 999],
    [2, 0, 1000],
    [2, 0.999, 1999],
    [3, 0, 2000],
    [3, 0.5, 3000],
    [4, 0, 4000],
    [4, 0.999, 7996],
    [5, 0, 4000],
    [40, 0.999, 7996],
    [2000, 1, RECONNECT_CAP_MS],
    // The random value is clamped to [0, 1].
    [1, -0.3, 0],
    [1, Number.NaN, 0],
    [2, Number.POSITIVE_INFINITY, 1000],
    [3, 7, 4000],
    [1, 3, 1000],
    // An attempt below 1 counts as the first.
    [0, 0.5, 500],
  ])('attempt %d with random %d waits %d ms', (attempt, random, wait) => {
    expect(reconnectDelayMs(attempt, random)).toBeCloseTo(wait, 6);
  });
});

describe('revokedReasonOf', () => {
  it.each([
    ['SESSION_REVOKED:password_reset', 'PASSWORD_RESET'],
    ['SESSION_REVOKED:locked', 'LOCKED'],
    ['SESSION_REVOKED:user_choice', 'USER_CHOICE'],
    ['SESSION_EXPIRED', 'SESSION_EXPIRED'],
    ['SESSION_EXPIRED:idle', 'SESSION_EXPIRED'],
    ['UNAUTHENTICATED', 'UNAUTHENTICATED'],
    ['SESSION_REVOKED:', 'SESSION_REVOKED'],
    ['', 'UNAUTHENTICATED'],
    [':locked', 'UNAUTHENTICATED'],
  ])('%j → %s', (closeReason, reason) => {
    expect(revokedReasonOf(closeReason)).toBe(reason);
  });
});

describe('parseMessage', () => {
  it.each([
    ['{"type":"pong","bus_ok":true}', { type: 'pong', bus_ok: true }],
    ['{"type":""}', { type: '' }],
    ['{"type":1}', null],
    ['{"kind":"pong"}', null],
    ['[{"type":"pong"}]', null],
    ['null', null],
    ['"pong"', null],
    ['{"type":"pong"', null],
  ])('%s', (data, parsed) => {
    expect(parseMessage(data)).toEqual(parsed);
  });

  it('drops frames that are not text', () => {
    expect(parseMessage(new Uint8Array([123, 125]))).toBeNull();
    expect(parseMessage(undefined)).toBeNull();
  });
});

describe('rtReadsOf', () => {
  it.each([
    [undefined, true, true],
    [[], true, true],
    [['session'], true, false],
    [['board'], false, true],
    [['board', 'session'], true, true],
    [['board', 'stage'], false, true],
    [['stage', 'focus'], true, true],
    ['board', true, true],
  ])('%j → session %s, board %s', (parts, session, board) => {
    expect(rtReadsOf(parts)).toEqual({ session, board });
  });
});

describe('polling rules', () => {
  it.each([
    { ws: false, bus: true, spread: 0.5, ms: 0 },
    { ws: false, bus: null, spread: 0.5, ms: 0 },
    { ws: true, bus: null, spread: 0.5, ms: 10_000 },
    { ws: true, bus: false, spread: 0.5, ms: 10_000 },
    { ws: true, bus: true, spread: 0, ms: 60_000 },
    { ws: true, bus: true, spread: 0.5, ms: 67_500 },
    { ws: true, bus: true, spread: 0.99999, ms: 74_999 },
    { ws: true, bus: true, spread: Number.NaN, ms: 60_000 },
  ])('safety poll with socket $ws and bus $bus: $ms ms', ({ ws, bus, spread, ms }) => {
    expect(safetyPollMs(ws, bus, spread)).toBe(ms);
  });

  it('spreads the first offline poll over [5 s, 10 s) and the resync over [0, 2 s)', () => {
    expect([0, 0.5, 0.9999].map((r) => offlinePollFirstMs(() => r))).toEqual([
      5000, 7500, 9999.5,
    ]);
    expect([0, 0.5, 0.9999].map((r) => resyncDelayMs(() => r))).toEqual([0, 1000, 1999.8]);
  });
});
