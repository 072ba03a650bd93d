/**
 * The client's own ops: numbered and kept in the durable queue until the server answers, paced
 * onto the socket, sent again after every reconnect, each with one outcome. Also the flush
 * counters behind the connection notices and the adoption of ops of dead queue sessions.
 */
import { clone } from '@bufbuild/protobuf';
import { MemoryQueue } from '../queue/memoryQueue';
import { LEASE_DEAD_MS } from '../queue/indexedDbQueue';
import { byClientSeq, type QueueStore } from '../queue/types';
import { OpSchema, RejectReason, encodeOp, type Ack, type Op, type Reject } from '../wire';
import type { BoardLink } from './boardLink';
import { ACK_DEAD_MS, KNOWN_MAX, OP_BURST, OP_RATE, QUEUE_MAX_BYTES } from './constants';
import { newOpId } from './opId';
import { OpPacer } from './opPacer';
import type { Patch, SyncContext } from './syncContext';
import { TokenBucket } from './tokenBucket';
import type { OpOutcome } from './types';

/** The piece of ink an op adds: pieces of one long stroke count once. */
function strokeKeyOf(op: Op): string | null {
  if (op.kind.case !== 'addObject') return null;
  const o = op.kind.value.object;
  return o?.groupId || o?.id || op.opId;
}

function inkCount(ops: Iterable<Op>): number {
  const keys = new Set<string>();
  for (const op of ops) {
    const key = strokeKeyOf(op);
    if (key !== null) keys.add(key);
  }
  return keys.size;
}

type Waiter = (outcome: OpOutcome) => void;

const WITHDRAWN: OpOutcome = Object.freeze({ ok: false, reason: 'withdrawn' });
const STOPPED: OpOutcome = Object.freeze({ ok: false, reason: 'stopped' });

export class Outbox {
  private readonly queue: QueueStore;
  private readonly newId: () => string;
  private readonly pacer: OpPacer;

  private readonly pending = new Map<string, Op>();
  private readonly ephemeral = new Map<string, Op>();
  /** Ids settled, withdrawn or sent as ephemeral, oldest first, with their outcome when known. */
  private readonly known = new Map<string, OpOutcome | null>();
  private readonly waiters = new Map<string, Waiter[]>();
  private clientSeq = 0;
  /** When the oldest op frame still without an outcome went out; null when none. */
  private unackedSince: number | null = null;
  /** Strokes of the current flush the server accepted. */
  private readonly flushed = new Set<string>();
  /** Ops of the current flush still without an outcome. */
  private flushIds = new Set<string>();
  private strokesLostAtEnd = false;

  // ---- durable queue ----
  private loaded = false;
  private loading: Promise<void> | null = null;
  /** Adoption is running: new ops are persisted after it (their numbers may be taken). */
  private adopting = false;
  private unpersisted: string[] = [];
  /** When the ops restored at start-up were written; the outage start for the first hello. */
  restoredSince: number | null = null;
  /** The next flush sends ops of a previous run or a dead session. */
  restoredFlush = false;
  private adoptTimer: unknown = null;

  constructor(
    private readonly ctx: SyncContext,
    private readonly link: BoardLink,
    /** A flush-only connection with nothing left to send stops. */
    private readonly done: () => void,
  ) {
    const { options } = ctx;
    this.queue = options.queue ?? new MemoryQueue();
    this.newId = options.newId ?? newOpId;
    this.pacer = new OpPacer(new TokenBucket(OP_RATE, OP_BURST, ctx.mono), ctx.timers, {
      open: () => link.isOpen,
      live: (id) => this.pending.has(id) || this.ephemeral.has(id),
      send: (id) => this.sendOp(id),
    });
  }

  get size(): number {
    return this.pending.size;
  }

  get store(): QueueStore {
    return this.queue;
  }

  /**
   * The op id is one of this client's: pending, in flight as ephemeral, or remembered. A
   * withdrawn op the server had already taken arrives as someone else's.
   */
  isOwn(opId: string): boolean {
    const known = this.known.get(opId);
    return (known !== undefined && known !== WITHDRAWN) || this.pending.has(opId) || this.ephemeral.has(opId);
  }

  pendingOf(pageId: string): Op[] {
    return [...this.pending.values()].filter((op) => op.pageId === pageId);
  }

  lostAtEnd(): boolean {
    return this.strokesLostAtEnd || this.ctx.state.pendingInk > 0;
  }

