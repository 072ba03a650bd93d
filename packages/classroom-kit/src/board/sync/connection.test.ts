import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryQueue } from '../queue/memoryQueue';
import { reconnectDelay } from './backoff';
import { plainOp, settle, syncHarness } from './testing/syncHarness';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('reconnect backoff', () => {
  it.each([
    [0, 0.5, 1000],
    [1, 0.5, 2000],
    [2, 0.5, 4000],
    [3, 0.5, 5000],
    [40, 0.5, 5000],
    [0, 0, 700],
    [3, 0.999, 6497],
  ])('attempt %i with random %d waits %i ms', (attempt, random, ms) => {
    expect(reconnectDelay(attempt, () => random)).toBe(ms);
  });
});

describe('connecting', () => {
  it('says hello with the board, lastSeq and pending count, then goes online', async () => {
    const h = syncHarness();
    h.sync.start();
    expect(h.sync.getState().status).toBe('connecting');
    h.sync.send(plainOp());
    await settle();
    const socket = h.sockets.last();
    expect(socket.binaryType).toBe('arraybuffer');
    expect(socket.protocols).toEqual(['norvanta.collab.v1']);
    socket.accept();
    expect(socket.hello()).toMatchObject({ protoVersion: 1, boardId: 'b1', lastSeq: 4n, reopen: false, pendingOps: 1, offlineMs: 0, flushOnly: false });
    socket.helloOk({ headSeq: 4n, canWrite: true, currentPageId: 'p2', hidden: true, showcase: { workspaceId: '' } });
    await settle();
    expect(h.sync.getState()).toMatchObject({ status: 'online', canWrite: true, currentPageId: 'p2', hidden: true, showcase: null, stageLive: true });
    h.sync.stop();
  });

  it('a stop and start while the queue is still loading still connects, once', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const queue = new MemoryQueue();
    queue.load = async () => {
      await gate;
      return [];
    };
    const h = syncHarness({ queue });
    h.sync.start();
    h.sync.stop();
    h.sync.start();
    release();
    await settle();
    expect(h.sockets.made.length).toBe(1);
    h.sync.stop();
  });

  it('a failed subprotocol lookup counts as a failed connect and is retried', async () => {
    let calls = 0;
    const h = syncHarness({
      protocols: () => {
        calls += 1;
        if (calls === 1) throw new Error('keyring locked');
        return ['norvanta.collab.v1'];
      },
    });
    h.sync.start();
    await settle();
    expect(h.sockets.made.length).toBe(0);
    expect(h.sync.getState().status).toBe('offline');
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.sockets.made.length).toBe(1);
    h.sync.stop();
  });

  it('stop closes with 1000 "bye", cancels every timer and releases the queue session once', async () => {
    const queue = new MemoryQueue();
    const release = vi.fn();
    const renew = vi.fn();
    Object.assign(queue, { release, renew });
    const h = syncHarness({ queue });
    const socket = await h.connect();
    h.sync.stop();
    h.sync.stop();
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(release).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    expect(h.sync.getState().status).toBe('closed');
    h.sync.start();
    expect(renew).toHaveBeenCalledTimes(1);
    await settle();
    expect(h.sockets.made.length).toBe(2);
    h.sync.stop();
  });
});

describe('closes', () => {
  it.each([1002, 4401, 4403, 4404, 4410, 4411, 4412])('close %i is fatal: closed, no retry, queue kept', async (code) => {
    const queue = new MemoryQueue();
    const onClosed = vi.fn();
    const h = syncHarness({ queue, handlers: { onClosed } });
    const socket = await h.connect();
    h.sync.send(plainOp());
    await settle();
    socket.drop(code, 'gone');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.sockets.made.length).toBe(1);
    expect(h.sync.getState()).toMatchObject({ status: 'closed', closed: { code, reason: 'gone' } });
    expect(onClosed).toHaveBeenCalledWith(code, 'gone');
    expect((await queue.load()).length).toBe(1);
  });

  it.each([1006, 1008, 1013, 1001])('close %i: offline, then reconnects with backoff', async (code) => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.drop(code);
    await settle();
    expect(h.sync.getState().status).toBe('offline');
    await vi.advanceTimersByTimeAsync(999);
    expect(h.sockets.made.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sockets.made.length).toBe(2);
    h.sync.stop();
  });

  it('retryNow after 4401 does nothing; after another fatal close it restarts', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.drop(4401, 'revoked');
    await settle();
    h.sync.retryNow();
    await settle();
    expect(h.sockets.made.length).toBe(1);

    const other = syncHarness();
    const s2 = await other.connect();
    s2.drop(4404);
    await settle();
    other.sync.retryNow();
    await settle();
    expect(other.sockets.made.length).toBe(2);
    expect(other.sync.getState()).toMatchObject({ status: 'connecting', closed: null });
    other.sync.stop();
  });

  it('retryNow while waiting to reconnect dials at once and resets the backoff', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.drop();
    await vi.advanceTimersByTimeAsync(1000);
    h.sockets.last().drop();
    await settle();
    h.sync.retryNow();
    await settle();
    expect(h.sockets.made.length).toBe(3);
    h.sockets.last().drop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.sockets.made.length).toBe(4);
    h.sync.stop();
  });
});

