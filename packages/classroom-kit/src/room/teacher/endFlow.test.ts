import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEndFlow, END_BOARD_SAVE_MS, type EndFlowDeps } from './endFlow';

function flowWith(overrides: Partial<EndFlowDeps> = {}) {
  const calls: string[] = [];
  const deps: EndFlowDeps = {
    endSession: async () => {
      calls.push('end');
    },
    markOwnEnd: (own) => calls.push(own ? 'mine' : 'not mine'),
    ...overrides,
  };
  return { flow: createEndFlow(deps), calls };
}

describe('ending a class for everyone', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('counts down ten seconds and tells the server nothing if the teacher stays at 3 s left', async () => {
    const { flow, calls } = flowWith();
    flow.start();
    expect(flow.getSnapshot()).toEqual({ kind: 'grace', secondsLeft: 10 });
    await vi.advanceTimersByTimeAsync(7_000);
    expect(flow.getSnapshot()).toEqual({ kind: 'grace', secondsLeft: 3 });
    flow.cancel();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(flow.getSnapshot().kind).toBe('idle');
    expect(calls).toEqual([]);
  });

  it('ends on time even when the window’s timers fire late', async () => {
    const { flow, calls } = flowWith();
    flow.start();
    // A background window: the clock moves on while no timer runs.
    vi.setSystemTime(Date.now() + 10_000);
    await vi.advanceTimersByTimeAsync(250);
    expect(calls).toEqual(['mine', 'end']);
    expect(flow.getSnapshot().kind).toBe('ended');
  });

  it('saves board images once, within their cap, withholds, then ends; a failed end is retried without saving again', async () => {
    const order: string[] = [];
    let fail = true;
    const { flow, calls } = flowWith({
      saveBoardImages: async (progress) => {
        order.push('save');
        progress(1, 30);
        await new Promise(() => {}); // never finishes: the cap ends it
      },
      withhold: async () => {
        order.push('withhold');
      },
      endSession: async () => {
        order.push('end');
        if (fail) throw new Error('network');
      },
    });
    flow.start();
    flow.endNow();
    flow.endNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.getSnapshot()).toEqual({ kind: 'saving', done: 1, total: 30 });
    await vi.advanceTimersByTimeAsync(END_BOARD_SAVE_MS);
    expect(flow.getSnapshot().kind).toBe('failed');
    expect(calls).toEqual(['mine', 'not mine']);
    fail = false;
    flow.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.getSnapshot().kind).toBe('ended');
    expect(order).toEqual(['save', 'withhold', 'end', 'withhold', 'end']);
  });

  it('does not end when withholding fails', async () => {
    const { flow, calls } = flowWith({
      withhold: async () => {
        throw new Error('hide failed');
      },
    });
    flow.start();
    flow.endNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.getSnapshot().kind).toBe('failed');
    expect(calls).toEqual([]);
  });
});
