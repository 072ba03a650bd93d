/**
 * What every part of the board engine shares: the state, the page records, timers, notices and
 * redraw requests, the life cycle and the queries. The engine is one object built up in layers,
 * one concern per file, from this core to `BoardEngine` (boardEngine.ts tells the whole).
 */
import { createStore, type StoreCell } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';
import { BOARD_H, BOARD_W } from '../model/constants';
import { bounds, overlap } from '../model/geometry';
import type { IntTransform } from '../model/integerTransform';
import { studentMode } from '../model/permissions';
import { byZ } from '../model/zOrder';
import type { BObject, PageInfo, PageState, Perm, Tool } from '../model/types';
import type { BoardSync, OpDelivery, SyncState } from '../sync';
import { newUndo, push, type UndoEntry, type UndoState } from '../undo';
import { RejectReason, type ObjectType, type Op, type ViewProgress } from '../wire';
import { strokeCount, type ClearTarget } from './clearScope';
import { LateInk, LostStrokes, pagesLabel } from './gathering';
import { livePages } from './pageOrder';
import type { BoardKind, LostKind, SeenClear } from './rejections';
import { PrimeQueue, ThumbSchedule, type IdleRunner } from './thumbnails';
import {
  BOARD_INK,
  VIEW_UI_START,
  type BoardNotice,
  type DrawLayer,
  type EngineOptions,
  type EngineState,
  type NoticeTone,
  type WaitOutcome,
} from './types';
import { initialCanWrite } from './writeRight';

/** The engine's record of one page. */
export interface PageRec {
  info: PageInfo;
  state: PageState | null;
  /** Ops that arrived while the page was loading. */
  buffer: OpDelivery[] | null;
  /** An own `AddPage` not yet committed: placed where it was asked for. */
  pendingAdd: boolean;
  /** An own `DeletePage` not yet committed. */
  hiding: boolean;
  loading: Promise<void> | null;
  ownersResolved: Promise<void> | null;
}

/** An own transform not yet echoed. */
export interface OwnTransform {
  readonly pageId: string;
  readonly ids: ReadonlySet<string>;
  readonly t: IntTransform;
  dirty: boolean;
  /** It is part of the page as held now (false after the page was read again). */
  applied: boolean;
}

/** Objects a clear removed, kept for a restore. */
export interface KeptClear {
  readonly pageId: string;
  readonly objects: Map<string, BObject>;
  readonly until: number;
  unsure: boolean;
}

/** An own clear on its way. */
export interface OwnClear {
  readonly opId: string;
  readonly pageId: string;
  readonly target: ClearTarget;
  /** Ids predicted in scope (scoped clears). */
  readonly ids: readonly string[];
  landed: boolean;
  seq: number;
  failed: boolean;
}

/** The user's stroke, highlighter line or shape while it is drawn. */
export interface Drawing {
  readonly pageId: string;
  readonly tool: Tool;
  readonly type: ObjectType;
  readonly baseSeq: number;
  readonly id: string;
  /** Board units; a highlighter or shape has two points whose end moves. */
  points: number[];
  /** Event time of each point (pen strokes). */
  readonly times: number[];
  readonly color: string;
  readonly size: number;
  readonly dashed: boolean;
  readonly finger: boolean;
  /** Points already sent in live frames, and frames sent. */
  sent: number;
  frames: number;
  lastSentAt: number;
  /** The one pending timer that sends what is left (built-in 16 ms, core 20 ms, hold end). */
  tailTimer: unknown;
  /** Finger strokes send nothing before this time (engine clock). */
  holdUntil: number;
  /** Last change (engine clock). */
  at: number;
  /** The core live path runs this stroke (off for good after a failure). */
  core: boolean;
  /** The smooth pen runs this stroke (off for good after a failure). */
  smooth: boolean;
  smoothTimer: unknown;
  /** The smooth pen's provisional tail, drawn on this machine only. */
  tail: number[];
  /** Highlighter: its end moved since the last frame. */
  moved: boolean;
}

/** One erasing drag. */
export interface Erasing {
  readonly pageId: string;
  /** Strokes that existed before the drag, deleted so far. */
  readonly roots: Set<string>;
  /** Pieces this drag added, by id. */
  readonly pieces: Map<string, BObject>;
  /** Changes not yet sent: objects to delete and pieces to add. */
  dels: BObject[];
  adds: BObject[];
  readonly items: UndoEntry[];
  timer: unknown;
}

