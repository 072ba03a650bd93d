/**
 * One board kept in step with the server over one WebSocket plus two HTTP reads. It says hello,
 * catches up on missed ops, delivers every committed op exactly once and in seq order, and sends
 * the client's own ops with durable queuing, pacing, resend after reconnect and a per-op outcome.
 * It knows nothing of GraphQL, tokens or URLs: the application hands it the socket URL, the
 * subprotocols and the two HTTP reads.
 */
import { clone, create, type MessageInitShape } from '@bufbuild/protobuf';
import { cryptoRandomUnit, type RandomUnit } from '../../logic/random';
import { realTimers, type Timers } from '../../logic/timers';
import { DEFAULT_OPTIONS } from '../model/types';
import { subjectFamilyOf } from '../model/subjectFamily';
import type { Perm } from '../model/types';
import { MemoryQueue } from '../queue/memoryQueue';
import { LEASE_DEAD_MS } from '../queue/indexedDbQueue';
import { byClientSeq, type QueueStore } from '../queue/types';
import {
  ClientFrameSchema,
  HelloSchema,
  LaserSchema,
  OpSchema,
  PingSchema,
  PlaybackHealthSchema,
  PointerSchema,
  RejectReason,
  SpotlightSchema,
  StrokeProgressSchema,
  TextDraftSchema,
  ViewProgressSchema,
  decodeOpsBody,
  decodePageSnapshot,
  decodeServerFrame,
  encodeClientFrame,
  type Ack,
  type ClientFrame,
  type GetOpsResponse,
  type Heartbeat,
  type HelloOk,
  type Op,
  type PageSnapshot,
  type PermChanged,
  type Reject,
  type ServerFrame,
} from '../wire';
import { boardFieldsAfter } from './boardFields';
import { reconnectDelay } from './backoff';
import {
  ACK_DEAD_MS,
  CLOSE_BYE,
  CLOSE_BYE_REASON,
  CLOSE_DEAD,
  CLOSE_DEAD_REASON,
  CLOSE_REVOKED,
  DEAD_MS,
  FAMILY_GUARD_MS,
  FATAL_CLOSE,
  FILL_RETRY_MS,
  FLAP_MS,
  GAP_WAIT_MS,
  HEALTH_EVERY_MS,
  KNOWN_MAX,
  OFFLINE_MS_MAX,
  OPS_PAGE,
  OP_BURST,
  OP_RATE,
  PING_MS,
  PROBE_MS,
  PROTO_VERSION,
  QUEUE_MAX_BYTES,
  WATCHDOG_MS,
} from './constants';
import { newOpId } from './opId';
import { seenPageAfter, seenPageIdOf } from './seenPages';
import { OpPacer } from './opPacer';
import { TokenBucket } from './tokenBucket';
import type {
  OpDelivery,
  OpOutcome,
  SeenPage,
  SyncHandlers,
  SyncOptions,
  SyncSocket,
  SyncSocketFactory,
  SyncState,
} from './types';
import { permOf, showcaseOf, stageOf, msOfTimestamp, playbackStateName } from './wireState';

type Patch = { -readonly [K in keyof SyncState]?: SyncState[K] };

const browserSocket: SyncSocketFactory = (url, protocols) => {
  const Ctor = (globalThis as { WebSocket?: new (url: string, protocols: string[]) => SyncSocket }).WebSocket;
  if (Ctor === undefined) throw new Error('no WebSocket');
  return new Ctor(url, protocols);
};

function monotonicNow(): number {
  return typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();
}

