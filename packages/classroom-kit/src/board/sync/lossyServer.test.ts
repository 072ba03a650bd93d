import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Op } from '../wire';
import type { OpOutcome } from './types';
import type { FakeSyncSocket } from './testing/fakeSyncSocket';
import { OpLog, plainOp, settle, syncHarness } from './testing/syncHarness';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A small deterministic generator, so a failing run can be replayed. */
function prng(seed: number) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 2 ** 32;
  };
}

/**
 * The server side of the board socket over a faulty network: frames in both directions are
 * dropped, repeated or held back, connections break, and other writers commit ops meanwhile. Op
 * ids are idempotent, as on the real server.
 */
class LossyServer {
  readonly byOpId = new Map<string, number>();
  private held: (() => void)[] = [];

  constructor(
    readonly log: OpLog,
    private readonly random: () => number,
  ) {}

  head(): number {
    return this.log.entries.length;
  }

  private commit(op: Op, uid: string): number {
    const seq = this.head() + 1;
    this.log.add(seq, op, uid);
    this.byOpId.set(op.opId, seq);
    return seq;
  }

  /** Delivers `send` now, later, twice or never. */
  private lossy(send: () => void): void {
    const r = this.random();
    if (r < 0.05) return;
    if (r < 0.1) {
      this.held.push(send);
      return;
    }
    send();
    if (r > 0.95) send();
  }

  serve(socket: FakeSyncSocket): void {
    const seen = socket.sent.length;
    for (const frame of socket.sent.splice(0, seen)) {
      if (frame.kind.case === 'hello') {
        this.lossy(() => socket.helloOk({ headSeq: BigInt(this.head()), canWrite: true }));
      } else if (frame.kind.case === 'op') {
        if (this.random() < 0.05) continue; // lost on the way in
        const op = frame.kind.value;
        const known = this.byOpId.get(op.opId);
        const seq = known ?? this.commit(op, 'me');
        this.lossy(() => socket.ack(op.opId, seq));
        if (known === undefined) this.lossy(() => socket.broadcast(seq, op, 'me'));
      }
    }
  }

  other(socket: FakeSyncSocket | null, n: number): void {
    const op = plainOp({ opId: `other-${n}` });
    const seq = this.commit(op, 'other');
    if (socket !== null) this.lossy(() => socket.broadcast(seq, op, 'other'));
  }

  releaseHeld(): void {
    const held = this.held;
    this.held = [];
    for (const send of held) send();
  }
}

it.each([1, 2, 3])('over a faulty network every op is committed once and every seq delivered once, in order (seed %i)', async (seed) => {
  const random = prng(seed);
  const h = syncHarness({ headSeq: 0, random });
  const server = new LossyServer(h.log, random);
  const outcomes = new Map<string, Promise<OpOutcome>>();
  h.sync.start();
  let others = 0;
  for (let tick = 0; tick < 500; tick++) {
    const socket = h.sockets.made.at(-1) ?? null;
    if (socket !== null && socket.onopen !== null && socket.closedWith === null) socket.accept();
    if (tick < 400 && random() < 0.6) {
      const id = h.sync.send(plainOp());
      outcomes.set(id, h.sync.whenSettled(id));
    }
    if (random() < 0.1) server.other(socket, ++others);
    if (socket !== null) {
      server.serve(socket);
      if (tick % 10 === 0) socket.heartbeat(server.head());
      if (random() < 0.01) socket.drop(1006);
    }
    if (random() < 0.02) server.releaseHeld();
    await vi.advanceTimersByTimeAsync(100);
  }
  // Calm network to the end.
  for (let tick = 0; tick < 600 && (h.sync.getState().pending > 0 || h.sync.getState().lastSeq < server.head()); tick++) {
    const socket = h.sockets.last();
    if (socket.onopen !== null && socket.closedWith === null) socket.accept();
    const sent = socket.sent.splice(0);
    for (const frame of sent) {
      if (frame.kind.case === 'hello') socket.helloOk({ headSeq: BigInt(server.head()), canWrite: true });
      if (frame.kind.case === 'op') {
        const op = frame.kind.value;
        const seq = server.byOpId.get(op.opId) ?? (h.log.add(server.head() + 1, op, 'me'), server.byOpId.set(op.opId, server.head()), server.head());
        socket.ack(op.opId, seq);
      }
    }
    socket.heartbeat(server.head());
    await vi.advanceTimersByTimeAsync(100);
  }
  await settle();

  expect(h.sync.getState().pending).toBe(0);
  // Each op sent was committed exactly once and its outcome names its seq.
  const committed = h.log.entries.filter((e) => e.uid === 'me').map((e) => e.op.opId);
  expect(new Set(committed).size).toBe(committed.length);
  expect(new Set(committed)).toEqual(new Set(outcomes.keys()));
  for (const [id, outcome] of outcomes) await expect(outcome).resolves.toMatchObject({ ok: true, seq: server.byOpId.get(id) });
  // Every seq delivered once, in order; own ops recognised.
  expect(h.seqs()).toEqual(Array.from({ length: server.head() }, (_, i) => i + 1));
  for (const d of h.delivered) expect(d.own).toBe(outcomes.has(d.op.opId));
  expect(h.sockets.made.length).toBeGreaterThan(1);
  h.sync.stop();
}, 20_000);
