/**
 * One board kept in step with the server over one WebSocket plus two HTTP reads. It says hello,
 * catches up on missed ops, delivers every committed op exactly once and in seq order, and sends
 * the client's own ops with durable queuing, pacing, resend after reconnect and a per-op outcome.
 * It knows nothing of GraphQL, tokens or URLs: the application hands it the socket URL, the
 * subprotocols and the two HTTP reads.
 *
 * This class runs the conversation (hello, server frames, lifecycle); its parts do the rest: the
 * socket (`BoardLink`), in-order delivery (`InOrderDelivery`), own ops with the durable queue
 * (`Outbox`) and the transient frames (`TransientFrames`).
 */
import { create, type MessageInitShape } from '@bufbuild/protobuf';
import { subjectFamilyOf } from '../model/subjectFamily';
import type { Perm } from '../model/types';
import {
  HelloSchema,
  OpSchema,
  type GetOpsResponse,
  type Heartbeat,
  type HelloOk,
  type LaserSchema,
  type Op,
  type PageSnapshot,
  type PermChanged,
  type PointerSchema,
  type ServerFrame,
  type SpotlightSchema,
  type StrokeProgressSchema,
  type TextDraftSchema,
  type ViewProgressSchema,
} from '../wire';
import { BoardLink } from './boardLink';
import { CLOSE_REVOKED, FATAL_CLOSE, FLAP_MS, OFFLINE_MS_MAX, PING_MS, PROTO_VERSION } from './constants';
import { InOrderDelivery } from './delivery';
import { Outbox } from './outbox';
import { SyncContext, type Patch } from './syncContext';
import { TransientFrames } from './transient';
import type { OpOutcome, SeenPage, SyncHandlers, SyncOptions, SyncSocket, SyncState } from './types';
import { msOfTimestamp, permOf, playbackStateName, showcaseOf, stageOf } from './wireState';

export class BoardSync {
  readonly boardId: string;
  private readonly ctx: SyncContext;
  private readonly link: BoardLink;
  private readonly delivery: InOrderDelivery;
  private readonly outbox: Outbox;
  private readonly transient: TransientFrames;

  /** The queue session was given up (by `stop` or a fatal close). */
  private released = false;
  private everReady = false;
  /** The connection whose hello was answered. */
  private helloOn: SyncSocket | null = null;
  /** Start of the outage before the last reconnect, and when that reconnect came. */
  private flapMark: number | null = null;
  private onlineAt: number | null = null;

  constructor(options: SyncOptions, handlers: SyncHandlers = {}) {
    this.ctx = new SyncContext(options);
    this.boardId = this.ctx.boardId;
    this.ctx.attach(handlers);
    this.link = new BoardLink(this.ctx, {
      prepare: () => this.outbox.load(),
      opened: () => this.opened(),
      frame: (frame) => this.dispatch(frame),
      closed: (code, reason) => this.closedBy(code, reason),
      lost: (at) => this.lost(at),
      detached: () => this.outbox.detached(),
      dead: (now) => this.outbox.ackLost(now),
    });
    this.outbox = new Outbox(this.ctx, this.link, () => this.stop());
    this.delivery = new InOrderDelivery(this.ctx, (opId) => this.outbox.isOwn(opId));
    this.transient = new TransientFrames(this.ctx, this.link);
  }

  // ==== observation ==============================================================================

  getState(): SyncState {
    return this.ctx.state;
  }

  /**
   * The one way to observe the sync: adds a set of handlers (`onState` for every state change,
   * `onOp` for every delivered op, and the others) and hands back the function that removes it.
   */
  attach(handlers: SyncHandlers): () => void {
    return this.ctx.attach(handlers);
  }

  get seenPages(): ReadonlyMap<string, SeenPage> {
    return this.delivery.seenPages;
  }

  pendingOf(pageId: string): Op[] {
    return this.outbox.pendingOf(pageId);
  }

  lostAtEnd(): boolean {
    return this.outbox.lostAtEnd();
  }

  // ==== lifecycle ================================================================================

  start(): void {
    if (this.ctx.running) return;
    this.ctx.running = true;
    if (this.released) {
      this.released = false;
      this.outbox.store.renew?.();
    }
    this.ctx.patch({ status: 'connecting', closed: null });
    this.link.socket.start();
  }

  stop(): void {
    this.shutdown(null);
  }

  /** "Try again". */
  retryNow(): void {
    if (this.ctx.online) return;
    if (!this.ctx.running) {
      if (this.ctx.state.closed?.code === CLOSE_REVOKED) return;
      this.start();
      return;
    }
    this.link.socket.retryNow();
  }

  private shutdown(closed: { code: number; reason: string } | null): void {
    const wasRunning = this.ctx.running;
    this.ctx.running = false;
    this.link.socket.stop();
    this.delivery.stop();
    this.transient.stop();
    this.outbox.stop();
    if (!this.released) {
      this.released = true;
      this.outbox.store.release?.();
    }
    if (wasRunning || this.ctx.state.status !== 'closed' || closed !== null) {
      this.ctx.patch({ status: 'closed', ...(closed ? { closed } : {}) });
    }
  }

