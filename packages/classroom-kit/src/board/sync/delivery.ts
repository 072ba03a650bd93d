/**
 * Committed ops in seq order, each exactly once: broadcasts ahead of a gap wait briefly for the
 * missing ones, then a catch-up over HTTP fills the gap. Each op updates the sync's own fields
 * and page records before the handlers see it.
 */
import { create } from '@bufbuild/protobuf';
import {
  OpSchema,
  decodeOpsBody,
  decodePageSnapshot,
  type GetOpsResponse,
  type Op,
  type PageSnapshot,
} from '../wire';
import { boardFieldsAfter } from './boardFields';
import { FAMILY_GUARD_MS, FILL_RETRY_MS, GAP_WAIT_MS, OPS_PAGE } from './constants';
import { seenPageAfter, seenPageIdOf } from './seenPages';
import type { SyncContext } from './syncContext';
import type { OpDelivery, SeenPage } from './types';

export interface Broadcast {
  readonly seq: number;
  readonly op: Op;
  readonly uid: string;
  readonly late: boolean;
}

export class InOrderDelivery {
  private readonly early = new Map<number, Broadcast>();
  private seen = new Map<string, SeenPage>();
  private filling: Promise<void> | null = null;
  private familySetAt = -Infinity;
  private gapTimer: unknown = null;
  private fillRetryTimer: unknown = null;

  constructor(
    private readonly ctx: SyncContext,
    /** The op id is one of this client's (pending, in flight or remembered). */
    private readonly isOwn: (opId: string) => boolean,
  ) {}

  get seenPages(): ReadonlyMap<string, SeenPage> {
    return this.seen;
  }

  /** The formula family was set locally or by an op within the guard: heartbeats leave it. */
  familyGuarded(): boolean {
    return this.ctx.mono() - this.familySetAt < FAMILY_GUARD_MS;
  }

  noteMathFamily(): void {
    this.familySetAt = this.ctx.mono();
  }

  stop(): void {
    for (const name of ['gapTimer', 'fillRetryTimer'] as const) {
      if (this[name] !== null) this.ctx.timers.clearTimeout(this[name]);
      this[name] = null;
    }
  }

  receive(b: Broadcast): void {
    const { ctx } = this;
    const expected = ctx.state.lastSeq + 1;
    if (b.seq < expected) return;
    if (b.seq > expected) {
      this.early.set(b.seq, b);
      if (b.seq > ctx.state.headSeq) ctx.patch({ headSeq: b.seq });
      if (this.gapTimer !== null) ctx.timers.clearTimeout(this.gapTimer);
      this.gapTimer = ctx.timers.setTimeout(() => {
        this.gapTimer = null;
        void this.fill();
      }, GAP_WAIT_MS);
      return;
    }
    this.advance(b);
    this.drainEarly();
  }

  private drainEarly(): void {
    for (;;) {
      const next = this.early.get(this.ctx.state.lastSeq + 1);
      if (next === undefined) break;
      this.early.delete(next.seq);
      this.advance(next);
    }
    for (const seq of [...this.early.keys()]) if (seq <= this.ctx.state.lastSeq) this.early.delete(seq);
    if (this.early.size === 0 && this.gapTimer !== null) {
      this.ctx.timers.clearTimeout(this.gapTimer);
      this.gapTimer = null;
    }
  }

  /** Applies one committed op: the sync's own fields first, then the handlers. */
  private advance(b: Broadcast): void {
    const { ctx } = this;
    const { seq, op, uid, late } = b;
    this.early.delete(seq);
    const own = this.isOwn(op.opId);
    const serverNow = ctx.wallNow() + ctx.state.serverOffsetMs;
    const change = boardFieldsAfter(ctx.state, op, seq, uid, serverNow);
    if (change.familySet) this.familySetAt = ctx.mono();
    const pageId = seenPageIdOf(op);
    const page = seenPageAfter(this.seen.get(pageId), op);
    if (page !== null) this.seen = new Map(this.seen).set(pageId, page);
    ctx.patch({ ...change.patch, lastSeq: seq, headSeq: Math.max(ctx.state.headSeq, seq) });
    const delivery: OpDelivery = { seq, op, uid, late, own };
    ctx.emit('onOp', delivery);
  }

  // ---- catch-up ----

  /** Catches up now; a catch-up already running is joined. */
  fill(): Promise<void> {
    if (this.filling === null) {
      this.filling = this.runFill().finally(() => {
        this.filling = null;
      });
    }
    return this.filling;
  }

  private async runFill(): Promise<void> {
    const { ctx } = this;
    let failed = false;
    for (;;) {
      const since = ctx.state.lastSeq;
      let body: GetOpsResponse;
      try {
        body = await this.loadOps(since, OPS_PAGE);
      } catch {
        failed = true;
        break;
      }
      if (!ctx.running && ctx.state.status === 'closed') return;
      const head = Number(body.headSeq);
      if (head > ctx.state.headSeq) ctx.patch({ headSeq: head });
      for (const entry of body.ops) {
        // An entry without an op still takes its seq (it is not a gap).
        this.receive({ seq: Number(entry.seq), op: entry.op ?? create(OpSchema), uid: entry.uid, late: entry.late });
      }
      if (!body.more || body.ops.length === 0 || ctx.state.lastSeq === since) break;
    }
    this.drainEarly();
    if (failed && this.early.size > 0 && this.fillRetryTimer === null && ctx.running) {
      this.fillRetryTimer = ctx.timers.setTimeout(() => {
        this.fillRetryTimer = null;
        void this.fill();
      }, FILL_RETRY_MS);
    }
  }

  async loadOps(since: number, limit: number, pageId?: string): Promise<GetOpsResponse> {
    const decoded = decodeOpsBody(await this.ctx.options.fetchOps(since, limit, pageId));
    if (!decoded.ok) throw new Error(decoded.detail);
    return decoded.value;
  }

  async loadSnapshot(pageId: string): Promise<PageSnapshot> {
    const decoded = decodePageSnapshot(await this.ctx.options.fetchSnapshot(pageId));
    if (!decoded.ok) throw new Error(decoded.detail);
    return decoded.value;
  }
}
