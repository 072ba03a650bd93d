import { create } from '@bufbuild/protobuf';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OpSchema, SubjectFamily } from '../wire';
import { GAP_WAIT_MS } from './constants';
import { plainOp, settle, syncHarness } from './testing/syncHarness';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('delivery in seq order', () => {
  // Frames are broadcast seqs, or "wait" for the gap timer to run out; lastSeq starts at 4 and the
  // server's log holds 5…8.
  it.each([
    { name: 'in order', frames: [5, 6, 7], seqs: [5, 6, 7], reads: 0 },
    { name: 'old and repeated seqs are dropped', frames: [3, 4, 5, 5, 6, 5], seqs: [5, 6], reads: 0 },
    { name: 'a gap filled by a broadcast in time', frames: [5, 7, 6], seqs: [5, 6, 7], reads: 0 },
    { name: 'a gap filled by catch-up after 500 ms', frames: [5, 7, 'wait'], seqs: [5, 6, 7, 8], reads: 1 },
    { name: 'the gap timer restarts with each early arrival', frames: [5, 8, 7, 6], seqs: [5, 6, 7, 8], reads: 0 },
    { name: 'late broadcasts after catch-up are dropped', frames: [5, 7, 'wait', 6, 7, 8], seqs: [5, 6, 7, 8], reads: 1 },
  ] as const)('$name', async ({ frames, seqs, reads }) => {
    const h = syncHarness();
    for (const seq of [5, 6, 7, 8]) h.log.add(seq);
    const socket = await h.connect();
    for (const f of frames) {
      if (f === 'wait') await vi.advanceTimersByTimeAsync(GAP_WAIT_MS);
      else socket.broadcast(f, plainOp({ opId: `srv-${f}` }));
      await settle();
    }
    expect(h.seqs()).toEqual(seqs);
    expect(h.log.reads.length).toBe(reads);
    expect(h.sync.getState().lastSeq).toBe(seqs.at(-1));
    h.sync.stop();
  });

  it('6 arriving within 500 ms of 7 needs no catch-up', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.broadcast(5, plainOp());
    socket.broadcast(7, plainOp());
    await vi.advanceTimersByTimeAsync(GAP_WAIT_MS - 10);
    socket.broadcast(6, plainOp());
    await vi.advanceTimersByTimeAsync(GAP_WAIT_MS);
    expect(h.seqs()).toEqual([5, 6, 7]);
    expect(h.log.reads).toEqual([]);
    h.sync.stop();
  });

  it('catches up after the hello in pages until the server has no more, then goes online', async () => {
    const h = syncHarness({ headSeq: 0 });
    for (let seq = 1; seq <= 1200; seq++) h.log.add(seq);
    const ready = vi.fn();
    h.sync.attach({ onReady: ready });
    await h.connect(1200);
    expect(h.log.reads).toEqual([0, 500, 1000]);
    expect(h.seqs()).toEqual(Array.from({ length: 1200 }, (_, i) => i + 1));
    expect(h.sync.getState()).toMatchObject({ status: 'online', lastSeq: 1200, headSeq: 1200 });
    expect(ready).toHaveBeenCalledWith(true);
    h.sync.stop();
  });

  it('a heartbeat ahead of lastSeq triggers a catch-up; a failed one is retried while ops wait', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    h.log.failing = true;
    socket.broadcast(7, plainOp());
    await vi.advanceTimersByTimeAsync(GAP_WAIT_MS);
    expect(h.log.reads).toEqual([4]);
    h.log.failing = false;
    h.log.add(5);
    h.log.add(6);
    h.log.add(7);
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.seqs()).toEqual([5, 6, 7]);
    h.log.add(8);
    socket.heartbeat(8);
    await settle();
    expect(h.seqs()).toEqual([5, 6, 7, 8]);
    h.sync.stop();
  });

  it('an op of an unknown kind only moves the seq', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.broadcast(5, create(OpSchema, { opId: 'future' }));
    await settle();
    expect(h.sync.getState().lastSeq).toBe(5);
    expect(h.delivered[0]?.op.kind.case).toBeUndefined();
    h.sync.stop();
  });
});