  // ==== connection ===============================================================================

  private opened(): void {
    const { state } = this.ctx;
    const now = this.ctx.wallNow();
    const starts = [state.offlineSince, this.outbox.restoredSince].filter((t): t is number => t !== null);
    const offlineMs = starts.length === 0 ? 0 : Math.min(OFFLINE_MS_MAX, Math.max(0, Math.round(now - Math.min(...starts))));
    this.link.send({
      case: 'hello',
      value: create(HelloSchema, {
        protoVersion: PROTO_VERSION,
        boardId: this.boardId,
        lastSeq: BigInt(state.lastSeq),
        reopen: this.everReady,
        pendingOps: this.outbox.size,
        offlineMs,
        clientMs: BigInt(Math.round(now)),
        flushOnly: this.ctx.options.flushOnly ?? false,
      }),
    });
  }

  private closedBy(code: number, reason: string): void {
    if (!FATAL_CLOSE.has(code)) return; // offline, and dialled again
    this.shutdown({ code, reason });
    this.ctx.emit('onClosed', code, reason);
  }

  /** The connection is gone (not fatally) since `at`: offline until the next hello. */
  private lost(at: number): void {
    const { state } = this.ctx;
    if (state.offlineSince === null) {
      // A reconnect that did not last keeps the start of the outage before it.
      const flapped = this.onlineAt !== null && this.flapMark !== null && at - this.onlineAt < FLAP_MS;
      this.ctx.patch({ status: 'offline', offlineSince: flapped ? this.flapMark : at });
    } else if (state.status !== 'offline') {
      this.ctx.patch({ status: 'offline' });
    }
  }

  // ==== server frames ============================================================================

  private dispatch(frame: ServerFrame): void {
    const k = frame.kind;
    switch (k.case) {
      case 'helloOk':
        void this.helloOk(k.value);
        return;
      case 'ack':
        this.outbox.acked(k.value);
        return;
      case 'reject':
        this.outbox.rejected(k.value);
        return;
      case 'opBroadcast':
        this.delivery.receive({ seq: Number(k.value.seq), op: k.value.op ?? create(OpSchema), uid: k.value.uid, late: k.value.late });
        return;
      case 'heartbeat':
        this.heartbeat(k.value);
        return;
      case 'permChanged':
        this.permChanged(k.value);
        return;
      case 'pong':
        this.transient.pong();
        return;
      case 'strokeProgress':
        this.ctx.emit('onEphemeral', k.value);
        return;
      case 'strokeCancel':
        this.ctx.emit('onStrokeCancel', k.value.strokeId);
        return;
      case 'viewProgress':
        this.ctx.emit('onViewProgress', k.value);
        return;
      case 'laser':
        this.ctx.emit('onLaser', k.value);
        return;
      case 'spotlight':
        this.ctx.emit('onSpotlight', k.value);
        return;
      case 'pointer':
        this.ctx.emit('onPointer', k.value);
        return;
      case 'textDraft':
        this.ctx.emit('onTextDraft', k.value);
        return;
      case 'playbackHealth': {
        const { state } = this.ctx;
        if (state.isTeacher && k.value.uid !== '') {
          const { boardId, ok, reason } = k.value;
          this.ctx.patch({ playbackHealth: { ...state.playbackHealth, [k.value.uid]: { boardId, ok, reason } } });
        }
        return;
      }
      default:
        // `close` only announces the close; the socket's own close event acts.
        return;
    }
  }