describe('outages', () => {
  it('a reconnect that drops within 15 s keeps the first outage start for offline_ms', async () => {
    vi.setSystemTime(0);
    const h = syncHarness();
    const first = await h.connect();
    vi.setSystemTime(60_000);
    first.drop();
    await settle();
    expect(h.sync.getState().offlineSince).toBe(60_000);
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    const second = await h.connect();
    expect(second.hello()?.offlineMs).toBe(15 * 60_000);
    expect(h.sync.getState().flushAfterMs).toBe(15 * 60_000);
    await vi.advanceTimersByTimeAsync(5000);
    second.drop();
    await settle();
    expect(h.sync.getState().offlineSince).toBe(60_000);
    await vi.advanceTimersByTimeAsync(1000);
    const third = await h.connect();
    expect(third.hello()?.offlineMs).toBe(Date.now() - 60_000);
    expect(third.hello()?.reopen).toBe(true);

    // Online for longer than 15 s: a new drop starts a new outage.
    for (let t = 0; t < 20; t++) {
      await vi.advanceTimersByTimeAsync(1000);
      third.heartbeat(4);
    }
    third.drop();
    await settle();
    expect(h.sync.getState().offlineSince).toBe(Date.now());
    h.sync.stop();
  });

  it('the watchdog probes a quiet socket and abandons it after 12 s of silence', async () => {
    vi.setSystemTime(0);
    const h = syncHarness();
    const socket = await h.connect();
    await vi.advanceTimersByTimeAsync(6000);
    expect(socket.kinds()).toContain('ping');
    expect(socket.closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(8000);
    expect(socket.closedWith).toEqual({ code: 4000, reason: 'dead' });
    // Lost when the last probe window began: quiet 14 s → 10 s ago.
    expect(h.sync.getState()).toMatchObject({ status: 'offline', offlineSince: 4000 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.sockets.made.length).toBe(2);
    h.sync.stop();
  });

  it('an op without outcome for 10 s abandons a connection that still talks', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    const id = h.sync.send(plainOp());
    for (let t = 0; t < 12; t++) {
      await vi.advanceTimersByTimeAsync(1000);
      socket.heartbeat(4);
    }
    expect(socket.closedWith).toEqual({ code: 4000, reason: 'dead' });
    await vi.advanceTimersByTimeAsync(1000);
    const next = await h.connect();
    expect(next.opIds()).toEqual([id]);
    h.sync.stop();
  });

  it('events of an abandoned socket are ignored', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    await vi.advanceTimersByTimeAsync(14_000);
    socket.broadcast(5, plainOp());
    socket.drop(4401);
    await settle();
    expect(h.delivered).toEqual([]);
    expect(h.sync.getState().status).toBe('offline');
    h.sync.stop();
  });
});

describe('flush-only connections', () => {
  it('with an empty queue, closes right after the hello', async () => {
    const h = syncHarness({ flushOnly: true });
    const socket = await h.connect();
    expect(socket.hello()?.flushOnly).toBe(true);
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(h.sync.getState().status).toBe('closed');
  });

  it('sends the stored ops in order and stops once they are settled', async () => {
    const queue = new MemoryQueue();
    await queue.put(plainOp({ opId: 'q1', clientSeq: 1n }));
    await queue.put(plainOp({ opId: 'q2', clientSeq: 2n }));
    const h = syncHarness({ queue, flushOnly: true });
    const socket = await h.connect();
    expect(socket.opIds()).toEqual(['q1', 'q2']);
    expect(h.sync.getState()).toMatchObject({ status: 'online', flushing: 2, flushAfterMs: Infinity });
    socket.ack('q1', 5);
    socket.reject('q2', 13);
    await settle();
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(await queue.load()).toEqual([]);
  });

  it('close 4412 stops it and keeps the queue', async () => {
    const queue = new MemoryQueue();
    await queue.put(plainOp({ opId: 'q1', clientSeq: 1n }));
    const h = syncHarness({ queue, flushOnly: true });
    h.sync.start();
    await settle();
    h.sockets.last().accept();
    h.sockets.last().drop(4412, 'not a member');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.sync.getState()).toMatchObject({ status: 'closed', closed: { code: 4412 } });
    expect((await queue.load()).map((o) => o.opId)).toEqual(['q1']);
  });
});
