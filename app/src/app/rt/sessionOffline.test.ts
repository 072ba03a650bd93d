import { describe, expect, it } from 'vitest';
import { manualTimers } from '../../testing/manualTimers';
import { SessionOffline } from './sessionOffline';

/** A screen mounted at time 0; `random` 0.5 puts the first poll at 7.5 s and a resync 1 s after a return. */
function mounted(wsOnline: boolean, browserOnline = true) {
  const timers = manualTimers();
  const log: string[] = [];
  const offline = new SessionOffline(
    {
      timers,
      random: () => 0.5,
      onPoll: () => log.push(`poll@${timers.now()}`),
      onResync: () => log.push(`resync@${timers.now()}`),
    },
    wsOnline,
    browserOnline,
  );
  let ws = wsOnline;
  let browser = browserOnline;
  const set = (next: { ws?: boolean; browser?: boolean }) => {
    ws = next.ws ?? ws;
    browser = next.browser ?? browser;
    offline.update(ws, browser);
  };
  return { timers, log, offline, set };
}

describe('SessionOffline', () => {
  it('shows nothing during the grace, reads nothing on the first connection', () => {
    const s = mounted(false);
    s.timers.advance(4999);
    expect(s.offline.getSnapshot()).toBe(false);
    s.set({ ws: true });
    s.timers.advance(60_000);
    expect(s.offline.getSnapshot()).toBe(false);
    expect(s.log).toEqual([]);
  });

  it('is offline at once when the browser says so, even during the grace', () => {
    const s = mounted(false, false);
    expect(s.offline.getSnapshot()).toBe(true);
    s.set({ browser: true });
    expect(s.offline.getSnapshot()).toBe(false);
  });

  it('a loss and return during the wait for the read re-arms it: still one read', () => {
    const s = mounted(true);
    s.set({ ws: false });
    s.timers.advance(1000);
    s.set({ ws: true });
    s.timers.advance(500); // the read is due at 2000
    s.set({ ws: false });
    s.timers.advance(1000);
    s.set({ ws: true }); // at 2500: due at 3500
    s.timers.advance(10_000);
    expect(s.log).toEqual(['resync@3500']);
  });

  it('a socket that never came up but was polled for reads once it connects', () => {
    const s = mounted(false);
    s.timers.advance(8000);
    expect(s.offline.getSnapshot()).toBe(true);
    s.set({ ws: true });
    expect(s.offline.getSnapshot()).toBe(false);
    s.timers.advance(30_000);
    expect(s.log).toEqual(['poll@7500', 'resync@9000']);
  });

  it('stop() releases every timer', () => {
    const s = mounted(true);
    s.set({ ws: false });
    s.timers.advance(7600);
    s.set({ ws: true });
    s.offline.stop();
    expect(s.timers.pending()).toBe(0);
    s.set({ ws: false });
    expect(s.timers.pending()).toBe(0);
  });
});
