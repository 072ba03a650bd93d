import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IndexedDBQueue, LEASE_DEAD_MS } from '../queue/indexedDbQueue';
import { flushSentNotice } from './notices';
import { plainOp, settle, strokeOp, syncHarness } from './testing/syncHarness';
import type { SyncState } from './types';

// The store's own callbacks run on real immediates; only timeouts and the clock are faked.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(5_000_000);
});
afterEach(() => {
  vi.useRealTimers();
});

const immediate = (globalThis as unknown as { setImmediate: (run: () => void) => void }).setImmediate;

async function waitFor(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) {
    await new Promise<void>((r) => immediate(r));
    await settle();
  }
  expect(check()).toBe(true);
}

describe('queued ops of other sessions', () => {
  it('a previous run of the single-instance app is flushed first, in order, from when it was written', async () => {
    const factory = new IDBFactory();
    const previous = new IndexedDBQueue('b1', { factory, tab: 'tab-old', proc: 'proc-old' });
    await previous.put(Object.assign(strokeOp('s1', 'g1'), { opId: 'first', clientSeq: 1n }));
    await previous.put(Object.assign(strokeOp('s2', 'g1'), { opId: 'second', clientSeq: 2n }));
    vi.setSystemTime(5_030_000);
    const queue = new IndexedDBQueue('b1', { factory, tab: 'tab-new', proc: 'proc-new', sole: true });
    const h = syncHarness({ queue });
    const states: SyncState[] = [];
    h.sync.attach({ onState: (state) => states.push(state) });
    h.sync.start();
    await waitFor(() => h.sockets.made.length === 1);
    const socket = h.sockets.last();
    socket.accept();
    expect(socket.hello()).toMatchObject({ pendingOps: 2, offlineMs: 30_000 });
    socket.helloOk({ headSeq: 4n });
    await waitFor(() => h.sync.getState().status === 'online');
    expect(socket.ops().map((o) => [o.opId, o.clientSeq])).toEqual([['first', 1n], ['second', 2n]]);
    expect(h.sync.getState()).toMatchObject({ flushing: 2, flushingInk: 1, flushAfterMs: Infinity });
    for (const [i, op] of socket.ops().entries()) socket.ack(op.opId, 5 + i);
    await settle();
    const before = states.findLast((s) => s.flushing > 0)!;
    expect(flushSentNotice(before, h.sync.getState())).toBe(true);
    expect(h.sync.getState().flushedInk).toBe(1);
    expect(await queue.bytes()).toBe(0);
    h.sync.stop();
    previous.release();
  });

  it('ops of a session that died just before start are picked up 21 s after the first hello', async () => {
    const factory = new IDBFactory();
    // Its lease is written once and never renewed: the tab crashed without releasing it.
    const frozen = { setTimeout: () => 0, clearTimeout: () => undefined, now: () => Date.now() };
    const dying = new IndexedDBQueue('b1', { factory, tab: 'tab-dying', timers: frozen });
    await dying.put(plainOp({ opId: 'late-1', clientSeq: 1n }));
    await dying.put(plainOp({ opId: 'late-2', clientSeq: 2n }));
    await dying.bytes();
    const queue = new IndexedDBQueue('b1', { factory, tab: 'tab-me' });
    const h = syncHarness({ queue });
    h.sync.start();
    await waitFor(() => h.sockets.made.length === 1);
    const socket = h.sockets.last();
    socket.accept();
    socket.helloOk({ headSeq: 4n });
    await waitFor(() => h.sync.getState().status === 'online');
    const mine = h.sync.send(plainOp());
    expect(socket.opIds()).toEqual([mine]);
    // Heartbeats keep the connection alive while the lease runs out.
    for (let t = 0; t < (LEASE_DEAD_MS + 1000) / 1000; t++) {
      await vi.advanceTimersByTimeAsync(1000);
      socket.heartbeat(4);
      if (t === 0) socket.ack(mine, 5);
    }
    await waitFor(() => socket.opIds().length === 3);
    expect(socket.opIds()).toEqual([mine, 'late-1', 'late-2']);
    expect(socket.ops().slice(1).map((o) => o.clientSeq)).toEqual([2n, 3n]);
    expect(h.sync.getState()).toMatchObject({ pending: 2, flushing: 2, flushAfterMs: Infinity });
    h.sync.stop();
  });
});