describe('own ops among the broadcasts', () => {
  it.each(['broadcast first', 'ack first'] as const)('%s: delivered once as own, settled once', async (order) => {
    const h = syncHarness();
    const acks = vi.fn();
    h.sync.attach({ onAck: acks });
    const socket = await h.connect();
    const id = h.sync.send(plainOp());
    const outcome = h.sync.whenSettled(id);
    const sent = socket.ops()[0];
    if (order === 'broadcast first') {
      socket.broadcast(5, sent!, 'me');
      socket.ack(id, 5);
    } else {
      socket.ack(id, 5);
      socket.broadcast(5, sent!, 'me');
    }
    socket.ack(id, 5); // a repeated ack changes nothing
    await settle();
    expect(h.delivered).toMatchObject([{ seq: 5, own: true }]);
    expect(acks).toHaveBeenCalledTimes(1);
    await expect(outcome).resolves.toEqual({ ok: true, seq: 5, op: null });
    expect(h.sync.getState().pending).toBe(0);
    h.sync.stop();
  });

  it('ops of others are not own', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.broadcast(5, plainOp({ opId: 'theirs' }));
    await settle();
    expect(h.delivered[0]?.own).toBe(false);
    h.sync.stop();
  });
});

describe('state following the ops and heartbeats', () => {
  it('a heartbeat family change within 8 s of a local change is ignored, later it applies', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.heartbeat(4, SubjectFamily.PHYSICS);
    await settle();
    expect(h.sync.getState().options.mathFamily).toBe('PHYSICS');
    h.sync.noteMathFamily();
    await vi.advanceTimersByTimeAsync(7000);
    socket.heartbeat(4, SubjectFamily.CHEMISTRY);
    await settle();
    expect(h.sync.getState().options.mathFamily).toBe('PHYSICS');
    await vi.advanceTimersByTimeAsync(1000);
    socket.heartbeat(4, SubjectFamily.CHEMISTRY);
    await settle();
    expect(h.sync.getState().options.mathFamily).toBe('CHEMISTRY');
    h.sync.stop();
  });

  it('a family set by an op also holds off heartbeats for 8 s', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.broadcast(5, create(OpSchema, { kind: { case: 'setBoardOptions', value: { mathFamily: SubjectFamily.BIOLOGY } } }));
    socket.heartbeat(5, SubjectFamily.UNSPECIFIED);
    await settle();
    expect(h.sync.getState().options.mathFamily).toBe('BIOLOGY');
    await vi.advanceTimersByTimeAsync(8000);
    socket.heartbeat(5, SubjectFamily.UNSPECIFIED);
    await settle();
    expect(h.sync.getState().options.mathFamily).toBeNull();
    h.sync.stop();
  });

  it('calls onPermChanged with the new table before the state takes it', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    const seen: unknown[] = [];
    h.sync.attach({
      onPermChanged: (perm, canWrite, actor) => seen.push([perm.writers, canWrite, actor, h.sync.getState().perm.writers]),
    });
    socket.frame({ case: 'permChanged', value: { perm: { writers: ['s1'], version: 3n, actorUid: 't1' }, canWrite: false } });
    await settle();
    expect(seen).toEqual([[['s1'], false, 't1', []]]);
    expect(h.sync.getState()).toMatchObject({ canWrite: false, perm: { writers: ['s1'], version: 3 } });
    h.sync.stop();
  });

  it('records pages seen through ops', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    socket.broadcast(5, create(OpSchema, { pageId: 'p9', kind: { case: 'addPage', value: { pageId: 'p9', idx: 3, title: 'Bài 1', broadcastId: 'r1', dueAtMs: 99n } } }));
    socket.broadcast(6, create(OpSchema, { pageId: 'p9', kind: { case: 'setWorkDone', value: { broadcastId: 'other', done: true, atMs: 5n } } }));
    socket.broadcast(7, create(OpSchema, { pageId: 'p9', kind: { case: 'setWorkDone', value: { broadcastId: 'r1', done: true, atMs: 50n, late: true } } }));
    socket.broadcast(8, create(OpSchema, { pageId: 'p9', kind: { case: 'deletePage', value: { pageId: 'p9' } } }));
    await settle();
    expect(h.sync.seenPages.get('p9')).toEqual({
      idx: 3,
      deleted: true,
      title: 'Bài 1',
      broadcastId: 'r1',
      dueAtMs: 99,
      workDoneAtMs: 50,
      workDoneLate: true,
    });
    h.sync.stop();
  });
});