/** The bytes of a socket message; text messages and other kinds give null. */
function bytesOfMessage(data: unknown): Uint8Array | null {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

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

function report(error: unknown): void {
  console.error('[board sync]', error);
}

interface Broadcast {
  readonly seq: number;
  readonly op: Op;
  readonly uid: string;
  readonly late: boolean;
}

type Waiter = (outcome: OpOutcome) => void;

export class BoardSync {
  readonly boardId: string;
  private readonly options: SyncOptions;
  private handlers: SyncHandlers;
  private readonly timers: Timers;
  private readonly random: RandomUnit;
  private readonly wallNow: () => number;
  private readonly mono: () => number;
  private readonly createSocket: SyncSocketFactory;
  private readonly newId: () => string;
  private readonly queue: QueueStore;
  private readonly flushOnly: boolean;

  private state: SyncState;
  private readonly observers = new Set<() => void>();
  private readonly listeners = new Set<(delivery: OpDelivery) => void>();
  private seen = new Map<string, SeenPage>();

  // ---- lifecycle ----
  private running = false;
  private released = false;
  private socket: SyncSocket | null = null;
  private open = false;
  /** Bumped whenever a pending dial or hello must be abandoned. */
  private epoch = 0;
  /** The epoch of the dial in progress, if any. */
  private dialingIn: number | null = null;
  private everReady = false;
  /** The connection whose hello was answered. */
  private helloOn: SyncSocket | null = null;
  private attempt = 0;
  private lastReceived = 0;
  private unackedSince: number | null = null;
  /** Start of the outage before the last reconnect, and when that reconnect came. */
  private flapMark: number | null = null;
  private onlineAt: number | null = null;

  // ---- ops ----
  private readonly pending = new Map<string, Op>();
  private readonly ephemeral = new Map<string, Op>();
  private readonly known = new Set<string>();
  private readonly early = new Map<number, Broadcast>();
  private readonly waiters = new Map<string, Waiter[]>();
  private clientSeq = 0;
  private readonly pacer: OpPacer;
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
  private restoredSince: number | null = null;
  /** The next flush sends ops of a previous run or a dead session. */
  private restoredFlush = false;

  // ---- catch-up, guards and probes ----
  private filling: Promise<void> | null = null;
  private familySetAt = -Infinity;
  private rttSince: number | null = null;
  private lastHealthAt = -Infinity;
  private healthNext: { boardId: string; ok: boolean; reason: string } | null = null;

  // ---- timers ----
  private retryTimer: unknown = null;
  private gapTimer: unknown = null;
  private fillRetryTimer: unknown = null;
  private pingTimer: unknown = null;
  private watchdogTimer: unknown = null;
  private adoptTimer: unknown = null;
  private healthTimer: unknown = null;

  constructor(options: SyncOptions, handlers: SyncHandlers = {}) {
    this.options = options;
    this.boardId = options.boardId;
    this.handlers = { ...handlers };
    this.timers = options.timers ?? realTimers;
    this.random = options.random ?? cryptoRandomUnit;
    this.wallNow = options.now ?? Date.now;
    this.mono = options.now ?? monotonicNow;
    this.createSocket = options.socket ?? browserSocket;
    this.newId = options.newId ?? newOpId;
    this.queue = options.queue ?? new MemoryQueue();
    this.flushOnly = options.flushOnly ?? false;
    this.pacer = new OpPacer(new TokenBucket(OP_RATE, OP_BURST, this.mono), this.timers, {
      open: () => this.socket !== null && this.open,
      live: (id) => this.pending.has(id) || this.ephemeral.has(id),
      send: (id) => this.sendOp(id),
    });
    const init = options.initial;
    this.state = Object.freeze<SyncState>({
      status: 'idle',
      closed: null,
      headSeq: init.headSeq,
      lastSeq: init.headSeq,
      perm: init.perm,
      canWrite: init.canWrite ?? false,
      isTeacher: init.isTeacher,
      currentPageId: init.currentPageId,
      boardClosed: init.closed,
      pending: 0,
      pendingInk: 0,
      offlineSince: null,
      queueFull: false,
      flushing: 0,
      flushFrom: null,
      flushAfterMs: 0,
      flushingInk: 0,
      flushedInk: 0,
      hidden: init.hidden ?? false,
      viewLocked: init.viewLocked ?? false,
      options: init.options ?? DEFAULT_OPTIONS,
      showcase: init.showcase ?? null,
      stage: init.stage ?? null,
      stageLive: false,
      tabsSeq: 0,
      groupId: init.groupId ?? '',
      groupEnded: init.groupEnded ?? false,
      playbacks: {},
      serverOffsetMs: 0,
      playbackHealth: {},
    });
  }

  // ==== observation ==============================================================================

  getState(): SyncState {
    return this.state;
  }

  subscribe(cb: () => void): () => void {
    this.observers.add(cb);
    return () => this.observers.delete(cb);
  }

  get seenPages(): ReadonlyMap<string, SeenPage> {
    return this.seen;
  }

  attach(handlers: SyncHandlers): void {
    this.handlers = { ...this.handlers, ...handlers };
  }

  listen(cb: (delivery: OpDelivery) => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  pendingOf(pageId: string): Op[] {
    return [...this.pending.values()].filter((op) => op.pageId === pageId);
  }

  lostAtEnd(): boolean {
    return this.strokesLostAtEnd || this.state.pendingInk > 0;
  }

  private setState(patch: Partial<SyncState>): void {
    this.state = Object.freeze({ ...this.state, ...patch });
    for (const cb of [...this.observers]) {
      try {
        cb();
      } catch (error) {
        report(error);
      }
    }
  }

  private call<K extends keyof SyncHandlers>(name: K, ...args: Parameters<NonNullable<SyncHandlers[K]>>): void {
    const handler = this.handlers[name] as ((...a: unknown[]) => void) | undefined;
    if (handler === undefined) return;
    try {
      handler.apply(this.handlers, args);
    } catch (error) {
      report(error);
    }
  }

  /** Counters derived from the pending ops, with `patch` applied in the same change. */
  private counts(patch: Patch = {}): Patch {
    const pendingInk = inkCount(this.pending.values());
    const flushing = patch.flushing ?? this.state.flushing;
    return {
      ...patch,
      pending: this.pending.size,
      pendingInk,
      flushingInk: flushing > 0 ? pendingInk : 0,
      flushedInk: this.flushed.size,
    };
  }

  // ==== lifecycle ================================================================================

  start(): void {
    if (this.running) return;
    this.running = true;
    if (this.released) {
      this.released = false;
      this.queue.renew?.();
    }
    this.setState({ status: 'connecting', closed: null });
    void this.connect();
  }

  stop(): void {
    this.shutdown('closed', null);
  }

  /** "Try again". */
  retryNow(): void {
    if (this.state.status === 'online') return;
    if (!this.running) {
      if (this.state.closed?.code === CLOSE_REVOKED) return;
      this.start();
      return;
    }
    if (this.retryTimer !== null) {
      this.timers.clearTimeout(this.retryTimer);
      this.retryTimer = null;
      this.attempt = 0;
      void this.connect();
    }
  }

  private shutdown(status: 'closed', closed: { code: number; reason: string } | null): void {
    const wasRunning = this.running;
    this.running = false;
    this.epoch += 1;
    for (const name of [
      'retryTimer',
      'gapTimer',
      'fillRetryTimer',
      'pingTimer',
      'watchdogTimer',
      'adoptTimer',
      'healthTimer',
    ] as const) {
      if (this[name] !== null) this.timers.clearTimeout(this[name]);
      this[name] = null;
    }
    this.healthNext = null;
    this.rttSince = null;
    const socket = this.detach();
    if (socket !== null && closed === null) {
      try {
        socket.close(CLOSE_BYE, CLOSE_BYE_REASON);
      } catch {
        // already closed
      }
    }
    if (!this.released) {
      this.released = true;
      this.queue.release?.();
    }
    if (wasRunning || this.state.status !== status || closed !== null) this.setState({ status, ...(closed ? { closed } : {}) });
  }

  /** Forgets the current socket: its later events are ignored. */
  private detach(): SyncSocket | null {
    const socket = this.socket;
    this.socket = null;
    this.open = false;
    this.pacer.clear();
    this.unackedSince = null;
    // Ephemeral ops are not resent; one the server took comes back through catch-up as own.
    this.ephemeral.clear();
    for (const name of ['pingTimer', 'watchdogTimer'] as const) {
      if (this[name] !== null) this.timers.clearTimeout(this[name]);
      this[name] = null;
    }
    if (socket !== null) {
      socket.onopen = null;
      socket.onmessage = null;
      socket.onclose = null;
      // Some socket implementations (Node's `ws`) throw on an error event nobody listens to.
      socket.onerror = () => undefined;
    }
    return socket;
  }

  // ==== connecting ===============================================================================

  private async connect(): Promise<void> {
    if (!this.running || this.socket !== null || this.dialingIn === this.epoch) return;
    const epoch = this.epoch;
    this.dialingIn = epoch;
    try {
      if (!this.loaded) await this.loadQueue();
      if (epoch !== this.epoch || !this.running) return;
      let protocols: string[];
      try {
        protocols = [...(await this.options.protocols())];
      } catch {
        if (epoch === this.epoch && this.running) this.lost(this.wallNow());
        return;
      }
      if (epoch !== this.epoch || !this.running) return;
      let socket: SyncSocket;
      try {
        socket = this.createSocket(this.options.url, protocols);
        socket.binaryType = 'arraybuffer';
      } catch {
        this.lost(this.wallNow());
        return;
      }
      this.socket = socket;
      socket.onopen = () => {
        if (this.socket === socket) this.opened();
      };
      socket.onmessage = (event) => {
        if (this.socket === socket) this.received(event.data);
      };
      socket.onclose = (event) => {
        if (this.socket === socket) this.closedBy(event.code, event.reason);
      };
      socket.onerror = () => {
        // The close event that follows does the work.
      };
    } finally {
      if (this.dialingIn === epoch) this.dialingIn = null;
    }
  }

  private opened(): void {
    this.open = true;
    this.lastReceived = this.mono();
    this.armWatchdog();
    const now = this.wallNow();
    const starts = [this.state.offlineSince, this.restoredSince].filter((t): t is number => t !== null);
    const offlineMs = starts.length === 0 ? 0 : Math.min(OFFLINE_MS_MAX, Math.max(0, Math.round(now - Math.min(...starts))));
    this.sendFrame({
      case: 'hello',
      value: create(HelloSchema, {
        protoVersion: PROTO_VERSION,
        boardId: this.boardId,
        lastSeq: BigInt(this.state.lastSeq),
        reopen: this.everReady,
        pendingOps: this.pending.size,
        offlineMs,
        clientMs: BigInt(Math.round(now)),
        flushOnly: this.flushOnly,
      }),
    });
  }

  private sendFrame(kind: ClientFrame['kind']): boolean {
    const socket = this.socket;
    if (socket === null || !this.open) return false;
    const encoded = encodeClientFrame(create(ClientFrameSchema, { kind }));
    if (!encoded.ok) return false;
    try {
      socket.send(encoded.bytes);
      return true;
    } catch {
      return false;
    }
  }

  private closedBy(code: number, reason: string): void {
    this.detach();
    this.epoch += 1;
    if (FATAL_CLOSE.has(code)) {
      this.shutdown('closed', { code, reason });
      this.call('onClosed', code, reason);
      return;
    }
    this.lost(this.wallNow());
  }

  /** The connection is gone (not fatally): offline, and try again later. */
  private lost(at: number): void {
    if (!this.running) return;
    if (this.state.offlineSince === null) {
      // A reconnect that did not last keeps the start of the outage before it.
      const flapped = this.onlineAt !== null && this.flapMark !== null && at - this.onlineAt < FLAP_MS;
      this.setState({ status: 'offline', offlineSince: flapped ? this.flapMark : at });
    } else if (this.state.status !== 'offline') {
      this.setState({ status: 'offline' });
    }
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (!this.running || this.retryTimer !== null) return;
    const delay = reconnectDelay(this.attempt, this.random);
    this.attempt += 1;
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      void this.connect();
    }, delay);
  }

  // ==== watchdog and pings =======================================================================

  private armWatchdog(): void {
    this.watchdogTimer = this.timers.setTimeout(() => {
      this.watchdogTimer = null;
      this.watch();
    }, WATCHDOG_MS);
  }

  private watch(): void {
    if (this.socket === null) return;
    const now = this.mono();
    const quiet = now - this.lastReceived;
    const ackLost = this.pending.size > 0 && this.unackedSince !== null && now - this.unackedSince > ACK_DEAD_MS;
    if (quiet > DEAD_MS || ackLost) {
      this.abandon(quiet);
      return;
    }
    if (quiet > PROBE_MS && this.open) this.sendFrame({ case: 'ping', value: create(PingSchema) });
    this.armWatchdog();
  }

  /** Gives up a connection that went silent or lost an op frame, and dials again. */
  private abandon(quiet: number): void {
    const socket = this.detach();
    this.epoch += 1;
    try {
      socket?.close(CLOSE_DEAD, CLOSE_DEAD_REASON);
    } catch {
      // already closed
    }
    this.lost(this.wallNow() - Math.max(0, quiet - PROBE_MS));
  }

  private armPing(): void {
    if (this.pingTimer !== null) this.timers.clearTimeout(this.pingTimer);
    this.pingTimer = this.timers.setTimeout(() => {
      this.pingTimer = null;
      if (this.sendFrame({ case: 'ping', value: create(PingSchema) })) this.armPing();
    }, PING_MS);
  }

  // ==== receiving ================================================================================

  private received(data: unknown): void {
    const bytes = bytesOfMessage(data);
    if (bytes === null) return;
    this.lastReceived = this.mono();
    const decoded = decodeServerFrame(bytes);
    if (!decoded.ok) return;
    this.dispatch(decoded.value);
  }

  private dispatch(frame: ServerFrame): void {
    const k = frame.kind;
    switch (k.case) {
      case 'helloOk':
        void this.helloOk(k.value);
        return;
      case 'ack':
        this.acked(k.value);
        return;
      case 'reject':
        this.rejected(k.value);
        return;
      case 'opBroadcast':
        this.receive({ seq: Number(k.value.seq), op: k.value.op ?? create(OpSchema), uid: k.value.uid, late: k.value.late });
        return;
      case 'heartbeat':
        this.heartbeat(k.value);
        return;
      case 'permChanged':
        this.permChanged(k.value);
        return;
      case 'pong':
        if (this.rttSince !== null) {
          const rtt = this.mono() - this.rttSince;
          this.rttSince = null;
          this.call('onRtt', rtt);
        }
        return;
      case 'strokeProgress':
        this.call('onEphemeral', k.value);
        return;
      case 'strokeCancel':
        this.call('onStrokeCancel', k.value.strokeId);
        return;
      case 'viewProgress':
        this.call('onViewProgress', k.value);
        return;
      case 'laser':
        this.call('onLaser', k.value);
        return;
      case 'spotlight':
        this.call('onSpotlight', k.value);
        return;
      case 'pointer':
        this.call('onPointer', k.value);
        return;
      case 'textDraft':
        this.call('onTextDraft', k.value);
        return;
      case 'playbackHealth':
        if (this.state.isTeacher && k.value.uid !== '') {
          const { boardId, ok, reason } = k.value;
          this.setState({ playbackHealth: { ...this.state.playbackHealth, [k.value.uid]: { boardId, ok, reason } } });
        }
        return;
      default:
        // `close` only announces the close; the socket's own close event acts.
        return;
    }
  }

  // ==== hello ====================================================================================

  private async helloOk(h: HelloOk): Promise<void> {
    const socket = this.socket;
    // A repeated answer on the same connection changes nothing.
    if (socket === null || this.helloOn === socket) return;
    this.helloOn = socket;
    const epoch = this.epoch;
    this.attempt = 0;
    if (this.flushOnly) {
      this.setState({ status: 'online', offlineSince: null });
      await this.adopt();
      if (epoch !== this.epoch || !this.running) return;
      this.beginFlush(0, true);
      this.sendAllPending();
      if (this.pending.size === 0) this.stop();
      return;
    }
    const perm = h.perm ? permOf(h.perm) : this.state.perm;
    if (this.everReady && (h.canWrite !== this.state.canWrite || perm.stage !== this.state.perm.stage)) {
      this.call('onPermChanged', perm, h.canWrite);
    }
    const playbacks = { ...this.state.playbacks };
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
    this.setState({
      headSeq: Math.max(this.state.headSeq, Number(h.headSeq)),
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
      ...(serverNow !== null ? { serverOffsetMs: serverNow - this.wallNow() } : {}),
    });
    this.armPing();

    if (this.state.headSeq > this.state.lastSeq) await this.fill();
    if (epoch !== this.epoch || this.socket !== socket || !this.running) return;
    await this.adopt();
    if (epoch !== this.epoch || this.socket !== socket || !this.running) return;

    this.flushed.clear();
    const outageStart = this.state.offlineSince;
    const now = this.wallNow();
    this.flapMark = outageStart;
    this.onlineAt = now;
    const outage = outageStart === null ? 0 : Math.max(0, now - outageStart);
    this.setState({ status: 'online', offlineSince: null });
    this.beginFlush(outage, this.restoredFlush);
    this.restoredFlush = false;
    this.restoredSince = null;
    this.sendAllPending();

    const first = !this.everReady;
    this.everReady = true;
    if (first) {
      this.adoptTimer = this.timers.setTimeout(() => {
        this.adoptTimer = null;
        void this.adopt();
      }, LEASE_DEAD_MS + 1000);
    }
    this.call('onReady', first);
  }

  private beginFlush(outage: number, restored: boolean): void {
    this.flushIds = new Set(this.pending.keys());
    const n = this.flushIds.size;
    this.setState(
      this.counts({
        flushing: n,
        flushFrom: n > 0 ? this.wallNow() : null,
        flushAfterMs: restored || this.flushOnly ? Infinity : outage,
      }),
    );
  }

  private sendAllPending(): void {
    for (const id of [...this.pending.keys()]) this.transmit(id);
  }

  // ==== delivery in seq order ====================================================================

  private receive(b: Broadcast): void {
    const expected = this.state.lastSeq + 1;
    if (b.seq < expected) return;
    if (b.seq > expected) {
      this.early.set(b.seq, b);
      if (b.seq > this.state.headSeq) this.setState({ headSeq: b.seq });
      if (this.gapTimer !== null) this.timers.clearTimeout(this.gapTimer);
      this.gapTimer = this.timers.setTimeout(() => {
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
      const next = this.early.get(this.state.lastSeq + 1);
      if (next === undefined) break;
      this.early.delete(next.seq);
      this.advance(next);
    }
    for (const seq of [...this.early.keys()]) if (seq <= this.state.lastSeq) this.early.delete(seq);
    if (this.early.size === 0 && this.gapTimer !== null) {
      this.timers.clearTimeout(this.gapTimer);
      this.gapTimer = null;
    }
  }

  /** Applies one committed op: the sync's own fields first, then the listeners. */
  private advance(b: Broadcast): void {
    const { seq, op, uid, late } = b;
    this.early.delete(seq);
    const own = this.known.has(op.opId) || this.pending.has(op.opId) || this.ephemeral.has(op.opId);
    const serverNow = this.wallNow() + this.state.serverOffsetMs;
    const change = boardFieldsAfter(this.state, op, seq, uid, serverNow);
    if (change.familySet) this.familySetAt = this.mono();
    const pageId = seenPageIdOf(op);
    const page = seenPageAfter(this.seen.get(pageId), op);
    if (page !== null) this.seen = new Map(this.seen).set(pageId, page);
    this.setState({ ...change.patch, lastSeq: seq, headSeq: Math.max(this.state.headSeq, seq) });
    const delivery: OpDelivery = { seq, op, uid, late, own };
    this.call('onOp', delivery);
    for (const cb of [...this.listeners]) {
      try {
        cb(delivery);
      } catch (error) {
        report(error);
      }
    }
  }

  // ==== catch-up =================================================================================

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
    let failed = false;
    for (;;) {
      const since = this.state.lastSeq;
      let body: GetOpsResponse;
      try {
        const decoded = decodeOpsBody(await this.options.fetchOps(since, OPS_PAGE));
        if (!decoded.ok) throw new Error(decoded.detail);
        body = decoded.value;
      } catch {
        failed = true;
        break;
      }
      if (!this.running && this.state.status === 'closed') return;
      const head = Number(body.headSeq);
      if (head > this.state.headSeq) this.setState({ headSeq: head });
      for (const entry of body.ops) {
        // An entry without an op still takes its seq (it is not a gap).
        this.receive({ seq: Number(entry.seq), op: entry.op ?? create(OpSchema), uid: entry.uid, late: entry.late });
      }
      if (!body.more || body.ops.length === 0 || this.state.lastSeq === since) break;
    }
    this.drainEarly();
    if (failed && this.early.size > 0 && this.fillRetryTimer === null && this.running) {
      this.fillRetryTimer = this.timers.setTimeout(() => {
        this.fillRetryTimer = null;
        void this.fill();
      }, FILL_RETRY_MS);
    }
  }

  async loadOps(since: number, limit: number, pageId?: string): Promise<GetOpsResponse> {
    const decoded = decodeOpsBody(await this.options.fetchOps(since, limit, pageId));
    if (!decoded.ok) throw new Error(decoded.detail);
    return decoded.value;
  }

  async loadSnapshot(pageId: string): Promise<PageSnapshot> {
    const decoded = decodePageSnapshot(await this.options.fetchSnapshot(pageId));
    if (!decoded.ok) throw new Error(decoded.detail);
    return decoded.value;
  }

  // ==== server frames ============================================================================

  private heartbeat(hb: Heartbeat): void {
    const head = Number(hb.headSeq);
    const patch: Patch = {};
    if (head > this.state.headSeq) patch.headSeq = head;
    const family = subjectFamilyOf(hb.mathFamily);
    if (this.mono() - this.familySetAt >= FAMILY_GUARD_MS && family !== this.state.options.mathFamily) {
      patch.options = { ...this.state.options, mathFamily: family };
    }
    if (Object.keys(patch).length > 0) this.setState(patch);
    if (head > this.state.lastSeq) void this.fill();
  }

  noteMathFamily(): void {
    this.familySetAt = this.mono();
  }

  private permChanged(pc: PermChanged): void {
    const perm: Perm = pc.perm ? permOf(pc.perm) : this.state.perm;
    this.call('onPermChanged', perm, pc.canWrite, pc.perm?.actorUid ?? '');
    this.setState({ perm, canWrite: pc.canWrite, ...(this.state.groupId !== '' ? { groupEnded: pc.groupEnded } : {}) });
  }

  // ==== own ops ==================================================================================

  send(op: Op, baseSeq?: number): string {
    const o = clone(OpSchema, op);
    if (o.opId === '') o.opId = this.newId();
    this.clientSeq += 1;
    o.clientSeq = BigInt(this.clientSeq);
    const base = baseSeq !== undefined && baseSeq < this.state.lastSeq ? baseSeq : this.state.lastSeq;
    o.baseSeq = BigInt(Math.max(0, Math.floor(base)));
    if (o.sentMs === 0n) o.sentMs = BigInt(Math.round(this.wallNow()));
    if (o.stageBaseSeq === 0n) o.stageBaseSeq = BigInt(this.options.stageBaseSeq?.() ?? 0);
    this.pending.delete(o.opId);
    this.pending.set(o.opId, o);
    this.persist(o.opId);
    this.setState(this.counts());
    if (this.state.status === 'online' && this.open) this.transmit(o.opId);
    return o.opId;
  }

  sendEphemeral(op: Op): string | null {
    if (this.state.status !== 'online' || !this.open) return null;
    const o = clone(OpSchema, op);
    if (o.opId === '') o.opId = this.newId();
    this.clientSeq += 1;
    o.clientSeq = BigInt(this.clientSeq);
    o.baseSeq = BigInt(this.state.lastSeq);
    if (o.sentMs === 0n) o.sentMs = BigInt(Math.round(this.wallNow()));
    if (o.stageBaseSeq === 0n) o.stageBaseSeq = BigInt(this.options.stageBaseSeq?.() ?? 0);
    this.ephemeral.set(o.opId, o);
    this.remember(o.opId);
    this.transmit(o.opId);
    return o.opId;
  }

  withdraw(opId: string): boolean {
    if (!this.pending.has(opId)) return false;
    this.pending.delete(opId);
    this.pacer.drop(opId);
    this.unpersisted = this.unpersisted.filter((id) => id !== opId);
    void this.queue.remove(opId).catch(() => undefined);
    const patch = this.leaveFlush(opId);
    if (this.pending.size === 0) this.unackedSince = null;
    this.setState(this.counts(patch));
    if (this.flushOnly && this.pending.size === 0 && this.state.status === 'online') this.stop();
    return true;
  }

  whenSettled(opId: string): Promise<OpOutcome> {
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

  private remember(opId: string): void {
    this.known.delete(opId);
    this.known.add(opId);
    while (this.known.size > KNOWN_MAX) {
      const oldest = this.known.values().next().value;
      if (oldest === undefined) break;
      this.known.delete(oldest);
    }
  }

  private acked(ack: Ack): void {
    const op = this.pending.get(ack.opId);
    if (op === undefined && !this.ephemeral.has(ack.opId)) return; // already settled or withdrawn
    if (op !== undefined && this.flushIds.has(ack.opId)) {
      const key = strokeKeyOf(op);
      if (key !== null) this.flushed.add(key);
    }
    const seq = Number(ack.seq);
    const canonical = ack.canonical ?? null;
    this.settle(ack.opId);
    this.call('onAck', ack.opId, seq, canonical);
    this.resolveWaiters(ack.opId, { ok: true, seq, op: canonical });
  }

  private rejected(rej: Reject): void {
    const op = this.pending.get(rej.opId);
    if (op === undefined && !this.ephemeral.has(rej.opId)) return;
    if (op !== undefined && strokeKeyOf(op) !== null && rej.reason === RejectReason.BOARD_CLOSED) {
      this.strokesLostAtEnd = true;
    }
    this.settle(rej.opId);
    this.call('onReject', rej.opId, rej.reason, rej.n, op ?? null);
    this.resolveWaiters(rej.opId, { ok: false, reason: rej.reason });
  }

  /** The op has left the current flush (outcome or withdrawal). */
  private leaveFlush(opId: string): Patch {
    if (!this.flushIds.delete(opId)) return {};
    const flushing = this.flushIds.size;
    return flushing === 0 ? { flushing, flushFrom: null } : { flushing };
  }

  private settle(opId: string): void {
    this.ephemeral.delete(opId);
    const wasPending = this.pending.delete(opId);
    if (wasPending) {
      this.unpersisted = this.unpersisted.filter((id) => id !== opId);
      void this.queue
        .remove(opId)
        .then(() => (this.state.queueFull ? this.checkFull() : undefined))
        .catch(() => undefined);
    }
    this.remember(opId);
    this.unackedSince = this.pending.size > 0 ? this.mono() : null;
    this.setState(this.counts(this.leaveFlush(opId)));
    if (this.flushOnly && this.pending.size === 0 && this.state.status === 'online') this.stop();
  }

  // ==== pacing ===================================================================================

  private transmit(opId: string): void {
    this.pacer.push(opId);
  }

  private sendOp(opId: string): void {
    const op = this.pending.get(opId) ?? this.ephemeral.get(opId);
    if (op === undefined) return;
    if (this.sendFrame({ case: 'op', value: op }) && this.unackedSince === null) this.unackedSince = this.mono();
  }

  // ==== durable queue ============================================================================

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
    if (full !== this.state.queueFull) this.setState({ queueFull: full });
  }

  private flushUnpersisted(): void {
    const ids = this.unpersisted;
    this.unpersisted = [];
    for (const id of ids) this.persist(id);
  }

  private loadQueue(): Promise<void> {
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
      this.restoredSince = since ?? this.wallNow();
      this.restoredFlush = true;
      this.flushIds = new Set(this.pending.keys());
      this.setState({ flushing: this.flushIds.size, flushAfterMs: Infinity });
    }
    this.setState(this.counts());
  }

  /** Takes over ops of dead queue sessions of this board. */
  private async adopt(): Promise<void> {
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
    if (!this.running || added.length === 0) return;
    if (this.state.status === 'online') {
      for (const id of added) this.flushIds.add(id);
      this.setState({
        flushing: this.flushIds.size,
        flushFrom: this.state.flushFrom ?? this.wallNow(),
        flushAfterMs: Infinity,
      });
      this.setState(this.counts());
      for (const id of added) this.transmit(id);
    } else {
      this.restoredFlush = true;
      this.setState(this.counts());
    }
  }

  dropQueue(): void {
    void this.queue.clear().catch(() => undefined);
  }

  // ==== transient frames =========================================================================

  private sendTransient(kind: ClientFrame['kind']): boolean {
    if (this.state.status !== 'online') return false;
    return this.sendFrame(kind);
  }

  sendProgress(frame: MessageInitShape<typeof StrokeProgressSchema>): boolean {
    return this.sendTransient({ case: 'strokeProgress', value: create(StrokeProgressSchema, frame) });
  }

  sendView(frame: MessageInitShape<typeof ViewProgressSchema>): boolean {
    return this.sendTransient({ case: 'viewProgress', value: create(ViewProgressSchema, frame) });
  }

  sendLaser(frame: MessageInitShape<typeof LaserSchema>): boolean {
    return this.sendTransient({ case: 'laser', value: create(LaserSchema, frame) });
  }

  sendSpotlight(frame: MessageInitShape<typeof SpotlightSchema>): boolean {
    return this.sendTransient({ case: 'spotlight', value: create(SpotlightSchema, frame) });
  }

  sendPointer(frame: MessageInitShape<typeof PointerSchema>): boolean {
    return this.sendTransient({ case: 'pointer', value: create(PointerSchema, frame) });
  }

  sendTextDraft(frame: MessageInitShape<typeof TextDraftSchema>): boolean {
    return this.sendTransient({ case: 'textDraft', value: create(TextDraftSchema, frame) });
  }

  /** Spaced at least `HEALTH_EVERY_MS` apart; within the window the newest state waits for its end. */
  sendPlaybackHealth(boardId: string, ok: boolean, reason: string): boolean {
    if (this.state.status !== 'online') return false;
    const wait = this.lastHealthAt + HEALTH_EVERY_MS - this.mono();
    if (wait > 0) {
      this.healthNext = { boardId, ok, reason };
      if (this.healthTimer === null) {
        this.healthTimer = this.timers.setTimeout(() => {
          this.healthTimer = null;
          const next = this.healthNext;
          this.healthNext = null;
          if (next !== null) this.sendPlaybackHealth(next.boardId, next.ok, next.reason);
        }, wait);
      }
      return true;
    }
    const sent = this.sendFrame({
      case: 'playbackHealth',
      value: create(PlaybackHealthSchema, { boardId, ok, reason: ok ? '' : reason }),
    });
    if (sent) this.lastHealthAt = this.mono();
    return sent;
  }

  probeRtt(): void {
    if (this.state.status !== 'online' || this.rttSince !== null) return;
    const at = this.mono();
    if (this.sendFrame({ case: 'ping', value: create(PingSchema) })) this.rttSince = at;
  }
}
