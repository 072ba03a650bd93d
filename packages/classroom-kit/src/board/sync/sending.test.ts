import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryQueue } from '../queue/memoryQueue';
import type { QueueStore } from '../queue/types';
import { ops } from '../model/opBuilders';
import { RejectReason } from '../wire';
import { QUEUE_MAX_BYTES } from './constants';
import { plainOp, settle, strokeOp, syncHarness } from './testing/syncHarness';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('sending own ops', () => {
  it('fills the envelope: id, next client_seq, base_seq (lower given one wins), sent time, stage base', async () => {
    vi.setSystemTime(1_000_000);
    const h = syncHarness({ stageBaseSeq: () => 77 });
    const socket = await h.connect();
    h.sync.send(plainOp());
    h.sync.send(plainOp({ opId: 'mine', sentMs: 5n, stageBaseSeq: 3n }), 2);
    h.sync.send(plainOp(), 9);
    expect(socket.ops().map((o) => [o.opId, o.clientSeq, o.baseSeq, o.sentMs, o.stageBaseSeq])).toEqual([
      ['op-1', 1n, 4n, 1_000_000n, 77n],
      ['mine', 2n, 2n, 5n, 3n],
      ['op-2', 3n, 4n, 1_000_000n, 77n],
    ]);
    h.sync.stop();
  });

  it('an op created during the catch-up after the hello goes out after the catch-up, after older ops', async () => {
    const h = syncHarness();
    h.sync.start();
    await settle();
    const older = h.sync.send(plainOp());
    h.log.add(5);
    const release = h.log.hold();
    const socket = h.sockets.last();
    socket.accept();
    socket.helloOk({ headSeq: 5n });
    await settle();
    const newer = h.sync.send(plainOp());
    expect(socket.opIds()).toEqual([]);
    expect(h.sync.getState().status).toBe('connecting');
    release();
    await settle();
    expect(h.seqs()).toEqual([5]);
    expect(socket.opIds()).toEqual([older, newer]);
    expect(h.sync.getState().status).toBe('online');
    h.sync.stop();
  });

  it('resends pending ops after a reconnect in client_seq order, each settled once', async () => {
    const h = syncHarness();
    const first = await h.connect();
    const [a, b, c] = [h.sync.send(plainOp()), h.sync.send(plainOp()), h.sync.send(plainOp())];
    first.ack(a, 5);
    first.drop();
    await settle();
    expect(h.sync.getState().status).toBe('offline');
    const d = h.sync.send(plainOp());
    await vi.advanceTimersByTimeAsync(1000);
    const second = await h.connect(5);
    expect(second.hello()?.pendingOps).toBe(3);
    expect(second.opIds()).toEqual([b, c, d]);
    expect(second.ops().map((o) => o.clientSeq)).toEqual([2n, 3n, 4n]);
    second.ack(b, 6);
    second.ack(c, 7);
    second.ack(d, 8);
    await settle();
    expect(h.sync.getState()).toMatchObject({ pending: 0, flushing: 0, flushFrom: null });
    h.sync.stop();
  });

  it('withdraw: true while pending (never resent), false once it has an outcome', async () => {
    const h = syncHarness();
    const first = await h.connect();
    const acked = h.sync.send(plainOp());
    const dropped = h.sync.send(plainOp());
    first.ack(acked, 5);
    await settle();
    expect(h.sync.withdraw(acked)).toBe(false);
    expect(h.sync.withdraw(dropped)).toBe(true);
    expect(h.sync.getState().pending).toBe(0);
    first.drop();
    await vi.advanceTimersByTimeAsync(1500);
    const second = await h.connect();
    expect(second.opIds()).toEqual([]);
    // Accepted before it was withdrawn: it comes back as someone else's op.
    second.broadcast(5, first.ops()[1]!);
    await settle();
    expect(h.delivered.at(-1)).toMatchObject({ seq: 5, own: false });
    h.sync.stop();
  });

  it('a rejected stroke on a closed board counts as lost at the end', async () => {
    const h = syncHarness();
    const rejects = vi.fn();
    h.sync.attach({ onReject: rejects });
    const socket = await h.connect();
    const id = h.sync.send(strokeOp('s1'));
    const outcome = h.sync.whenSettled(id);
    expect(h.sync.lostAtEnd()).toBe(true); // still pending
    socket.reject(id, RejectReason.BOARD_CLOSED, 1);
    await settle();
    await expect(outcome).resolves.toEqual({ ok: false, reason: RejectReason.BOARD_CLOSED });
    expect(rejects).toHaveBeenCalledWith(id, RejectReason.BOARD_CLOSED, 1, expect.objectContaining({ opId: id }));
    expect(h.sync.lostAtEnd()).toBe(true);
    h.sync.stop();
  });

  describe('whenSettled', () => {
    it('answers at once when asked after the outcome, accepted or refused', async () => {
      const h = syncHarness();
      const socket = await h.connect();
      const acked = h.sync.send(plainOp());
      const refused = h.sync.send(plainOp());
      socket.ack(acked, 5);
      socket.reject(refused, RejectReason.NO_PERMISSION);
      await settle();
      await expect(h.sync.whenSettled(acked)).resolves.toEqual({ ok: true, seq: 5, op: null });
      await expect(h.sync.whenSettled(refused)).resolves.toEqual({ ok: false, reason: RejectReason.NO_PERMISSION });
      h.sync.stop();
    });

    it('answers withdrawn for a withdrawn op (asked before or after) and for an id it never sent', async () => {
      const h = syncHarness();
      await h.connect();
      const id = h.sync.send(plainOp());
      const before = h.sync.whenSettled(id);
      h.sync.withdraw(id);
      await expect(before).resolves.toEqual({ ok: false, reason: 'withdrawn' });
      await expect(h.sync.whenSettled(id)).resolves.toEqual({ ok: false, reason: 'withdrawn' });
      await expect(h.sync.whenSettled('never-sent')).resolves.toEqual({ ok: false, reason: 'withdrawn' });
      h.sync.stop();
    });

    it('releases its waiters on stop; the op stays queued for the next run', async () => {
      const queue = new MemoryQueue();
      const h = syncHarness({ queue });
      await h.connect();
      const id = h.sync.send(plainOp());
      const outcome = h.sync.whenSettled(id);
      h.sync.stop();
      await expect(outcome).resolves.toEqual({ ok: false, reason: 'stopped' });
      expect((await queue.load()).map((op) => op.opId)).toEqual([id]);
    });
  });

  it('an op the wire cannot carry fails as a refusal, without throwing and without being queued', async () => {
    const h = syncHarness();
    const rejects = vi.fn();
    h.sync.attach({ onReject: rejects });
    const socket = await h.connect();
    // A point delta beyond sint32, as a page moved past the wire range would produce.
    const op = ops.setProps('p1', 'far', { points: [0, 0, 300_000_000, 0] });
    let id = '';
    expect(() => (id = h.sync.send(op))).not.toThrow();
    await expect(h.sync.whenSettled(id)).resolves.toEqual({ ok: false, reason: RejectReason.OP_TOO_LARGE });
    expect(rejects).toHaveBeenCalledWith(id, RejectReason.OP_TOO_LARGE, 1, op);
    expect(h.sync.getState().pending).toBe(0);
    expect(socket.ops()).toEqual([]);
    h.sync.stop();
  });

  it('counts strokes by group, pieces of one long stroke once', async () => {
    const h = syncHarness();
    h.sync.start();
    await settle();
    h.sync.send(strokeOp('a', 'g1'));
    h.sync.send(strokeOp('b', 'g1'));
    h.sync.send(strokeOp('c'));
    h.sync.send(plainOp());
    expect(h.sync.getState()).toMatchObject({ pending: 4, pendingInk: 2 });
    h.sync.stop();
  });

  it('ephemeral ops go out only online, count as own and are not pending', async () => {
    const h = syncHarness();
    expect(h.sync.sendEphemeral(plainOp())).toBeNull();
    const socket = await h.connect();
    const id = h.sync.sendEphemeral(plainOp());
    expect(id).not.toBeNull();
    expect(h.sync.getState().pending).toBe(0);
    socket.broadcast(5, socket.ops()[0]!);
    await settle();
    expect(h.delivered[0]?.own).toBe(true);
    h.sync.stop();
  });
});