  /** An op frame went unanswered too long: its frame was lost, the connection is dead. */
  ackLost(now: number): boolean {
    return this.pending.size > 0 && this.unackedSince !== null && now - this.unackedSince > ACK_DEAD_MS;
  }

  /** Counters derived from the pending ops, with `patch` applied in the same change. */
  counts(patch: Patch = {}): Patch {
    const pendingInk = inkCount(this.pending.values());
    const flushing = patch.flushing ?? this.ctx.state.flushing;
    return {
      ...patch,
      pending: this.pending.size,
      pendingInk,
      flushingInk: flushing > 0 ? pendingInk : 0,
      flushedInk: this.flushed.size,
    };
  }

  /** The socket was forgotten: the outbox is dropped (ops stay pending) and ephemeral ops too. */
  detached(): void {
    this.pacer.clear();
    this.unackedSince = null;
    // Ephemeral ops are not resent; one the server took comes back through catch-up as own.
    this.ephemeral.clear();
  }

  /** The sync stopped: waiters are answered, nothing is left armed. */
  stop(): void {
    if (this.adoptTimer !== null) this.ctx.timers.clearTimeout(this.adoptTimer);
    this.adoptTimer = null;
    for (const id of [...this.waiters.keys()]) this.resolveWaiters(id, STOPPED);
  }

  // ---- own ops ----

  send(op: Op, baseSeq?: number): string {
    const { ctx } = this;
    const opId = op.opId === '' ? this.newId() : op.opId;
    // An op the wire cannot carry (a number beyond its field's range) fails as a value, the way
    // an oversize op does at the server.
    if (!encodeOp(op).ok) {
      this.remember(opId, { ok: false, reason: RejectReason.OP_TOO_LARGE });
      queueMicrotask(() => {
        ctx.emit('onReject', opId, RejectReason.OP_TOO_LARGE, 1, op);
        this.resolveWaiters(opId, { ok: false, reason: RejectReason.OP_TOO_LARGE });
      });
      return opId;
    }
    const o = clone(OpSchema, op);
    o.opId = opId;
    this.clientSeq += 1;
    o.clientSeq = BigInt(this.clientSeq);
    const last = ctx.state.lastSeq;
    const base = baseSeq !== undefined && baseSeq < last ? baseSeq : last;
    o.baseSeq = BigInt(Math.max(0, Math.floor(base)));
    this.stamp(o);
    this.pending.delete(o.opId);
    this.pending.set(o.opId, o);
    this.persist(o.opId);
    ctx.patch(this.counts());
    if (ctx.online && this.link.isOpen) this.pacer.push(o.opId);
    return o.opId;
  }

  sendEphemeral(op: Op): string | null {
    if (!this.ctx.online || !this.link.isOpen) return null;
    const o = clone(OpSchema, op);
    if (o.opId === '') o.opId = this.newId();
    this.clientSeq += 1;
    o.clientSeq = BigInt(this.clientSeq);
    o.baseSeq = BigInt(this.ctx.state.lastSeq);
    this.stamp(o);
    this.ephemeral.set(o.opId, o);
    this.remember(o.opId, null);
    this.pacer.push(o.opId);
    return o.opId;
  }

  /** Sent time and the class board's seq, unless the op carries its own. */
  private stamp(o: Op): void {
    if (o.sentMs === 0n) o.sentMs = BigInt(Math.round(this.ctx.wallNow()));
    if (o.stageBaseSeq === 0n) o.stageBaseSeq = BigInt(this.ctx.options.stageBaseSeq?.() ?? 0);
  }

  withdraw(opId: string): boolean {
    if (!this.pending.has(opId)) return false;
    this.pending.delete(opId);
    this.pacer.drop(opId);
    this.unpersisted = this.unpersisted.filter((id) => id !== opId);
    void this.queue.remove(opId).catch(() => undefined);
    const patch = this.leaveFlush(opId);
    if (this.pending.size === 0) this.unackedSince = null;
    this.remember(opId, WITHDRAWN);
    this.resolveWaiters(opId, WITHDRAWN);
    this.ctx.patch(this.counts(patch));
    this.stopIfFlushed();
    return true;
  }

  /**
   * The op's outcome: at once when it is already known, else when it comes (across
   * disconnections). An op this sync will not send answers `withdrawn`; `stop` answers `stopped`.
   */
  whenSettled(opId: string): Promise<OpOutcome> {
    const known = this.known.get(opId);
    if (known !== undefined && known !== null) return Promise.resolve(known);
    // Ops restored from the durable queue are not pending until it has been read.
    const waits = this.pending.has(opId) || this.ephemeral.has(opId) || !this.loaded;
    if (!waits) return Promise.resolve(WITHDRAWN);
    return new Promise((resolve) => {
      const list = this.waiters.get(opId) ?? [];
      list.push(resolve);
      this.waiters.set(opId, list);
    });
  }