/** Text being typed in one box. */
export interface Typing {
  readonly pageId: string;
  readonly id: string;
  readonly isNew: boolean;
  readonly before: BObject | null;
  text: string;
  readonly anchor: [number, number];
}

const newUuid = () => crypto.randomUUID();

export abstract class EngineCore {
  readonly viewer: { readonly id: string; readonly isTeacher: boolean };
  protected readonly opts: EngineOptions;
  protected readonly sync: BoardSync;
  protected readonly timers: Timers;
  protected readonly now: () => number;
  protected readonly newId: () => string;
  protected readonly store: StoreCell<EngineState>;
  protected readonly drawListeners = new Set<(layer: DrawLayer, obj?: BObject) => void>();
  protected readonly recs = new Map<string, PageRec>();
  protected readonly owners = new Map<string, string>();
  protected readonly inkAt = new Map<string, number>();
  protected readonly reverts = new Map<string, () => void>();
  protected readonly waiters = new Map<string, (o: WaitOutcome) => void>();
  protected readonly ownXf = new Map<string, OwnTransform>();
  /** Own pieces already cut again by erasing: their echo adds nothing. */
  protected readonly cutSet = new Set<string>();
  protected readonly kept = new Map<number, KeptClear>();
  protected readonly clearsSeen = new Map<string, SeenClear[]>();
  protected readonly ownClears = new Map<string, OwnClear>();
  protected readonly thumbs: ThumbSchedule;
  protected readonly lost: LostStrokes;
  protected readonly late: LateInk;
  protected readonly timersHeld = new Set<unknown>();
  protected history: UndoState = newUndo();
  protected detach: (() => void) | null = null;
  protected disposed = false;
  protected noticeSeq = 0;
  protected coalesceTimer: unknown = null;
  protected syncSeen: SyncState;
  protected connected = false;
  protected ownPageMove: string | null = null;
  /** An own deletion of the class's page on its way, and the page the class was moved to meanwhile. */
  protected classGuess: { deleted: string; guess: string } | null = null;
  protected clearOffer: { entry: UndoEntry | null; clear: OwnClear } | null = null;
  protected actor: { uid: string; at: number } | null = null;
  protected revokedToldAt = -Infinity;
  /** Write access was taken away (not merely never given). */
  protected revoked = false;
  protected lastConnChange: number | null = null;
  protected drawing: Drawing | null = null;
  protected erasing: Erasing | null = null;
  protected typing: Typing | null = null;
  protected nudgeAcc: { dx: number; dy: number; ids: string[]; pageId: string; timer: unknown; originals: Map<string, BObject> } | null = null;
  protected backgroundLoad = false;
  /** Pages whose load met a restore it could not rebuild: read again once loaded. */
  protected readonly rereadAfterLoad = new Set<string>();
  protected readonly refusedAdds = new Set<string>();
  /** Background images of material and assigned pages, by page. */
  protected readonly bgUrls = new Map<string, string>();
  protected readonly primer: PrimeQueue;
  protected readonly kind: BoardKind;
  /** Group boards: the group presents, so page turns are sent and followed. */
  protected presenting = false;
  /** Viewers of a shown work: the page the showcase names, kept while the student turns pages. */
  protected pinnedPage: string | null = null;
  /** Done reports whose lock was already explained (page and report time). */
  protected readonly doneTold = new Set<string>();

