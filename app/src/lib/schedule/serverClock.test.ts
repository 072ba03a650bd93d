import { describe, expect, it, vi } from 'vitest';
import { createServerClock, SERVER_CLOCK_TOLERANCE_MS } from './serverClock';

function setUp() {
  let wall = Date.parse('2026-03-01T10:00:00Z');
  let mono = 5000;
  const clock = createServerClock({ wall: () => wall, mono: () => mono });
  return {
    clock,
    pass(ms: number) {
      wall += ms;
      mono += ms;
    },
    setWall(value: number) {
      wall = value;
    },
  };
}

describe('the server clock', () => {
  it('uses the device clock until a stamp arrives, then the server time moved on by a monotonic clock', () => {
    const { clock, pass, setWall } = setUp();
    expect(clock.now()).toBe(Date.parse('2026-03-01T10:00:00Z'));

    clock.observeDateHeader('Mon, 14 Dec 2026 02:00:00 GMT');
    // The stamp has whole seconds: the middle of that second.
    expect(clock.now()).toBe(Date.parse('2026-12-14T02:00:00.500Z'));
    pass(90_000);
    expect(clock.now()).toBe(Date.parse('2026-12-14T02:01:30.500Z'));

    // Changing the device clock does not move the server time.
    setWall(0);
    expect(clock.now()).toBe(Date.parse('2026-12-14T02:01:30.500Z'));
  });

  it('keeps its estimate through rounding and travel time, and follows a real jump', () => {
    const { clock, pass } = setUp();
    const changed = vi.fn();
    clock.subscribe(changed);
    clock.observe(1_000_000);
    pass(10_000);
    clock.observe(1_010_000 + SERVER_CLOCK_TOLERANCE_MS);
    expect(clock.now()).toBe(1_010_000);
    expect(changed).toHaveBeenCalledTimes(1);

    clock.observe(5_000_000);
    expect(clock.now()).toBe(5_000_000);
    expect(changed).toHaveBeenCalledTimes(2);
    expect(clock.getSnapshot()).toBe(2);
  });

  it('ignores stamps it cannot read', () => {
    const { clock } = setUp();
    for (const value of [null, undefined, '', 'not a date']) clock.observeDateHeader(value);
    expect(clock.getSnapshot()).toBe(0);
    expect(clock.now()).toBe(Date.parse('2026-03-01T10:00:00Z'));
  });
});