describe('pacing', () => {
  it('keeps to 40 ops per second, never more than 50 in any second, in client_seq order', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    const times: number[] = [];
    const send = socket.send.bind(socket);
    socket.send = (data) => {
      send(data);
      if (socket.sent.at(-1)?.kind.case === 'op') times.push(Date.now());
    };
    const start = Date.now();
    const ids = Array.from({ length: 200 }, () => h.sync.send(plainOp()));
    await vi.advanceTimersByTimeAsync(6000);
    expect(socket.opIds()).toEqual(ids);
    const busiest = Math.max(...times.map((t) => times.filter((u) => u >= t && u < t + 1000).length));
    expect(busiest).toBeLessThanOrEqual(50);
    // 10 at once, then the steady rate: 190 more at 40 per second.
    expect(times.at(-1)! - start).toBeGreaterThanOrEqual(4700);
    expect(times.at(-1)! - start).toBeLessThanOrEqual(4800);
    h.sync.stop();
  });

  it('drops the outbox when the socket goes and sends the rest after the next hello', async () => {
    const h = syncHarness();
    const first = await h.connect();
    const ids = Array.from({ length: 50 }, () => h.sync.send(plainOp()));
    await vi.advanceTimersByTimeAsync(500);
    const sentBefore = first.opIds();
    expect(sentBefore).toEqual(ids.slice(0, 30));
    for (const id of sentBefore) first.ack(id, 0);
    first.drop();
    await vi.advanceTimersByTimeAsync(1200);
    expect(first.opIds()).toEqual(sentBefore);
    const second = await h.connect();
    await vi.advanceTimersByTimeAsync(1000);
    expect(second.opIds()).toEqual(ids.slice(30));
    h.sync.stop();
  });

  it('skips ops withdrawn while they waited in the outbox', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    const ids = Array.from({ length: 14 }, () => h.sync.send(plainOp()));
    h.sync.withdraw(ids[12]!);
    await vi.advanceTimersByTimeAsync(1000);
    expect(socket.opIds()).toEqual([...ids.slice(0, 12), ids[13]]);
    h.sync.stop();
  });
});

