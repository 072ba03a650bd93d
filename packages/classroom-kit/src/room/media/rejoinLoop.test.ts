import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startRejoinLoop, type RejoinAnswer, type RejoinOutcome } from './rejoinLoop';

type Join = { token: string };

/** Each ask hands back a promise the test settles by hand. */
function harness(online = true) {
  const asks: Array<(a: RejoinAnswer<Join> | Error) => void> = [];
  const outcomes: RejoinOutcome<Join>[] = [];
  const loop = startRejoinLoop<Join>({
    ask: () =>
      new Promise((resolve, reject) => {
        asks.push((a) => (a instanceof Error ? reject(a) : resolve(a)));
      }),
    online: () => online,
    onOutcome: (o) => outcomes.push(o),
    random: () => 0.5, // one step = 3 000 ms
  });
  return { asks, outcomes, loop };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the rejoin loop', () => {
  it.each([
    ['a token', { kind: 'token', join: { token: 't2' } }],
    ['another device in the room', { kind: 'otherDevice', deviceLabel: 'Laptop' }],
    ['a refusal', { kind: 'refused', reason: 'ENDED' }],
  ] as const)('ends with %s on the first ask when online', async (_, answer) => {
    const h = harness();
    expect(h.asks).toHaveLength(1);
    h.asks[0]!(answer);
    await flush();
    expect(h.outcomes).toEqual([answer]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.asks).toHaveLength(1);
  });

  it('retries errors one step apart, waits a step first when offline, and a nudge asks at once', async () => {
    const h = harness(false);
    expect(h.asks).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.asks).toHaveLength(1);
    h.asks[0]!(new Error('network'));
    await flush();
    await vi.advanceTimersByTimeAsync(2999);
    expect(h.asks).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.asks).toHaveLength(2);
    h.loop.nudge(); // an ask is in flight: nothing more
    expect(h.asks).toHaveLength(2);
    h.asks[1]!({ kind: 'error' });
    await flush();
    h.loop.nudge();
    expect(h.asks).toHaveLength(3);
  });

  it('moves on after an unanswered ask but still takes its late token', async () => {
    const h = harness();
    await vi.advanceTimersByTimeAsync(4000); // the ask limit
    await vi.advanceTimersByTimeAsync(3000); // one step
    expect(h.asks).toHaveLength(2);
    h.asks[0]!({ kind: 'token', join: { token: 'late' } });
    await flush();
    expect(h.outcomes).toEqual([{ kind: 'token', join: { token: 'late' } }]);
    h.asks[1]!({ kind: 'token', join: { token: 'second' } });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.outcomes).toHaveLength(1);
    expect(h.asks).toHaveLength(2);
  });

  it('stop ends it: no more asks, answers in flight are dropped', async () => {
    const h = harness();
    h.loop.stop();
    h.asks[0]!({ kind: 'token', join: { token: 't' } });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.outcomes).toEqual([]);
    expect(h.asks).toHaveLength(1);
  });
});