  private async helloOk(h: HelloOk): Promise<void> {
    const { ctx, outbox } = this;
    const socket = this.link.socket.current;
    // A repeated answer on the same connection changes nothing.
    if (socket === null || this.helloOn === socket) return;
    this.helloOn = socket;
    const epoch = this.link.socket.epoch;
    const superseded = () => epoch !== this.link.socket.epoch || this.link.socket.current !== socket || !ctx.running;
    this.link.socket.resetBackOff();
    if (ctx.options.flushOnly === true) {
      ctx.patch({ status: 'online', offlineSince: null });
      await outbox.adopt();
      if (epoch !== this.link.socket.epoch || !ctx.running) return;
      outbox.beginFlush(0, true);
      outbox.sendAllPending();
      if (outbox.size === 0) this.stop();
      return;
    }
    const { state } = ctx;
    const perm = h.perm ? permOf(h.perm) : state.perm;
    if (this.everReady && (h.canWrite !== state.canWrite || perm.stage !== state.perm.stage)) {
      ctx.emit('onPermChanged', perm, h.canWrite);
    }
    const playbacks = { ...state.playbacks };
    for (const p of h.playbacks) {
      const seq = Number(p.seq);
      const stored = playbacks[p.boardId];
      if (stored !== undefined && stored.seq >= seq) continue;
      playbacks[p.boardId] = {
        state: playbackStateName(p.state),
        positionMs: Number(p.positionMs),
        atMs: msOfTimestamp(p.at),
        seq,
      };
    }
    const serverNow = msOfTimestamp(h.serverNow);
    ctx.patch({
      headSeq: Math.max(state.headSeq, Number(h.headSeq)),
      perm,
      canWrite: h.canWrite,
      isTeacher: h.isTeacher,
      currentPageId: h.currentPageId,
      boardClosed: h.closed,
      hidden: h.hidden,
      viewLocked: h.viewLocked,
      showcase: showcaseOf(h.showcase),
      stage: stageOf(h.stage),
      stageLive: true,
      groupId: h.groupId,
      groupEnded: h.groupEnded,
      playbacks,
      ...(serverNow !== null ? { serverOffsetMs: serverNow - ctx.wallNow() } : {}),
    });
    this.link.socket.keepAlive(PING_MS);

    if (ctx.state.headSeq > ctx.state.lastSeq) await this.delivery.fill();
    if (superseded()) return;
    await outbox.adopt();
    if (superseded()) return;

    outbox.resetFlushed();
    const outageStart = ctx.state.offlineSince;
    const now = ctx.wallNow();
    this.flapMark = outageStart;
    this.onlineAt = now;
    const outage = outageStart === null ? 0 : Math.max(0, now - outageStart);
    ctx.patch({ status: 'online', offlineSince: null });
    outbox.beginFlush(outage, outbox.restoredFlush);
    outbox.restoredFlush = false;
    outbox.restoredSince = null;
    outbox.sendAllPending();

    const first = !this.everReady;
    this.everReady = true;
    if (first) outbox.adoptLater();
    ctx.emit('onReady', first);
  }

  private heartbeat(hb: Heartbeat): void {
    const { state } = this.ctx;
    const head = Number(hb.headSeq);
    const patch: Patch = {};
    if (head > state.headSeq) patch.headSeq = head;
    const family = subjectFamilyOf(hb.mathFamily);
    if (!this.delivery.familyGuarded() && family !== state.options.mathFamily) {
      patch.options = { ...state.options, mathFamily: family };
    }
    if (Object.keys(patch).length > 0) this.ctx.patch(patch);
    if (head > this.ctx.state.lastSeq) void this.delivery.fill();
  }

  private permChanged(pc: PermChanged): void {
    const { state } = this.ctx;
    const perm: Perm = pc.perm ? permOf(pc.perm) : state.perm;
    this.ctx.emit('onPermChanged', perm, pc.canWrite, pc.perm?.actorUid ?? '');
    this.ctx.patch({ perm, canWrite: pc.canWrite, ...(state.groupId !== '' ? { groupEnded: pc.groupEnded } : {}) });
  }

  // ==== catch-up and reads =======================================================================

  /** Catches up now; a catch-up already running is joined. */
  fill(): Promise<void> {
    return this.delivery.fill();
  }

  loadOps(since: number, limit: number, pageId?: string): Promise<GetOpsResponse> {
    return this.delivery.loadOps(since, limit, pageId);
  }

  loadSnapshot(pageId: string): Promise<PageSnapshot> {
    return this.delivery.loadSnapshot(pageId);
  }

  noteMathFamily(): void {
    this.delivery.noteMathFamily();
  }

  // ==== own ops ==================================================================================

  send(op: Op, baseSeq?: number): string {
    return this.outbox.send(op, baseSeq);
  }

  sendEphemeral(op: Op): string | null {
    return this.outbox.sendEphemeral(op);
  }

  withdraw(opId: string): boolean {
    return this.outbox.withdraw(opId);
  }

  whenSettled(opId: string): Promise<OpOutcome> {
    return this.outbox.whenSettled(opId);
  }

  dropQueue(): void {
    this.outbox.dropQueue();
  }

  // ==== transient frames =========================================================================

  sendProgress(frame: MessageInitShape<typeof StrokeProgressSchema>): boolean {
    return this.transient.sendProgress(frame);
  }

  sendView(frame: MessageInitShape<typeof ViewProgressSchema>): boolean {
    return this.transient.sendView(frame);
  }

  sendLaser(frame: MessageInitShape<typeof LaserSchema>): boolean {
    return this.transient.sendLaser(frame);
  }

  sendSpotlight(frame: MessageInitShape<typeof SpotlightSchema>): boolean {
    return this.transient.sendSpotlight(frame);
  }

  sendPointer(frame: MessageInitShape<typeof PointerSchema>): boolean {
    return this.transient.sendPointer(frame);
  }

  sendTextDraft(frame: MessageInitShape<typeof TextDraftSchema>): boolean {
    return this.transient.sendTextDraft(frame);
  }

  sendPlaybackHealth(boardId: string, ok: boolean, reason: string): boolean {
    return this.transient.sendPlaybackHealth(boardId, ok, reason);
  }

  probeRtt(): void {
    this.transient.probeRtt();
  }
}