  private resolveWaiters(opId: string, outcome: OpOutcome): void {
    const list = this.waiters.get(opId);
    if (list === undefined) return;
    this.waiters.delete(opId);
    for (const resolve of list) resolve(outcome);
  }

  /** Waiters of ids the loaded queue did not bring back: this sync will not send those. */
  private answerUnknownWaiters(): void {
    for (const id of [...this.waiters.keys()]) if (!this.isOwn(id)) this.resolveWaiters(id, WITHDRAWN);
  }

  private remember(opId: string, outcome: OpOutcome | null): void {
    this.known.delete(opId);
    this.known.set(opId, outcome);
    while (this.known.size > KNOWN_MAX) {
      const oldest = this.known.keys().next().value;
      if (oldest === undefined) break;
      this.known.delete(oldest);
    }
  }

  acked(ack: Ack): void {
    const op = this.pending.get(ack.opId);
    if (op === undefined && !this.ephemeral.has(ack.opId)) return; // already settled or withdrawn
    if (op !== undefined && this.flushIds.has(ack.opId)) {
      const key = strokeKeyOf(op);
      if (key !== null) this.flushed.add(key);
    }
    const seq = Number(ack.seq);
    const canonical = ack.canonical ?? null;
    const outcome: OpOutcome = { ok: true, seq, op: canonical };
    this.settle(ack.opId, outcome);
    this.ctx.emit('onAck', ack.opId, seq, canonical);
    this.resolveWaiters(ack.opId, outcome);
  }

  rejected(rej: Reject): void {
    const op = this.pending.get(rej.opId);
    if (op === undefined && !this.ephemeral.has(rej.opId)) return;
    if (op !== undefined && strokeKeyOf(op) !== null && rej.reason === RejectReason.BOARD_CLOSED) {
      this.strokesLostAtEnd = true;
    }
    const outcome: OpOutcome = { ok: false, reason: rej.reason };
    this.settle(rej.opId, outcome);
    this.ctx.emit('onReject', rej.opId, rej.reason, rej.n, op ?? null);
    this.resolveWaiters(rej.opId, outcome);
  }

  /** The op has left the current flush (outcome or withdrawal). */
  private leaveFlush(opId: string): Patch {
    if (!this.flushIds.delete(opId)) return {};
    const flushing = this.flushIds.size;
    return flushing === 0 ? { flushing, flushFrom: null } : { flushing };
  }

  private settle(opId: string, outcome: OpOutcome): void {
    this.ephemeral.delete(opId);
    const wasPending = this.pending.delete(opId);
    if (wasPending) {
      this.unpersisted = this.unpersisted.filter((id) => id !== opId);
      void this.queue
        .remove(opId)
        .then(() => (this.ctx.state.queueFull ? this.checkFull() : undefined))
        .catch(() => undefined);
    }
    this.remember(opId, outcome);
    this.unackedSince = this.pending.size > 0 ? this.ctx.mono() : null;
    this.ctx.patch(this.counts(this.leaveFlush(opId)));
    this.stopIfFlushed();
  }

  private stopIfFlushed(): void {
    if (this.ctx.options.flushOnly === true && this.pending.size === 0 && this.ctx.online) this.done();
  }

  private sendOp(opId: string): void {
    const op = this.pending.get(opId) ?? this.ephemeral.get(opId);
    if (op === undefined) return;
    if (this.link.send({ case: 'op', value: op }) && this.unackedSince === null) this.unackedSince = this.ctx.mono();
  }

  // ---- flushes ----

  /** Starts a flush of every pending op after an outage of `outage` ms. */
  beginFlush(outage: number, restored: boolean): void {
    this.flushIds = new Set(this.pending.keys());
    const n = this.flushIds.size;
    this.ctx.patch(
      this.counts({
        flushing: n,
        flushFrom: n > 0 ? this.ctx.wallNow() : null,
        flushAfterMs: restored || this.ctx.options.flushOnly === true ? Infinity : outage,
      }),
    );
  }

  /** A new connection counts the strokes it flushes from zero. */
  resetFlushed(): void {
    this.flushed.clear();
  }

  sendAllPending(): void {
    for (const id of [...this.pending.keys()]) this.pacer.push(id);
  }

