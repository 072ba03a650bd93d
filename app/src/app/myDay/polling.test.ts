import { describe, expect, it, vi } from 'vitest';
import type { EntryState } from '../../api';
import { day, lesson } from '../../testing/lessons';
import { manualTimers } from '../../testing/manualTimers';
import { MY_DAY_LIVE_POLL_MS, MY_DAY_POLL_MS, myDayPollMs, startPoller, type PageVisibility } from './polling';

describe('myDayPollMs', () => {
  const withStates = (states: EntryState[], next?: EntryState) =>
    day(
      '2026-12-14',
      states.map((state) => lesson({ entry: { state } })),
      next ? lesson({ date: '2026-12-15', entry: { state: next } }) : null,
    );

  it.each<[string, Parameters<typeof myDayPollMs>[0], number]>([
    ['before the first answer', undefined, MY_DAY_POLL_MS],
    ['no lessons', withStates([]), MY_DAY_POLL_MS],
    ['nothing open', withStates(['ENDED', 'NOT_YET', 'NO_LESSON_TODAY']), MY_DAY_POLL_MS],
    ['a room open', withStates(['ENDED', 'OPEN', 'NOT_YET']), MY_DAY_LIVE_POLL_MS],
    ['a locked room', withStates(['ROOM_LOCKED']), MY_DAY_LIVE_POLL_MS],
    ['removed from a running session', withStates(['REMOVED']), MY_DAY_LIVE_POLL_MS],
    ['only the next lesson open', withStates(['ENDED'], 'OPEN'), MY_DAY_LIVE_POLL_MS],
  ])('%s', (_what, value, expected) => {
    expect(myDayPollMs(value)).toBe(expected);
  });
});

function fakeVisibility(initially = true) {
  let shown = initially;
  const listeners = new Set<() => void>();
  const visibility: PageVisibility = {
    visible: () => shown,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return {
    visibility,
    listeners,
    set(next: boolean) {
      shown = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

describe('startPoller', () => {
  it('reads at the interval while visible, not at all while hidden, and at once when shown again', () => {
    const timers = manualTimers();
    const page = fakeVisibility();
    const read = vi.fn();
    startPoller({ read, intervalMs: 60_000, timers, visibility: page.visibility });

    timers.advance(59_999);
    expect(read).toHaveBeenCalledTimes(0);
    timers.advance(1);
    expect(read).toHaveBeenCalledTimes(1);

    page.set(false);
    timers.advance(10 * 60_000);
    expect(read).toHaveBeenCalledTimes(1);

    page.set(true);
    expect(read).toHaveBeenCalledTimes(2);
    timers.advance(60_000);
    expect(read).toHaveBeenCalledTimes(3);
  });

  it('does not read on a visibility event that changes nothing', () => {
    const timers = manualTimers();
    const page = fakeVisibility();
    const read = vi.fn();
    startPoller({ read, intervalMs: 60_000, timers, visibility: page.visibility });
    page.set(true);
    expect(read).not.toHaveBeenCalled();
  });

  it('goes to 10 seconds while a session is open and back to 60 when it ends', () => {
    const timers = manualTimers();
    const page = fakeVisibility();
    const read = vi.fn();
    const poller = startPoller({ read, intervalMs: MY_DAY_POLL_MS, timers, visibility: page.visibility });

    timers.advance(30_000);
    poller.setInterval(MY_DAY_LIVE_POLL_MS);
    timers.advance(30_000);
    expect(read).toHaveBeenCalledTimes(3);

    poller.setInterval(MY_DAY_POLL_MS);
    timers.advance(59_000);
    expect(read).toHaveBeenCalledTimes(3);
    timers.advance(1000);
    expect(read).toHaveBeenCalledTimes(4);
  });

  it('starts hidden without reading and releases its timer and listener on stop', () => {
    const timers = manualTimers();
    const page = fakeVisibility(false);
    const read = vi.fn();
    const poller = startPoller({ read, intervalMs: 10_000, timers, visibility: page.visibility });
    expect(timers.pending()).toBe(0);
    page.set(true);
    expect(read).toHaveBeenCalledTimes(1);
    expect(timers.pending()).toBe(1);

    poller.stop();
    expect(timers.pending()).toBe(0);
    expect(page.listeners.size).toBe(0);
    timers.advance(60_000);
    expect(read).toHaveBeenCalledTimes(1);
  });
});