  constructor(options: EngineOptions) {
    this.opts = options;
    this.sync = options.sync;
    this.viewer = options.viewer;
    this.timers = options.timers ?? realTimers;
    this.now = options.now ?? (() => this.timers.now());
    this.newId = options.newId ?? newUuid;
    this.kind = options.workspace ? 'workspace' : options.group ? 'group' : 'board';
    const idle: IdleRunner = options.idle ?? ((run) => this.later(run, 0));
    this.thumbs = new ThumbSchedule(this.timers, (id) => (this.opts.drawThumb ? this.opts.drawThumb(id) : void this.drawThumbnail(id)), idle);
    this.primer = new PrimeQueue((pageId) => {
      const url = this.bgUrls.get(pageId);
      return url && this.opts.loadImage ? this.opts.loadImage(url) : Promise.resolve(null);
    });
    this.lost = new LostStrokes(this.timers, (kind, count) => this.lostDone(kind, count));
    this.late = new LateInk(this.timers, (uid, count, pages) =>
      this.notice('bLate', 'info', { name: this.nameOf(uid), count, pages: pagesLabel(pages), uid }, true),
    );

    const init = options.initial;
    const s = this.sync.getState();
    this.syncSeen = s;
    for (const p of init.pages) {
      const info: PageInfo = { id: p.id, idx: p.idx, deleted: p.deleted, thumb: p.thumbnailUrl ?? null, load: 'idle' };
      const { id: _i, idx: _x, deleted: _d, thumbnailUrl: _t, backgroundUrl, ...traits } = p;
      if (backgroundUrl) this.bgUrls.set(p.id, backgroundUrl);
      Object.assign(info, traits);
      this.recs.set(p.id, this.newRec(info));
    }
    for (const [id, seen] of this.sync.seenPages) {
      const rec = this.recs.get(id);
      if (rec) {
        if (seen.deleted) rec.info.deleted = true;
        if (seen.background !== undefined) rec.info.background = seen.background;
      } else if (!seen.deleted) {
        this.recs.set(id, this.newRec({ id, idx: seen.idx ?? this.recs.size, deleted: false, thumb: null, load: 'idle', ...(seen.background !== undefined ? { background: seen.background } : {}) }));
      }
    }
    const perm = s.perm.version > init.perm.version ? s.perm : init.perm;
    const closed = init.closed || s.boardClosed;
    const order = this.order();
    const live = (id: string) => order.includes(id);
    const current =
      this.kind === 'board' && !closed && live(s.currentPageId)
        ? s.currentPageId
        : live(init.currentPageId)
          ? init.currentPageId
          : (order[0] ?? '');
    const ink = options.inkDefault ?? BOARD_INK;
    const owner = options.workspace?.owner ?? false;
    const leads = this.kind === 'workspace' ? owner : this.viewer.isTeacher;
    this.store = createStore<EngineState>({
      rev: 0,
      boardId: init.id,
      pages: [],
      currentPageId: current,
      viewPageId: current,
      perm,
      canWrite: initialCanWrite({ boardKind: this.kind, closed, isTeacher: this.viewer.isTeacher, viewerId: this.viewer.id, owner, perm }),
      isTeacher: this.viewer.isTeacher,
      closed,
      tool: 'pen',
      shape: 'rect',
      sides: 6,
      shapePicked: false,
      color: ink.color,
      hlColor: ink.hlColor,
      size: ink.size,
      fontSize: 30,
      bold: false,
      italic: false,
      dashed: false,
      selectedId: null,
      selection: [],
      viewLocked: s.viewLocked,
      uploading: false,
      canUndo: false,
      canRedo: false,
      sync: s,
      kind: this.kind,
      owner,
      leads,
      options: this.kind === 'group' ? { ...s.options, showAuthors: true } : s.options,
      studentMode: studentMode(perm, this.viewer.id),
      lastClear: null,
      clearsLanded: 0,
      highlightUid: null,
      permEditor: null,
      browsing: false,
      visible: { x: 0, y: 0, w: BOARD_W, h: BOARD_H },
      writingUids: [],
      pointerOn: false,
      viewUi: VIEW_UI_START,
    });
    this.publishPages();
  }

  // ==== life cycle and observation ===============================================================