  // ---- durable queue ----

  private persist(opId: string): void {
    if (!this.loaded || this.adopting) {
      this.unpersisted.push(opId);
      return;
    }
    const op = this.pending.get(opId);
    if (op === undefined) return;
    void this.queue
      .put(op)
      .then(() => this.checkFull())
      .catch(() => undefined);
  }

  private async checkFull(): Promise<void> {
    let total = 0;
    try {
      total = await this.queue.bytes();
    } catch {
      total = 0;
    }
    const full = total >= QUEUE_MAX_BYTES;
    if (full !== this.ctx.state.queueFull) this.ctx.patch({ queueFull: full });
  }

  private flushUnpersisted(): void {
    const ids = this.unpersisted;
    this.unpersisted = [];
    for (const id of ids) this.persist(id);
  }

  /** Reads the durable queue once (before the first dial). */
  load(): Promise<void> {
    if (this.loading === null) this.loading = this.runLoad();
    return this.loading;
  }

  private async runLoad(): Promise<void> {
    let stored: Op[] = [];
    let since: number | null = null;
    try {
      stored = [...(await this.queue.load())].sort(byClientSeq);
      if (stored.length > 0) since = (await this.queue.since?.()) ?? null;
    } catch {
      stored = [];
    }
    // Ops sent before the load finished come after the stored ones, in their own order.
    const sentMeanwhile = [...this.pending.values()];
    this.pending.clear();
    let top = 0;
    for (const op of stored) {
      if (this.known.has(op.opId)) continue;
      this.pending.set(op.opId, op);
      top = Math.max(top, Number(op.clientSeq));
    }
    this.clientSeq = top;
    for (const op of sentMeanwhile) {
      if (this.pending.has(op.opId)) continue;
      this.clientSeq += 1;
      op.clientSeq = BigInt(this.clientSeq);
      this.pending.set(op.opId, op);
    }
    this.loaded = true;
    this.unpersisted = sentMeanwhile.map((op) => op.opId);
    this.flushUnpersisted();
    if (stored.length > 0) {
      this.restoredSince = since ?? this.ctx.wallNow();
      this.restoredFlush = true;
      this.flushIds = new Set(this.pending.keys());
      this.ctx.patch({ flushing: this.flushIds.size, flushAfterMs: Infinity });
    }
    this.ctx.patch(this.counts());
    this.answerUnknownWaiters();
  }

  /** After the first hello: adopt again once the leases of sessions alive at start-up ran out. */
  adoptLater(): void {
    this.adoptTimer = this.ctx.timers.setTimeout(() => {
      this.adoptTimer = null;
      void this.adopt();
    }, LEASE_DEAD_MS + 1000);
  }

  /** Takes over ops of dead queue sessions of this board. */
  async adopt(): Promise<void> {
    const { ctx } = this;
    if (this.queue.adopt === undefined || !this.loaded || this.adopting) return;
    this.adopting = true;
    const after = this.clientSeq;
    let ops: Op[] = [];
    try {
      ops = [...(await this.queue.adopt(after))].sort(byClientSeq);
    } catch {
      ops = [];
    } finally {
      this.adopting = false;
    }
    const added: string[] = [];
    // Numbers handed out while the store was busy may be taken by adopted rows: renumber those.
    const renumber = this.clientSeq !== after;
    for (const op of ops) {
      if (this.pending.has(op.opId) || this.known.has(op.opId)) {
        void this.queue.remove(op.opId).catch(() => undefined);
        continue;
      }
      if (renumber) {
        this.clientSeq += 1;
        op.clientSeq = BigInt(this.clientSeq);
        void this.queue.put(op).catch(() => undefined);
      } else {
        this.clientSeq = Math.max(this.clientSeq, Number(op.clientSeq));
      }
      this.pending.set(op.opId, op);
      added.push(op.opId);
    }
    this.flushUnpersisted();
    if (!ctx.running || added.length === 0) return;
    if (ctx.online) {
      for (const id of added) this.flushIds.add(id);
      ctx.patch({
        flushing: this.flushIds.size,
        flushFrom: ctx.state.flushFrom ?? ctx.wallNow(),
        flushAfterMs: Infinity,
      });
      ctx.patch(this.counts());
      for (const id of added) this.pacer.push(id);
    } else {
      this.restoredFlush = true;
      ctx.patch(this.counts());
    }
  }

  dropQueue(): void {
    void this.queue.clear().catch(() => undefined);
  }
}