describe('the durable queue behind the sync', () => {
  it('a restored queue is flushed first; the outage counts from its oldest op', async () => {
    vi.setSystemTime(10_000_000);
    const queue = new MemoryQueue(() => Date.now());
    await queue.put(plainOp({ opId: 'old-1', clientSeq: 7n }));
    vi.setSystemTime(10_060_000);
    await queue.put(plainOp({ opId: 'old-2', clientSeq: 8n }));
    vi.setSystemTime(10_900_000);
    const h = syncHarness({ queue });
    h.sync.start();
    const early = h.sync.send(plainOp()); // before the load finished
    await settle();
    const socket = h.sockets.last();
    socket.accept();
    expect(socket.hello()).toMatchObject({ pendingOps: 3, offlineMs: 900_000 });
    socket.helloOk({ headSeq: 4n });
    await settle();
    expect(socket.opIds()).toEqual(['old-1', 'old-2', early]);
    expect(socket.ops().map((o) => o.clientSeq)).toEqual([7n, 8n, 9n]);
    expect(h.sync.getState()).toMatchObject({ flushing: 3, flushAfterMs: Infinity });
    expect((await queue.load()).map((o) => o.opId)).toEqual(['old-1', 'old-2', early]);
    h.sync.stop();
  });

  it('raises queueFull at the ceiling and clears it when ops settle', async () => {
    let bytes = 0;
    const queue: QueueStore = {
      load: () => Promise.resolve([]),
      put: () => {
        bytes += QUEUE_MAX_BYTES / 2;
        return Promise.resolve();
      },
      remove: () => {
        bytes -= QUEUE_MAX_BYTES / 2;
        return Promise.resolve();
      },
      clear: () => Promise.resolve(),
      bytes: () => Promise.resolve(bytes),
    };
    const h = syncHarness({ queue });
    const socket = await h.connect();
    const a = h.sync.send(plainOp());
    h.sync.send(plainOp());
    await settle();
    expect(h.sync.getState().queueFull).toBe(true);
    socket.ack(a, 5);
    await settle();
    expect(h.sync.getState().queueFull).toBe(false);
    h.sync.stop();
  });

  it('a broken store counts as empty and the ops still go out', async () => {
    const fail = () => Promise.reject(new Error('broken'));
    const queue: QueueStore = { load: fail, put: fail, remove: fail, clear: fail, bytes: fail };
    const h = syncHarness({ queue });
    const socket = await h.connect();
    const id = h.sync.send(plainOp());
    await settle();
    expect(socket.opIds()).toEqual([id]);
    expect(h.sync.getState().queueFull).toBe(false);
    h.sync.stop();
  });
});
