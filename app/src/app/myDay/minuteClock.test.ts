import { describe, expect, it, vi } from 'vitest';
import { createServerClock } from '../../lib/schedule/serverClock';
import { manualTimers } from '../../testing/manualTimers';
import { createMinuteClock } from './minuteClock';

describe('the minute clock', () => {
  it('ticks at each whole minute of server time and when the server time is corrected', () => {
    const timers = manualTimers();
    const start = Date.parse('2026-12-14T07:44:20+07:00');
    const server = createServerClock({ wall: () => start + timers.now(), mono: () => timers.now() });
    const minute = createMinuteClock(server, timers);
    const tick = vi.fn();
    minute.subscribe(tick);

    timers.advance(39_999);
    expect(tick).not.toHaveBeenCalled();
    timers.advance(1);
    expect(minute.getSnapshot()).toBe(Date.parse('2026-12-14T07:45:00+07:00'));
    timers.advance(60_000);
    expect(minute.getSnapshot()).toBe(Date.parse('2026-12-14T07:46:00+07:00'));
    expect(tick).toHaveBeenCalledTimes(2);

    server.observe(Date.parse('2026-12-14T09:00:30+07:00'));
    expect(minute.getSnapshot()).toBe(Date.parse('2026-12-14T09:00:30+07:00'));
    timers.advance(30_000);
    expect(minute.getSnapshot()).toBe(Date.parse('2026-12-14T09:01:00+07:00'));

    minute.stop();
    expect(timers.pending()).toBe(0);
    server.observe(0);
    expect(tick).toHaveBeenCalledTimes(4);
  });
});