  /** Attaches to the sync and loads the page in view. Idempotent. */
  bind(): void {
    if (this.detach !== null || this.disposed) return;
    this.detach = this.sync.attach({
      onState: (s) => this.syncChanged(s),
      onOp: (d) => this.onOp(d),
      onAck: (id, seq, canonical) => this.onAck(id, seq, canonical),
      onReject: (id, reason, _n, op) => this.onReject(id, reason, op),
      onPermChanged: (perm, canWrite, actor) => this.permChanged(perm, canWrite, actor ?? ''),
      onViewProgress: (frame) => this.viewProgress(frame),
      onReady: () => {
        this.connected = true;
        const view = this.rec(this.get().viewPageId);
        if (view && (view.info.load === 'idle' || view.info.load === 'error')) void this.loadPage(view.info.id);
      },
    });
    if (this.sync.getState().status === 'online') this.connected = true;
    const view = this.get().viewPageId;
    if (view !== '') void this.loadPage(view);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.detach?.();
    this.detach = null;
    this.thumbs.stop();
    this.primer.stop();
    this.lost.stop();
    this.late.stop();
    for (const t of this.timersHeld) this.timers.clearTimeout(t);
    this.timersHeld.clear();
    if (this.coalesceTimer !== null) this.timers.clearTimeout(this.coalesceTimer);
    if (this.erasing) this.timers.clearTimeout(this.erasing.timer);
    if (this.nudgeAcc) this.timers.clearTimeout(this.nudgeAcc.timer);
    for (const resolve of this.waiters.values()) resolve({ ok: false, reason: 'disposed' });
    this.waiters.clear();
    this.drawListeners.clear();
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  getState(): EngineState {
    return this.store.getSnapshot();
  }

  subscribe(cb: () => void): () => void {
    return this.store.subscribe(cb);
  }

  subscribeDraw(cb: (layer: DrawLayer, obj?: BObject) => void): () => void {
    this.drawListeners.add(cb);
    return () => this.drawListeners.delete(cb);
  }

  /** The sync client this engine works over. */
  get boardSync(): BoardSync {
    return this.sync;
  }

  // ==== queries ==================================================================================

  page(id?: string): PageState | undefined {
    return this.rec(id ?? this.get().viewPageId)?.state ?? undefined;
  }

  pageInfo(id?: string): PageInfo | undefined {
    const rec = this.rec(id ?? this.get().viewPageId);
    return rec ? { ...rec.info } : undefined;
  }

  /** 1-based position in the page strip; 0 when not live. */
  pagePosition(id?: string): number {
    return this.order().indexOf(id ?? this.get().viewPageId) + 1;
  }

  objectCount(id?: string): number {
    return this.page(id)?.objects.size ?? 0;
  }

  inkCount(id?: string): number {
    const page = this.page(id);
    return page ? strokeCount(page.objects.values()) : 0;
  }

  ownerOf(id: string): string | undefined {
    return this.owners.get(id);
  }

  /** When a user last added ink, on the device clock. */
  lastInkOf(uid: string): number | undefined {
    return this.inkAt.get(uid);
  }

  selectedObjects(): BObject[] {
    const page = this.page();
    if (!page) return [];
    return this.get().selection.flatMap((id) => page.objects.get(id) ?? []);
  }

  serverNowMs(): number {
    return this.now() + this.sync.getState().serverOffsetMs;
  }

  /** A text box is open for typing. */
  get typingOpen(): boolean {
    return this.typing !== null;
  }

  get drawingNow(): boolean {
    return this.drawing !== null || this.erasing !== null || this.nudgeAcc !== null;
  }

  nameOf(uid: string): string {
    return this.opts.nameOf?.(uid) ?? uid;
  }

  staffLabel(uid: string): string {
    return this.opts.staffLabel?.(uid) ?? this.nameOf(uid);
  }

  /** Live page ids in page order. */
  order(): string[] {
    const committed = livePages([...this.recs.values()].filter((r) => !r.pendingAdd && !r.hiding).map((r) => r.info));
    const ids = committed.map((p) => p.id);
    for (const r of this.recs.values()) {
      if (!r.pendingAdd || r.info.deleted || r.hiding) continue;
      ids.splice(Math.min(r.info.idx, ids.length), 0, r.info.id);
    }
    return ids;
  }

  // ==== state publishing =========================================================================

  protected get(): EngineState {
    return this.store.getSnapshot();
  }

  protected set(patch: Partial<EngineState>): void {
    if (this.disposed) return;
    const s = this.get();
    this.store.set({ ...s, ...patch, rev: s.rev + 1 });
  }

  protected publishPages(extra: Partial<EngineState> = {}): void {
    const pages = this.order().map((id) => ({ ...(this.recs.get(id) as PageRec).info }));
    this.set({ pages, ...extra });
  }

  protected notice(key: string, tone: NoticeTone, vars?: Record<string, string | number>, long?: boolean): void {
    if (this.disposed) return;
    const n: BoardNotice = { key, tone, seq: ++this.noticeSeq, ...(vars ? { vars } : {}), ...(long ? { long } : {}) };
    this.opts.onNotice?.(n);
  }

  protected draw(pageId: string, layer: DrawLayer, obj?: BObject): void {
    if (this.drawListeners.size === 0 || pageId !== this.get().viewPageId) return;
    for (const cb of [...this.drawListeners]) cb(layer, obj);
  }

  /** An added object is drawn on top unless something above it overlaps it. */
  protected drawAdded(pageId: string, page: PageState, o: BObject): void {
    if (this.drawListeners.size === 0 || pageId !== this.get().viewPageId) return;
    const b = bounds(o);
    for (const other of page.objects.values()) {
      if (other.id !== o.id && byZ(other, o) > 0 && overlap(bounds(other), b)) return this.draw(pageId, 'region', o);
    }
    this.draw(pageId, 'append', o);
  }

  protected later(run: () => void, ms: number): unknown {
    const t = this.timers.setTimeout(() => {
      this.timersHeld.delete(t);
      if (!this.disposed) run();
    }, ms);
    this.timersHeld.add(t);
    return t;
  }

  protected cancel(t: unknown): void {
    if (t === null || t === undefined) return;
    this.timers.clearTimeout(t);
    this.timersHeld.delete(t);
  }

  protected rec(id: string): PageRec | undefined {
    return this.recs.get(id);
  }

  protected newRec(info: PageInfo): PageRec {
    return { info, state: null, buffer: null, pendingAdd: false, hiding: false, loading: null, ownersResolved: null };
  }

  /** The session's teacher and assistants, the viewer included when staff. */
  protected staffSet(): Set<string> {
    const staff = new Set(this.opts.staffIds?.() ?? []);
    if (this.viewer.isTeacher) staff.add(this.viewer.id);
    return staff;
  }


  // ==== undo history ==============================================================================

  protected pushUndo(entry: UndoEntry | null): void {
    if (entry === null) return;
    this.history = push(this.history, entry);
    this.set({ canUndo: true, canRedo: false });
  }

  protected entryOf(pageId: string, items: UndoEntry[]): UndoEntry | null {
    if (items.length === 0) return null;
    return items.length === 1 ? (items[0] as UndoEntry) : { kind: 'batch', pageId, items };
  }

  protected keepHistoryOf(pageId: string): void {
    this.history = { ...this.history, undo: this.history.undo.filter((e) => e.pageId === pageId), redo: this.history.redo.filter((e) => e.pageId === pageId) };
    this.set({ canUndo: this.history.undo.length > 0, canRedo: this.history.redo.length > 0 });
  }

  // ==== what the layers above provide =============================================================

  // Each is built in the file of its concern; the core and the layers below it reach it here.
  protected abstract syncChanged(s: SyncState): void;
  protected abstract permChanged(perm: Perm, canWrite: boolean, actor: string): void;
  protected abstract onOp(d: OpDelivery): void;
  protected abstract onAck(opId: string, seq: number, canonical: Op | null): void;
  protected abstract onReject(opId: string, reason: RejectReason, op: Op | null): void;
  protected abstract lostDone(kind: LostKind, count: number): void;
  /** Draws a page's thumbnail (the renderer's page image). */
  protected abstract drawThumbnail(pageId: string): Promise<void>;
  /** Someone's live view of a page. */
  protected abstract viewProgress(frame: ViewProgress): void;
  /** A committed `SetView` of a page was applied. */
  protected abstract viewCommitted(pageId: string, d: OpDelivery, live: boolean): void;
  protected abstract dropGestures(): void;
  abstract abortStroke(): void;
  abstract endStroke(): void;
  abstract endErase(): void;
  abstract flushNudge(): void;
  abstract restyleSelection(patch: { color?: string; size?: number; dashed?: boolean; fontSize?: number; bold?: boolean; italic?: boolean }): void;
  abstract finishText(): void;
  abstract loadPage(id: string): Promise<void>;
  protected abstract reloadPage(id: string): Promise<void>;
  protected abstract remoteAddPage(d: OpDelivery): void;
  protected abstract remoteDeletePage(pageId: string, own: boolean): void;
  protected abstract clearLanded(opId: string, seq: number, canonical: Op | null): void;
  protected abstract clearApplied(rec: PageRec, d: OpDelivery, removed: BObject[], partial: boolean): void;
  protected abstract restoreApplied(rec: PageRec, page: PageState, clearSeq: number, live: boolean): void;
}
