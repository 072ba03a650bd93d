import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '../logic/timers';
import type { BackOff } from './backOff';
import { PersistentSocket, type DialFailure, type PersistentSocketEvents } from './persistentSocket';
import { FakeSocket, fakeSockets } from './testing/fakeSocket';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

/** Waits of exactly 100, 200, 400, 400, … ms. */
const STEADY: BackOff = { firstMs: 100, capMs: 400, spread: [1, 1] };

function harness(events: Partial<PersistentSocketEvents> = {}) {
  const sockets = fakeSockets((url, protocols) => new FakeSocket<string>(url, protocols));
  const log: string[] = [];
  const losses: { at: number; failure?: DialFailure }[] = [];
  const link = new PersistentSocket(
    {
      url: 'wss://school.test/x',
      protocols: () => ['p'],
      socket: sockets.factory,
      backOff: STEADY,
      watchdog: { everyMs: 1000, probeMs: 2000, deadMs: 5000, close: { code: 4000, reason: 'dead' } },
      bye: { code: 1000, reason: 'bye' },
      timers: realTimers,
      random: () => 0.5,
      now: () => Date.now(),
      wallNow: () => Date.now(),
    },
    {
      opened: () => log.push('opened'),
      message: (data) => log.push(`message ${String(data)}`),
      closed: (code) => log.push(`closed ${code}`),
      lost: (at, failure) => losses.push({ at, ...(failure ? { failure } : {}) }),
      ping: () => log.push('ping'),
      ...events,
    },
  );
  return { link, sockets, log, losses };
}

describe('the persistent socket', () => {
  it('dials again after each loss with the back-off it was given, from the start once reset', async () => {
    const h = harness();
    h.link.start();
    await settle();
    const dialsAt: number[] = [];
    const start = Date.now();
    for (let i = 0; i < 4; i++) {
      h.sockets.last().drop();
      const before = h.sockets.made.length;
      while (h.sockets.made.length === before) await vi.advanceTimersByTimeAsync(10);
      dialsAt.push(Date.now() - start);
    }
    expect(dialsAt).toEqual([100, 300, 700, 1100]);
    h.link.resetBackOff();
    h.sockets.last().drop();
    await vi.advanceTimersByTimeAsync(100);
    expect(h.sockets.made).toHaveLength(6);
    h.link.stop();
  });

  it('a failing preparation counts as a failed dial and is retried', async () => {
    let fail = true;
    const h = harness({ prepare: async () => (fail ? Promise.reject(new Error('store')) : undefined) });
    h.link.start();
    await settle();
    expect(h.sockets.made).toHaveLength(0);
    expect(h.losses.map((l) => l.failure?.step)).toEqual(['prepare']);
    fail = false;
    await vi.advanceTimersByTimeAsync(100);
    expect(h.sockets.made).toHaveLength(1);
    h.link.stop();
  });

  it('a silent connection is probed, then abandoned as lost from when probing began', async () => {
    const h = harness();
    h.link.start();
    await settle();
    const socket = h.sockets.last();
    socket.accept();
    const openedAt = Date.now();
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.log.filter((e) => e === 'ping')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(socket.closedWith).toEqual({ code: 4000, reason: 'dead' });
    expect(h.losses).toEqual([{ at: openedAt + 2000 }]);
    // The abandoned socket's late events are ignored; the closed handler did not run.
    socket.deliver('late');
    expect(h.log).not.toContain('message late');
    expect(h.log).not.toContain('closed 4000');
    h.link.stop();
  });

  it('a client that stops in its closed handler is not dialled again; stop while dialling opens nothing', async () => {
    const h = harness({ closed: () => h.link.stop() });
    h.link.start();
    await settle();
    h.sockets.last().drop(4401);
    await vi.advanceTimersByTimeAsync(1000);
    expect([h.sockets.made.length, h.losses.length]).toEqual([1, 0]);

    let release!: () => void;
    const slow = harness({ prepare: () => new Promise<void>((r) => (release = r)) });
    slow.link.start();
    slow.link.stop();
    release();
    await settle();
    expect(slow.sockets.made).toHaveLength(0);
  });
});
