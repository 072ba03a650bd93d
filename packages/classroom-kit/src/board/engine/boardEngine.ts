/**
 * The brain of one open board: owns the board's pages and their loading, turns every edit into ops
 * that are applied at once and sent, applies everyone's committed ops in seq order (its own
 * included), takes its own optimistic changes back when the server refuses them, and tells the
 * screen what to say. Screens read `getState()` and subscribe; the canvas subscribes to redraw
 * requests separately so drawing never goes through the screen's state.
 *
 * Workload: a whole class writing on one page — thousands of objects, remote ops arriving in
 * bursts. A remote op costs one `applyToPage` plus constant bookkeeping; the screen state is only
 * republished for changes it shows (counters of the sync are coalesced to ten a second).
 */
import { createStore, type StoreCell } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';
import { applyToPage } from '../model/applyToPage';
import { backgroundOf, DEFAULT_BACKGROUND, type Background } from '../model/backgrounds';
import { BOARD_H, BOARD_W, PAGE_LIMIT, XF_MAX_IDS } from '../model/constants';
import { bounds, overlap, topAt, hits } from '../model/geometry';
import { addOwnerOf, moved } from '../model/helpers';
import { transformObject, type IntTransform } from '../model/integerTransform';
import { ops } from '../model/opBuilders';
import { studentCanWrite, studentMode } from '../model/permissions';
import { SHAPE_TYPE, type ShapeKind } from '../model/shapes';
import { polygonOf } from '../model/polygons';
import { fromProtoObject } from '../model/wireProps';
import { byZ, nextZKey } from '../model/zOrder';
import {
  newPage,
  type BObject,
  type BoardOptions,
  type BProps,
  type PageInfo,
  type PageState,
  type Perm,
  type PermChange,
  type ShowcaseCmd,
  type Tool,
} from '../model/types';
import type { BoardSync, OpDelivery, SyncState } from '../sync';
import { newUndo, push, redo, undo, withoutEntry, type UndoEntry, type UndoState, type UndoStep } from '../undo';
import { ClearScope, ObjectType, RejectReason, type Op } from '../wire';
import { authorsOf, idsInScope, strokeCount, type AuthorInk, type ClearTarget } from './clearScope';
import {
  CLEAR_ACK_MS,
  CLEAR_KEEP_MS,
  CLEAR_UNDO_MS,
  ERASE_FLUSH_MS,
  ERASER_PX,
  LOAD_OPS_PAGE,
  LOAD_OPS_REQUESTS,
  MIN_DRAG_UNITS,
  NOTIFY_COALESCE_MS,
  NUDGE_IDLE_MS,
  OWNER_OPS_REQUESTS,
  PAGE_CLEARS_KEPT,
  PAGE_IMAGE_WAIT_MS,
  PERM_ACK_MS,
  PERM_ACTOR_MS,
  PERM_EDITOR_MS,
  REVOKE_TOLD_MS,
} from './constants';
import { LateInk, LostStrokes, pagesLabel } from './gathering';
import { imageFileProblem, imageFrame, uploadErrorKey } from './imageFrame';
import { ownersFromLog } from './owners';
import { livePages, nearestFirst, neighbourOf, newPageIdx, placesAfterAdd, placesAfterDelete } from './pageOrder';
import { lostNotice, pageLostKind, rejectReaction, strokeKeyOf, type BoardKind, type LostKind, type SeenClear } from './rejections';
import { keysToBack, keysToFront } from './reorderKeys';
import { chunks, clampShift, pasteOffset, xfTranslate } from './selectionMath';
import { cutStroke, eraseByCircle } from './strokeCuts';
import { PrimeQueue, primeOrder, ThumbSchedule, type IdleRunner } from './thumbnails';
import {
  ACK_TIMEOUT,
  BOARD_INK,
  type BoardNotice,
  type DrawLayer,
  type EngineOptions,
  type EngineState,
  type EraseResult,
  type NoticeTone,
  type WaitOutcome,
} from './types';
import { canWrite as canWriteRule, initialCanWrite } from './writeRight';

/** The engine's record of one page. */
interface PageRec {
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
interface OwnTransform {
  readonly pageId: string;
  readonly ids: ReadonlySet<string>;
  readonly t: IntTransform;
  dirty: boolean;
  /** It is part of the page as held now (false after the page was read again). */
  applied: boolean;
}

/** Objects a clear removed, kept for a restore. */
interface KeptClear {
  readonly pageId: string;
  readonly objects: Map<string, BObject>;
  readonly until: number;
  unsure: boolean;
}

/** An own clear on its way. */
interface OwnClear {
  readonly opId: string;
  readonly pageId: string;
  readonly target: ClearTarget;
  /** Ids predicted in scope (scoped clears). */
  readonly ids: readonly string[];
  landed: boolean;
  seq: number;
  failed: boolean;
}

/** The clipboard of copied objects, shared by every board of the application. */
interface Clip {
  readonly marker: string;
  readonly boardId: string;
  readonly pageId: string;
  readonly objects: readonly BObject[];
  pastes: number;
}
let clipboard: Clip | null = null;

/** A stroke or shape being drawn. */
interface Drawing {
  readonly pageId: string;
  readonly tool: Tool;
  readonly baseSeq: number;
  readonly id: string;
  readonly points: number[];
}

/** One erasing drag. */
interface Erasing {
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
interface Typing {
  readonly pageId: string;
  readonly id: string;
  readonly isNew: boolean;
  readonly before: BObject | null;
  text: string;
  readonly anchor: [number, number];
}

const COUNTERS: readonly (keyof SyncState)[] = ['headSeq', 'lastSeq', 'pending', 'pendingInk'];

function countersOnly(a: SyncState, b: SyncState): boolean {
  for (const k of Object.keys(b) as (keyof SyncState)[]) {
    if (a[k] !== b[k] && !COUNTERS.includes(k)) return false;
  }
  return true;
}

const newUuid = () => crypto.randomUUID();

export class BoardEngine {
  readonly viewer: { readonly id: string; readonly isTeacher: boolean };
  private readonly opts: EngineOptions;
  private readonly sync: BoardSync;
  private readonly timers: Timers;
  private readonly now: () => number;
  private readonly newId: () => string;
  private readonly store: StoreCell<EngineState>;
  private readonly drawListeners = new Set<(layer: DrawLayer, obj?: BObject) => void>();
  private readonly recs = new Map<string, PageRec>();
  private readonly owners = new Map<string, string>();
  private readonly inkAt = new Map<string, number>();
  private readonly reverts = new Map<string, () => void>();
  private readonly waiters = new Map<string, (o: WaitOutcome) => void>();
  private readonly ownXf = new Map<string, OwnTransform>();
  /** Own pieces already cut again by erasing: their echo adds nothing. */
  private readonly cutSet = new Set<string>();
  private readonly kept = new Map<number, KeptClear>();
  private readonly clearsSeen = new Map<string, SeenClear[]>();
  private readonly ownClears = new Map<string, OwnClear>();
  private readonly thumbs: ThumbSchedule;
  private readonly lost: LostStrokes;
  private readonly late: LateInk;
  private readonly timersHeld = new Set<unknown>();
  private history: UndoState = newUndo();
  private detach: (() => void) | null = null;
  private disposed = false;
  private noticeSeq = 0;
  private coalesceTimer: unknown = null;
  private syncSeen: SyncState;
  private connected = false;
  private ownPageMove: string | null = null;
  private clearOffer: { entry: UndoEntry | null; clear: OwnClear } | null = null;
  private actor: { uid: string; at: number } | null = null;
  private revokedToldAt = -Infinity;
  /** Write access was taken away (not merely never given). */
  private revoked = false;
  private lastConnChange: number | null = null;
  private drawing: Drawing | null = null;
  private erasing: Erasing | null = null;
  private typing: Typing | null = null;
  private nudgeAcc: { dx: number; dy: number; ids: string[]; pageId: string; timer: unknown; originals: Map<string, BObject> } | null = null;
  private backgroundLoad = false;
  /** Pages whose load met a restore it could not rebuild: read again once loaded. */
  private readonly rereadAfterLoad = new Set<string>();
  private readonly refusedAdds = new Set<string>();
  /** Background images of material and assigned pages, by page. */
  private readonly bgUrls = new Map<string, string>();
  private readonly primer: PrimeQueue;
  private readonly kind: BoardKind;

  constructor(options: EngineOptions) {
    this.opts = options;
    this.sync = options.sync;
    this.viewer = options.viewer;
    this.timers = options.timers ?? realTimers;
    this.now = options.now ?? (() => this.timers.now());
    this.newId = options.newId ?? newUuid;
    this.kind = options.workspace ? 'workspace' : options.group ? 'group' : 'board';
    const idle: IdleRunner = options.idle ?? ((run) => this.later(run, 0));
    this.thumbs = new ThumbSchedule(this.timers, (id) => this.opts.drawThumb?.(id), idle);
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

  private get(): EngineState {
    return this.store.getSnapshot();
  }

  private set(patch: Partial<EngineState>): void {
    if (this.disposed) return;
    const s = this.get();
    this.store.set({ ...s, ...patch, rev: s.rev + 1 });
  }

  private publishPages(extra: Partial<EngineState> = {}): void {
    const pages = this.order().map((id) => ({ ...(this.recs.get(id) as PageRec).info }));
    this.set({ pages, ...extra });
  }

  private notice(key: string, tone: NoticeTone, vars?: Record<string, string | number>, long?: boolean): void {
    if (this.disposed) return;
    const n: BoardNotice = { key, tone, seq: ++this.noticeSeq, ...(vars ? { vars } : {}), ...(long ? { long } : {}) };
    this.opts.onNotice?.(n);
  }

  private draw(pageId: string, layer: DrawLayer, obj?: BObject): void {
    if (this.drawListeners.size === 0 || pageId !== this.get().viewPageId) return;
    for (const cb of [...this.drawListeners]) cb(layer, obj);
  }

  /** An added object is drawn on top unless something above it overlaps it. */
  private drawAdded(pageId: string, page: PageState, o: BObject): void {
    if (this.drawListeners.size === 0 || pageId !== this.get().viewPageId) return;
    const b = bounds(o);
    for (const other of page.objects.values()) {
      if (other.id !== o.id && byZ(other, o) > 0 && overlap(bounds(other), b)) return this.draw(pageId, 'region', o);
    }
    this.draw(pageId, 'append', o);
  }

  private later(run: () => void, ms: number): unknown {
    const t = this.timers.setTimeout(() => {
      this.timersHeld.delete(t);
      if (!this.disposed) run();
    }, ms);
    this.timersHeld.add(t);
    return t;
  }

  private cancel(t: unknown): void {
    if (t === null || t === undefined) return;
    this.timers.clearTimeout(t);
    this.timersHeld.delete(t);
  }

  private rec(id: string): PageRec | undefined {
    return this.recs.get(id);
  }

  private newRec(info: PageInfo): PageRec {
    return { info, state: null, buffer: null, pendingAdd: false, hiding: false, loading: null, ownersResolved: null };
  }

  // ==== the sync's state =========================================================================

  private syncChanged(s: SyncState): void {
    const prev = this.syncSeen;
    this.syncSeen = s;
    if (prev.status !== s.status && (prev.status === 'online' || s.status === 'online')) this.lastConnChange = this.now();
    if (s.status === 'online') this.connected = true;
    if (s.status === 'online' && countersOnly(prev, s)) {
      if (this.coalesceTimer === null) {
        this.coalesceTimer = this.timers.setTimeout(() => {
          this.coalesceTimer = null;
          this.set({ sync: this.syncSeen });
        }, NOTIFY_COALESCE_MS);
      }
      return;
    }
    if (this.coalesceTimer !== null) {
      this.timers.clearTimeout(this.coalesceTimer);
      this.coalesceTimer = null;
    }
    const st = this.get();
    const closed = st.closed || s.boardClosed;
    const patch: { -readonly [K in keyof EngineState]?: EngineState[K] } = { sync: s, closed };
    if (s.perm !== prev.perm) {
      patch.perm = s.perm;
      patch.studentMode = studentMode(s.perm, this.viewer.id);
    }
    if (s.options !== prev.options) patch.options = this.kind === 'group' ? { ...s.options, showAuthors: true } : s.options;
    if (s.viewLocked !== prev.viewLocked) {
      patch.viewLocked = s.viewLocked;
      if (!s.viewLocked && !this.viewer.isTeacher && this.kind === 'board' && prev.status !== 'idle') this.notice('bFollowOff', 'info');
    }
    const canWrite = canWriteRule({
      boardKind: this.kind,
      closed,
      isTeacher: this.viewer.isTeacher,
      viewerId: this.viewer.id,
      owner: st.owner,
      perm: patch.perm ?? st.perm,
      connected: this.connected,
      syncCanWrite: s.canWrite,
      groupEnded: s.groupEnded,
      previous: st.canWrite,
    });
    patch.canWrite = canWrite;
    if (!canWrite && st.canWrite) this.dropGestures();
    this.set(patch);
    if (s.currentPageId !== prev.currentPageId) this.follow(s.currentPageId);
  }

  /** The sync's current page moved: take it, and move the view when this device follows. */
  private follow(pageId: string): void {
    if (this.ownPageMove !== null || pageId === '' || pageId === this.get().currentPageId) return;
    if (this.kind === 'group') return;
    const rec = this.rec(pageId);
    if (!rec || rec.info.deleted) return;
    const st = this.get();
    const follows = !st.browsing && this.kind === 'board' && !st.closed;
    if (!follows) {
      this.set({ currentPageId: pageId });
      return;
    }
    if (this.drawing && this.drawing.pageId !== pageId) this.endStroke();
    this.set({ currentPageId: pageId, viewPageId: pageId, selection: [], selectedId: null });
    if (!this.viewer.isTeacher && st.canWrite) this.notice('bTeacherPage', 'info', { n: this.pagePosition(pageId) });
    if (!this.viewer.isTeacher) this.keepHistoryOf(pageId);
    void this.loadPage(pageId);
  }

  private permChanged(perm: Perm, canWrite: boolean, actor: string): void {
    if (this.kind !== 'board' || this.disposed) return;
    const st = this.get();
    const actorName = actor !== '' ? this.staffLabel(actor) : this.actor && this.now() - this.actor.at <= PERM_ACTOR_MS ? this.staffLabel(this.actor.uid) : null;
    if (this.viewer.isTeacher) {
      if (st.perm.stage !== '' && perm.stage === '' && actor === st.perm.stage) this.notice('bBackSeatDone', 'info', { name: this.nameOf(actor) });
      return;
    }
    const me = this.viewer.id;
    const was = st.canWrite;
    const nowCan = !st.closed && canWrite;
    if (perm.stage === me && st.perm.stage !== me) {
      this.notice(actorName ? 'bStageOnBy' : 'bStageOn', 'ok', actorName ? { name: actorName } : undefined);
    } else if (st.perm.stage === me && perm.stage !== me) {
      if (!nowCan) this.abortStroke();
      this.notice('bStageOff', 'info');
    } else if (!was && nowCan) {
      this.revoked = false;
      this.notice(actorName ? 'bGrantedBy' : 'bGranted', 'ok', actorName ? { name: actorName } : undefined);
    } else if (was && !nowCan) {
      this.revoked = true;
      const dropped = this.drawing !== null;
      this.abortStroke();
      if (this.sync.getState().pending > 0) {
        if (dropped) this.lost.add('bRevokedLost', this.drawing?.id ?? this.newId());
        else this.lost.add('bRevokedLost', null);
      } else {
        const n = lostNotice('bRevokedLost', dropped ? 1 : 0, actorName, false);
        if (n) this.notice(n.key, 'warn', n.vars as Record<string, string | number>, n.long);
        this.revokedToldAt = this.now();
      }
    }
  }

  // ==== committed ops ============================================================================

  private onOp(d: OpDelivery): void {
    if (this.disposed) return;
    const op = d.op;
    const k = op.kind;
    const pageId = op.pageId;
    if (k.case === 'clearPage') {
      const list = this.clearsSeen.get(pageId) ?? [];
      list.push({ seq: d.seq, online: this.syncSeen.status === 'online' });
      if (list.length > PAGE_CLEARS_KEPT) list.shift();
      this.clearsSeen.set(pageId, list);
    }
    switch (k.case) {
      case 'addPage':
        return this.remoteAddPage(d);
      case 'deletePage':
        return this.remoteDeletePage(k.value.pageId || pageId, d.own);
      case 'setCurrentPage':
        return;
      case 'setPermission':
        if (!d.own) {
          const perm = this.get().perm;
          const writers = [...new Set(k.value.writers)];
          this.actor = { uid: d.uid, at: this.now() };
          this.set({ perm: { ...perm, writers, auto: k.value.writersAuto, stage: writers.includes(perm.stage) ? perm.stage : '', version: perm.version + 1 } });
          if (this.viewer.isTeacher && d.uid !== this.viewer.id && this.staffSet().has(d.uid)) {
            const editor = { uid: d.uid, name: this.staffLabel(d.uid), at: this.now() };
            this.set({ permEditor: editor });
            this.later(() => {
              if (this.get().permEditor === editor) this.set({ permEditor: null });
            }, PERM_EDITOR_MS);
          }
        }
        return;
      case 'setWorkDone':
      case 'setAssignmentState':
        return this.workState(d);
      case 'setBoardOptions':
      case 'setBoardVisible':
      case 'setViewLock':
      case 'setShowcase':
      case 'setStageSource':
      case 'setStageFrame':
      case 'setPlayback':
      case 'tabsChanged':
      case undefined:
        return;
      default:
        break;
    }
    const rec = this.rec(pageId);
    if (!rec) return;
    if (rec.info.load === 'loading' && rec.buffer) {
      rec.buffer.push(d);
      return;
    }
    const page = rec.state;
    if (!page) {
      if (k.case === 'setPageBackground') this.noteBackground(rec, op);
      this.settleOwnEcho(d);
      return;
    }
    this.applyCommitted(rec, page, d, true);
  }

  /** Bookkeeping of an own echo that does not touch a page held now. */
  private settleOwnEcho(d: OpDelivery): void {
    const k = d.op.kind;
    if (k.case === 'transformObjects') this.ownXf.delete(d.op.opId);
    if (k.case === 'delete') this.cutSet.delete(k.value.id);
    if (k.case === 'clearPage') this.clearLanded(d.op.opId, d.seq, d.op);
  }

  /** One committed op on a held page, in seq order. `live`: delivered now (not read while loading). */
  private applyCommitted(rec: PageRec, page: PageState, d: OpDelivery, live: boolean): void {
    const { op, seq } = d;
    const k = op.kind;
    const pageId = rec.info.id;
    if (seq <= page.seq) {
      this.settleOwnEcho(d);
      return;
    }
    // Own echoes that must not be applied as they are.
    if (k.case === 'addObject' && k.value.object && this.cutSet.has(k.value.object.id)) {
      page.seq = seq;
      return;
    }
    if (k.case === 'delete') this.cutSet.delete(k.value.id);
    if (k.case === 'transformObjects') {
      const own = this.ownXf.get(op.opId);
      if (own) {
        this.ownXf.delete(op.opId);
        if (own.applied) {
          page.seq = seq;
          if (own.dirty) void this.reloadPage(pageId);
          return;
        }
      }
    }
    if (k.case === 'setPageBackground') this.noteBackground(rec, op);
    const change = applyToPage(page, op, d.uid, seq);
    switch (change.kind) {
      case 'add': {
        const o = page.objects.get(change.id) as BObject;
        const owner = addOwnerOf(op, d.uid);
        this.owners.set(o.id, owner);
        this.inkAt.set(owner, this.now());
        this.rebaseOwn(page, o.id, false);
        if (live) this.drawAdded(pageId, page, o);
        break;
      }
      case 'props':
        this.rebaseOwn(page, change.id, false);
        if (live) this.draw(pageId, 'region', page.objects.get(change.id));
        this.unpinnedForStudent(change.id, page, d);
        break;
      case 'transform':
        if (!d.own || !this.ownXf.has(op.opId)) for (const id of change.ids) this.rebaseOwn(page, id, true);
        if (live) this.draw(pageId, 'static');
        break;
      case 'delete':
      case 'reorder':
        if (live) this.draw(pageId, 'static');
        break;
      case 'clear':
        this.clearApplied(rec, d, change.removed, change.partial);
        break;
      case 'restore':
        this.restoreApplied(rec, page, change.clearSeq, live);
        break;
      case 'background':
        this.thumbs.now(pageId);
        if (live) this.draw(pageId, 'static');
        break;
      case 'view':
        if (live) this.draw(pageId, 'view');
        break;
      default:
        break;
    }
    if (change.kind === 'delete' || change.kind === 'clear') this.dropFromSelection(page);
    if (live) {
      this.thumbs.touch(pageId);
      if (d.late && !d.own && this.viewer.isTeacher && this.kind === 'board' && d.uid !== this.viewer.id) {
        const key = strokeKeyOf(op);
        if (key !== null) this.late.add(d.uid, key, this.pagePosition(pageId));
      }
    }
  }

  /**
   * Someone's op replaced an object that an own transform not yet echoed also moves: the server
   * ordered theirs first, so a wholesale replacement gets the transform again; another transform
   * does not commute, and the page is read again once ours lands.
   */
  private rebaseOwn(page: PageState, id: string, byTransform: boolean): void {
    if (this.ownXf.size === 0) return;
    for (const own of this.ownXf.values()) {
      if (!own.applied || !own.ids.has(id)) continue;
      if (byTransform) {
        own.dirty = true;
        continue;
      }
      const o = page.objects.get(id);
      if (!o) continue;
      const moved = transformObject(o, own.t);
      if (moved) page.objects.set(id, moved);
    }
  }

  private noteBackground(rec: PageRec, op: Op): void {
    if (op.kind.case !== 'setPageBackground') return;
    rec.info.background = backgroundOf(op.kind.value.background);
    this.publishPages();
    this.thumbs.now(rec.info.id);
  }

  private unpinnedForStudent(id: string, page: PageState, d: OpDelivery): void {
    if (this.viewer.isTeacher || d.own) return;
    if (page.objects.get(id)?.props.locked && this.get().selection.includes(id)) {
      this.set({ selection: this.get().selection.filter((s) => s !== id), selectedId: null });
    }
  }

  private dropFromSelection(page: PageState): void {
    const sel = this.get().selection;
    if (sel.length === 0) return;
    const kept = sel.filter((id) => page.objects.has(id));
    if (kept.length !== sel.length) this.set({ selection: kept, selectedId: kept[0] ?? null });
  }

  private workState(d: OpDelivery): void {
    const k = d.op.kind;
    const pageId = d.op.pageId;
    const rec = this.rec(pageId);
    if (!rec) return;
    const info = rec.info;
    if (k.case === 'setAssignmentState') {
      const v = k.value;
      if (info.broadcastId && v.broadcastId !== info.broadcastId) return;
      info.broadcastId = v.broadcastId;
      info.withdrawn = v.withdrawn;
      const due = Number(v.dueAtMs);
      if (due > 0) info.dueAtMs = due;
      else delete info.dueAtMs;
    } else if (k.case === 'setWorkDone') {
      const v = k.value;
      if (info.broadcastId && v.broadcastId !== info.broadcastId) return;
      if (v.done) {
        info.doneAtMs = Number(v.atMs) || this.serverNowMs();
        info.doneLate = v.late;
      } else {
        delete info.doneAtMs;
        delete info.doneLate;
      }
    }
    this.publishPages();
  }

  // ==== own op outcomes ==========================================================================

  private onAck(opId: string, seq: number, canonical: Op | null): void {
    this.reverts.delete(opId);
    if (canonical?.kind.case === 'addObject' && canonical.kind.value.object) {
      const c = canonical.kind.value.object;
      const page = this.rec(canonical.pageId)?.state;
      const o = page?.objects.get(c.id);
      // Once the op's broadcast is applied the page already holds the canonical form, and later
      // ops may have changed the key again.
      if (page && o && page.seq < seq && o.zKey !== c.zKey) {
        page.objects.set(o.id, { ...o, zKey: c.zKey });
        this.draw(canonical.pageId, 'static');
      }
    }
    if (this.ownPageMove === opId) {
      this.ownPageMove = null;
      // A move by someone else committed after ours was held back while ours was on its way; once
      // the sync has caught up past ours, its current page is the class's.
      if (this.syncSeen.lastSeq >= seq) this.follow(this.syncSeen.currentPageId);
    }
    const own = this.ownClears.get(opId);
    if (own) this.clearLanded(opId, seq, canonical);
    const w = this.waiters.get(opId);
    if (w) {
      this.waiters.delete(opId);
      w({ ok: true, seq });
    }
  }

  private onReject(opId: string, reason: RejectReason, op: Op | null): void {
    const revert = this.reverts.get(opId);
    this.reverts.delete(opId);
    this.ownXf.delete(opId);
    const pageMove = this.ownPageMove === opId;
    if (pageMove) this.ownPageMove = null;
    // An object whose add was refused never existed for the server: a later own delete of it that
    // is refused too must not bring it back.
    if (op?.kind.case === 'addObject' && op.kind.value.object) this.refusedAdds.add(op.kind.value.object.id);
    // A piece whose delete was refused stays: its add, when it lands, must show it again.
    if (op?.kind.case === 'delete') this.cutSet.delete(op.kind.value.id);
    if (revert) revert();
    // A refused move leaves the class where the server has it.
    if (pageMove || op?.kind.case === 'setCurrentPage') this.follow(this.syncSeen.currentPageId);
    const pageId = op?.pageId ?? '';
    if (pageId !== '') this.draw(pageId, 'static');
    this.ownClears.delete(opId);
    const baseSeq = Number(op?.baseSeq ?? 0);
    const lastChange = this.lastConnChange === null ? null : this.now() - this.lastConnChange;
    const reaction = rejectReaction(reason, {
      isTeacher: this.viewer.isTeacher,
      boardKind: this.kind,
      deletingPage: op?.kind.case === 'deletePage',
      pageLost: pageLostKind(this.clearsSeen.get(pageId) ?? [], baseSeq, lastChange),
    });
    switch (reaction.kind) {
      case 'lost':
        this.lost.add(reaction.lost, op ? strokeKeyOf(op) : null);
        break;
      case 'notice':
        this.notice(reaction.key, 'warn', undefined, reaction.long);
        break;
      case 'readonly':
        this.dropGestures();
        this.set({ canWrite: false });
        break;
      case 'closed':
        if (!this.get().closed) {
          this.dropGestures();
          this.set({ closed: true, canWrite: false });
          this.notice('bClosed', 'warn', undefined, true);
        }
        break;
      default:
        break;
    }
    const w = this.waiters.get(opId);
    if (w) {
      this.waiters.delete(opId);
      w({ ok: false, reason: RejectReason[reason] ?? String(reason) });
    }
  }

  private lostDone(kind: LostKind, count: number): void {
    const told = this.now() - this.revokedToldAt < REVOKE_TOLD_MS;
    const actor = this.actor && this.now() - this.actor.at <= PERM_ACTOR_MS ? this.staffLabel(this.actor.uid) : null;
    const n = lostNotice(kind, count, actor, told);
    if (!n) return;
    if (kind === 'bRevokedLost') this.revokedToldAt = this.now();
    this.notice(n.key, 'warn', n.vars as Record<string, string | number> | undefined, n.long);
  }

  // ==== sending ==================================================================================

  /** Whether a new change may be queued; says so when the durable queue is full. */
  private queueOk(): boolean {
    if (!this.sync.getState().queueFull) return true;
    this.notice('bFull', 'warn');
    return false;
  }

  /**
   * Applies an op to its page at once and sends it, with the revert that puts back exactly the
   * objects it changed. Null when refused (queue full): the change is taken back.
   */
  private edit(pageId: string, op: Op, baseSeq?: number, revert?: () => void): string | null {
    const page = this.rec(pageId)?.state;
    if (!page) return null;
    const undoIt = revert ?? this.revertOf(page, op);
    const change = applyToPage(page, op, this.viewer.id);
    if (!this.queueOk()) {
      undoIt();
      this.draw(pageId, 'static');
      return null;
    }
    const opId = this.sync.send(op, baseSeq);
    this.reverts.set(opId, undoIt);
    if (op.kind.case === 'transformObjects') {
      this.ownXf.set(opId, { pageId, ids: new Set(op.kind.value.ids), t: op.kind.value, dirty: false, applied: true });
    }
    if (change.kind === 'add') {
      const o = page.objects.get(change.id) as BObject;
      const owner = addOwnerOf(op, this.viewer.id);
      this.owners.set(o.id, owner);
      this.drawAdded(pageId, page, o);
    } else if (change.kind !== 'none') this.draw(pageId, 'static');
    this.thumbs.touch(pageId);
    return opId;
  }

  /** The objects an op touches, put back as they were. */
  private revertOf(page: PageState, op: Op): () => void {
    const k = op.kind;
    const ids: string[] =
      k.case === 'addObject'
        ? [k.value.object?.id ?? '']
        : k.case === 'setProps' || k.case === 'delete' || k.case === 'reorder'
          ? [k.value.id]
          : k.case === 'transformObjects'
            ? [...k.value.ids]
            : [];
    const before = new Map(ids.map((id) => [id, page.objects.get(id)]));
    const isDelete = k.case === 'delete';
    return () => {
      for (const [id, prev] of before) {
        const cur = page.objects.get(id);
        if (prev === undefined) {
          if (cur) page.objects.delete(id);
        } else if (isDelete ? !cur && !this.refusedAdds.has(id) : cur !== undefined) {
          page.objects.set(id, prev);
        }
      }
    };
  }

  /** Sends a board-level edit and waits for its outcome; past `limitMs` it is withdrawn and reverted. */
  sendAndWait(op: Op, revert: () => void, limitMs?: number): Promise<WaitOutcome> {
    if (!this.queueOk()) {
      revert();
      return Promise.resolve({ ok: false, reason: 'queueFull' });
    }
    const opId = this.sync.send(op);
    this.reverts.set(opId, revert);
    return this.waitFor(opId, limitMs, () => {
      this.reverts.delete(opId);
      revert();
    });
  }

  private waitFor(opId: string, limitMs: number | undefined, timedOut: () => void): Promise<WaitOutcome> {
    return new Promise((resolve) => {
      let timer: unknown = null;
      this.waiters.set(opId, (o) => {
        this.cancel(timer);
        resolve(o);
      });
      if (limitMs !== undefined) {
        timer = this.later(() => {
          if (!this.waiters.has(opId) || !this.sync.withdraw(opId)) return;
          this.waiters.delete(opId);
          timedOut();
          resolve({ ok: false, reason: ACK_TIMEOUT });
        }, limitMs);
      }
    });
  }

  // ==== writing rights ===========================================================================

  /** The page an edit may touch now, or null. */
  writable(): string | null {
    const st = this.get();
    if (!st.canWrite || st.viewPageId === '') return null;
    if (!st.leads && st.viewPageId !== st.currentPageId && this.kind === 'board') return null;
    const rec = this.rec(st.viewPageId);
    if (!rec?.state) return null;
    if (this.kind === 'workspace' && st.owner && rec.info.doneAtMs !== undefined) return null;
    return st.viewPageId;
  }

  mayTouch(id: string): boolean {
    return this.get().leads || this.owners.get(id) === this.viewer.id;
  }

  tapReadonly(): void {
    const st = this.get();
    if (this.viewer.isTeacher || this.kind !== 'board' || st.canWrite) return;
    if (this.now() - this.revokedToldAt < REVOKE_TOLD_MS) return;
    this.revokedToldAt = this.now();
    this.notice(st.closed ? 'bClosed' : this.revoked ? 'bRevoked' : 'bNotAllowed', 'info');
  }

  private dropGestures(): void {
    this.abortStroke();
    if (this.erasing) this.endErase();
    this.typing = null;
    if (this.nudgeAcc) this.flushNudge();
  }

  // ==== tools and style ==========================================================================

  setTool(tool: Tool): void {
    if (this.typing) this.finishText();
    if (this.erasing) this.endErase();
    this.set({ tool, ...(tool !== 'select' ? { selection: [], selectedId: null } : {}) });
  }

  setShape(shape: ShapeKind): void {
    this.set({ shape, shapePicked: true, tool: 'shape' });
  }

  setColor(ink: string): void {
    const st = this.get();
    if (st.tool === 'highlight') return this.set({ hlColor: ink });
    if (ink === 'yellow') return;
    if (st.tool === 'select' && st.selection.length > 0) this.restyleSelection({ color: ink });
    this.set({ color: ink });
  }

  setSize(size: number): void {
    const st = this.get();
    if (st.tool === 'select' && st.selection.length > 0) this.restyleSelection({ size });
    this.set({ size });
  }

  setDashed(on: boolean): void {
    const st = this.get();
    if (st.tool === 'select' && st.selection.length > 0) this.restyleSelection({ dashed: on });
    this.set({ dashed: on });
  }

  setVisible(visible: EngineState['visible']): void {
    this.set({ visible });
  }

  // ==== strokes and shapes =======================================================================

  /** Pen-down. False when the board cannot take a stroke now. */
  beginStroke(x: number, y: number): boolean {
    const pageId = this.writable();
    const tool = this.get().tool;
    if (pageId === null || !['pen', 'highlight', 'shape'].includes(tool)) return false;
    if (!this.queueOk()) return false;
    this.drawing = { pageId, tool, baseSeq: this.sync.getState().lastSeq, id: this.newId(), points: [x, y] };
    return true;
  }

  moveStroke(x: number, y: number): void {
    if (!this.drawing) return;
    if (this.drawing.tool === 'shape') this.drawing.points.splice(2, 2, x, y);
    else this.drawing.points.push(x, y);
    this.draw(this.drawing.pageId, 'live');
  }

  /** Commits the stroke in progress, if any; true when there was one. */
  finishStroke(): boolean {
    if (!this.drawing) return false;
    this.endStroke();
    return true;
  }

  abortStroke(): void {
    if (!this.drawing) return;
    const pageId = this.drawing.pageId;
    this.drawing = null;
    this.draw(pageId, 'live');
  }

  /** Pen-up: the stroke or shape becomes objects on the page where it began. */
  endStroke(): void {
    const d = this.drawing;
    if (!d) return;
    this.drawing = null;
    const page = this.rec(d.pageId)?.state;
    if (!page) return;
    const st = this.get();
    if (d.tool === 'shape') return this.commitShape(d, page, st);
    const type = d.tool === 'highlight' ? ObjectType.HIGHLIGHT : ObjectType.STROKE;
    const color = d.tool === 'highlight' ? (st.hlColor ?? st.color) : st.color;
    if (d.tool === 'highlight' && Math.hypot((d.points[d.points.length - 2] ?? 0) - (d.points[0] ?? 0), (d.points[d.points.length - 1] ?? 0) - (d.points[1] ?? 0)) < MIN_DRAG_UNITS && d.points.length <= 4) return;
    const pieces = cutStroke(d.points);
    const groupId = pieces.length > 1 ? d.id : '';
    const items: UndoEntry[] = [];
    pieces.forEach((points, i) => {
      const o: BObject = {
        id: i === 0 ? d.id : this.newId(),
        type,
        groupId,
        zKey: nextZKey(page, this.now),
        props: { color, size: st.size, points },
      };
      if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) !== null) items.push({ kind: 'add', pageId: d.pageId, obj: o });
    });
    this.pushUndo(items.length === 1 ? (items[0] as UndoEntry) : items.length > 1 ? { kind: 'batch', pageId: d.pageId, items } : null);
  }

  private commitShape(d: Drawing, page: PageState, st: EngineState): void {
    const [x0 = 0, y0 = 0, x1 = x0, y1 = y0] = d.points;
    if (Math.hypot(x1 - x0, y1 - y0) < MIN_DRAG_UNITS) return;
    const type = SHAPE_TYPE[st.shape];
    const box = { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
    const props: BProps = { color: st.color, size: st.size, points: [], ...(st.dashed ? { dashed: true } : {}) };
    if (type === ObjectType.LINE || type === ObjectType.ARROW) props.points = [x0, y0, x1, y1];
    else if (type === ObjectType.POLYGON) props.points = polygonOf(st.shape as Parameters<typeof polygonOf>[0], box, st.sides);
    else props.box = box;
    const o: BObject = { id: d.id, type, groupId: '', zKey: nextZKey(page, this.now), props };
    if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) === null) return;
    this.pushUndo({ kind: 'add', pageId: d.pageId, obj: o });
    if (d.pageId === st.viewPageId) this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
  }

  // ==== erasing ==================================================================================

  /** One eraser position: ink is cut by area (sent in batches), other objects go whole. */
  eraseAt(x: number, y: number, radius = ERASER_PX): EraseResult {
    const pageId = this.writable();
    if (pageId === null) return 'none';
    const page = this.rec(pageId)?.state as PageState;
    let result: EraseResult = 'none';
    for (const o of [...page.objects.values()]) {
      if (o.props.locked) continue;
      const ink = o.type === ObjectType.STROKE || o.type === ObjectType.HIGHLIGHT;
      if (!ink) {
        if (!hits(o, x, y, radius)) continue;
        if (!this.mayTouch(o.id)) {
          result = result === 'erased' ? result : 'notYours';
          continue;
        }
        const before = o;
        if (this.edit(pageId, ops.delete(pageId, o.id)) !== null) {
          this.pushUndo({ kind: 'del', pageId, obj: before });
          result = 'erased';
        }
        continue;
      }
      const runs = eraseByCircle(o.props.points, x, y, radius);
      if (runs === null) continue;
      if (!this.mayTouch(o.id)) {
        result = result === 'erased' ? result : 'notYours';
        continue;
      }
      this.cutInk(pageId, page, o, runs);
      result = 'erased';
    }
    return result;
  }

  private cutInk(pageId: string, page: PageState, o: BObject, runs: number[][]): void {
    let e = this.erasing;
    if (!e || e.pageId !== pageId) {
      if (e) this.endErase();
      e = { pageId, roots: new Set(), pieces: new Map(), dels: [], adds: [], items: [], timer: null };
      this.erasing = e;
    }
    const owner = this.owners.get(o.id);
    page.objects.delete(o.id);
    const pending = e.adds.findIndex((a) => a.id === o.id);
    if (pending >= 0) e.adds.splice(pending, 1); // cut again before it went out
    else e.dels.push(o);
    for (const points of runs) {
      const piece: BObject = { ...o, id: this.newId(), groupId: o.groupId !== '' ? o.groupId : o.id, props: { ...o.props, points } };
      page.objects.set(piece.id, piece);
      if (owner !== undefined) this.owners.set(piece.id, owner);
      e.adds.push(piece);
    }
    this.draw(pageId, 'static');
    if (e.timer === null) e.timer = this.later(() => this.flushErase(), ERASE_FLUSH_MS);
  }

  private flushErase(): void {
    const e = this.erasing;
    if (!e) return;
    this.cancel(e.timer);
    e.timer = null;
    const page = this.rec(e.pageId)?.state;
    if (!page) return;
    for (const o of e.dels) {
      // A piece of this drag sent before and cut now: its echo must not bring it back.
      if (e.pieces.has(o.id)) this.cutSet.add(o.id);
      else e.roots.add(o.id);
      this.sendPrepared(e.pageId, ops.delete(e.pageId, o.id), () => {
        if (!page.objects.has(o.id)) page.objects.set(o.id, o);
      });
      e.items.push({ kind: 'del', pageId: e.pageId, obj: o });
    }
    for (const piece of e.adds) {
      const owner = this.owners.get(piece.id);
      const staffFor = this.viewer.isTeacher && owner !== undefined && owner !== this.viewer.id ? owner : undefined;
      e.pieces.set(piece.id, piece);
      this.sendPrepared(e.pageId, ops.addObject(e.pageId, piece, staffFor), () => page.objects.delete(piece.id));
      e.items.push({ kind: 'add', pageId: e.pageId, obj: piece });
    }
    e.dels = [];
    e.adds = [];
  }

  /** Sends an op whose change is already on the page. */
  private sendPrepared(pageId: string, op: Op, revert: () => void): void {
    if (!this.queueOk()) {
      revert();
      this.draw(pageId, 'static');
      return;
    }
    const opId = this.sync.send(op);
    this.reverts.set(opId, revert);
    this.thumbs.touch(pageId);
  }

  endErase(): void {
    const e = this.erasing;
    if (!e) return;
    this.flushErase();
    this.erasing = null;
    if (e.items.length > 0) this.pushUndo(e.items.length === 1 ? (e.items[0] as UndoEntry) : { kind: 'batch', pageId: e.pageId, items: e.items });
  }

  // ==== selection ================================================================================

  select(ids: readonly string[]): void {
    const page = this.page();
    if (!page) return;
    const groups = new Set(ids.flatMap((id) => page.objects.get(id)?.groupId || []));
    const all = [...page.objects.values()]
      .filter((o) => ids.includes(o.id) || (o.groupId !== '' && groups.has(o.groupId)))
      .filter((o) => this.mayTouch(o.id))
      .sort(byZ)
      .map((o) => o.id);
    this.set({ selection: all, selectedId: all[0] ?? null });
  }

  selectAll(): void {
    const page = this.page();
    if (page) this.select([...page.objects.keys()]);
  }

  clearSelection(): void {
    this.flushNudge();
    this.set({ selection: [], selectedId: null });
  }

  /** The objects of the selection that may move (not pinned). */
  private movable(page: PageState): BObject[] {
    return this.get().selection.flatMap((id) => {
      const o = page.objects.get(id);
      return o && !o.props.locked ? [o] : [];
    });
  }

  deleteSelected(): void {
    this.flushNudge();
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const sel = this.get().selection.flatMap((id) => page.objects.get(id) ?? []);
    if (sel.some((o) => o.props.locked)) this.notice('bLockedHint', 'info');
    const items: UndoEntry[] = [];
    for (const o of sel) {
      if (o.props.locked || !this.mayTouch(o.id)) continue;
      if (this.edit(pageId, ops.delete(pageId, o.id)) !== null) items.push({ kind: 'del', pageId, obj: o });
    }
    this.pushUndo(this.entryOf(pageId, items));
    this.set({ selection: [], selectedId: null });
  }

  /** Arrow keys: moved locally now, one op after a pause. */
  nudge(dx: number, dy: number): void {
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    let acc = this.nudgeAcc;
    if (!acc) {
      const objs = this.movable(page);
      if (objs.length === 0) return;
      acc = { dx: 0, dy: 0, ids: objs.map((o) => o.id), pageId, timer: null, originals: new Map(objs.map((o) => [o.id, o])) };
      this.nudgeAcc = acc;
    }
    const frame = frameOf([...acc.originals.values()]);
    const c = clampShift(frame, acc.dx + dx, acc.dy + dy);
    acc.dx = c.dx;
    acc.dy = c.dy;
    for (const [id, o] of acc.originals) if (page.objects.has(id)) page.objects.set(id, { ...o, props: moved(o.props, acc.dx, acc.dy) });
    this.draw(pageId, 'static');
    this.cancel(acc.timer);
    acc.timer = this.later(() => this.flushNudge(), NUDGE_IDLE_MS);
  }

  flushNudge(): void {
    const acc = this.nudgeAcc;
    if (!acc) return;
    this.nudgeAcc = null;
    this.cancel(acc.timer);
    const page = this.rec(acc.pageId)?.state;
    if (!page) return;
    for (const [id, o] of acc.originals) if (page.objects.has(id)) page.objects.set(id, o);
    if (acc.dx === 0 && acc.dy === 0) return this.draw(acc.pageId, 'static');
    const ids = acc.ids.filter((id) => page.objects.has(id));
    if (ids.length === 1) {
      const o = acc.originals.get(ids[0] as string) as BObject;
      const after = moved(o.props, acc.dx, acc.dy);
      if (this.edit(acc.pageId, ops.setProps(acc.pageId, o.id, after)) !== null) {
        this.pushUndo({ kind: 'props', pageId: acc.pageId, id: o.id, before: o.props, after });
      }
      return;
    }
    this.transformIds(acc.pageId, ids, xfTranslate(acc.dx, acc.dy));
  }

  /** The end of a drag of the selection or its handles, as an integer transform. */
  transformSelection(t: IntTransform): void {
    this.flushNudge();
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const ids = this.movable(page).map((o) => o.id);
    if (ids.length === 0 || (t.a === 1e6 && t.b === 0 && t.c === 0 && t.d === 1e6 && t.e === 0 && t.f === 0 && t.rotation === 0 && t.scale === 1e6)) return;
    if (ids.length === 1) {
      const o = page.objects.get(ids[0] as string) as BObject;
      const after = transformObject(o, t);
      if (after === null) return;
      if (this.edit(pageId, ops.setProps(pageId, o.id, after.props)) !== null) {
        this.pushUndo({ kind: 'props', pageId, id: o.id, before: o.props, after: after.props });
      }
      return;
    }
    this.transformIds(pageId, ids, t);
  }

  /** A transform of several objects: chunks of 300, each applied like the server does, one undo entry. */
  private transformIds(pageId: string, ids: readonly string[], t: IntTransform): void {
    const sent: string[] = [];
    for (const chunk of chunks(ids, XF_MAX_IDS)) {
      if (this.edit(pageId, ops.transformObjects(pageId, chunk, t)) !== null) sent.push(...chunk);
    }
    if (sent.length > 0) this.pushUndo({ kind: 'xform', pageId, ids: sent, t });
  }

  reorderSelection(where: 'front' | 'back'): void {
    this.flushNudge();
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const objs = this.movable(page).sort(byZ);
    if (objs.length === 0) return;
    const keys = where === 'front' ? keysToFront(page, objs.length, this.now) : keysToBack(page, objs.length, this.now);
    const items: UndoEntry[] = [];
    objs.forEach((o, i) => {
      const zKey = keys[i] as string;
      if (this.edit(pageId, ops.reorder(pageId, o.id, zKey)) !== null) items.push({ kind: 'z', pageId, id: o.id, before: o.zKey, after: zKey });
    });
    this.pushUndo(this.entryOf(pageId, items));
  }

  toggleLockSelection(): void {
    if (!this.viewer.isTeacher || this.kind !== 'board') return;
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const sel = this.get().selection.flatMap((id) => page.objects.get(id) ?? []);
    if (sel.length === 0) return;
    const pin = !sel.every((o) => o.props.locked);
    const items: UndoEntry[] = [];
    for (const o of sel) {
      const after = { ...o.props, locked: pin };
      if (this.edit(pageId, ops.setProps(pageId, o.id, after)) !== null) items.push({ kind: 'props', pageId, id: o.id, before: o.props, after });
    }
    this.pushUndo(this.entryOf(pageId, items));
    if (pin) this.notice('bPinned', 'info');
  }

  restyleSelection(patch: { color?: string; size?: number; dashed?: boolean; fontSize?: number; bold?: boolean; italic?: boolean }): void {
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const items: UndoEntry[] = [];
    for (const id of this.get().selection) {
      const o = page.objects.get(id);
      if (!o || o.type === ObjectType.IMAGE || !this.mayTouch(id)) continue;
      const after: BProps = { ...o.props };
      if (o.type === ObjectType.TEXT) {
        if (patch.color !== undefined) after.color = patch.color;
        if (patch.fontSize !== undefined) after.fontSize = patch.fontSize;
        if (patch.bold !== undefined) patch.bold ? (after.bold = true) : delete after.bold;
        if (patch.italic !== undefined) patch.italic ? (after.italic = true) : delete after.italic;
        if (after.runs) after.runs = after.runs.map((r) => ({ ...r, ...(patch.color !== undefined ? { color: patch.color } : {}), ...(patch.fontSize !== undefined ? { fontSize: patch.fontSize } : {}) }));
      } else {
        if (patch.color !== undefined) after.color = patch.color;
        if (patch.size !== undefined && o.type !== ObjectType.HIGHLIGHT) after.size = patch.size;
        if (patch.dashed !== undefined && [ObjectType.LINE, ObjectType.ARROW, ObjectType.RECT, ObjectType.ELLIPSE, ObjectType.POLYGON].includes(o.type)) after.dashed = patch.dashed;
      }
      if (JSON.stringify(after) === JSON.stringify(o.props)) continue;
      if (this.edit(pageId, ops.setProps(pageId, id, after)) !== null) items.push({ kind: 'props', pageId, id, before: o.props, after });
    }
    this.pushUndo(this.entryOf(pageId, items));
  }

  /** Keeps a copy of the selection; the marker text goes to the system clipboard. */
  copySelection(): string | null {
    const objs = this.selectedObjects();
    const pageId = this.get().viewPageId;
    if (objs.length === 0) return null;
    const marker = `norvanta-board:${this.newId()}`;
    clipboard = { marker, boardId: this.get().boardId, pageId, objects: objs, pastes: 0 };
    return marker;
  }

  cutSelection(): string | null {
    const marker = this.copySelection();
    if (marker !== null) this.deleteSelected();
    return marker;
  }

  pasteClip(offset?: number): void {
    const clip = clipboard;
    const pageId = this.writable();
    if (!clip || pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const sameBoard = clip.boardId === this.get().boardId;
    let objs = clip.objects;
    if (!sameBoard && objs.some((o) => o.type === ObjectType.IMAGE)) {
      objs = objs.filter((o) => o.type !== ObjectType.IMAGE);
      this.notice('bPasteImgOther', 'info');
    }
    if (objs.length === 0) return;
    const same = sameBoard && clip.pageId === pageId;
    if (same || offset !== undefined) clip.pastes += 1;
    const want = offset ?? pasteOffset(same, clip.pastes);
    const shift = clampShift(frameOf(objs), want, want);
    const groups = new Map<string, string>();
    const keys = keysToFront(page, objs.length, this.now);
    const items: UndoEntry[] = [];
    const ids: string[] = [];
    [...objs].sort(byZ).forEach((o, i) => {
      let groupId = '';
      if (o.groupId !== '') {
        groupId = groups.get(o.groupId) ?? this.newId();
        groups.set(o.groupId, groupId);
      }
      const props = moved(o.props, shift.dx, shift.dy);
      delete props.locked;
      const clone: BObject = { ...o, id: this.newId(), groupId, zKey: keys[i] as string, props };
      if (this.edit(pageId, ops.addObject(pageId, clone)) !== null) {
        items.push({ kind: 'add', pageId, obj: clone });
        ids.push(clone.id);
      }
    });
    this.pushUndo(this.entryOf(pageId, items));
    this.set({ selection: ids, selectedId: ids[0] ?? null, tool: 'select' });
  }

  duplicateSelection(): void {
    if (this.copySelection() === null) return;
    this.pasteClip(16);
  }

  // ==== text (the typing itself is the text editor's) =============================================

  /** Starts typing: on an unpinned text box the viewer may touch, else a new box at the tap. */
  tapText(x: number, y: number): boolean {
    if (this.typing) this.finishText();
    const pageId = this.writable();
    if (pageId === null) return false;
    const page = this.rec(pageId)?.state as PageState;
    const hit = topAt(page, x, y, 4);
    if (hit && hit.type === ObjectType.TEXT && !hit.props.locked && this.mayTouch(hit.id)) {
      this.typing = { pageId, id: hit.id, isNew: false, before: hit, text: hit.props.text ?? '', anchor: [hit.props.points[0] ?? x, hit.props.points[1] ?? y] };
      return true;
    }
    const fontSize = this.get().fontSize;
    this.typing = { pageId, id: this.newId(), isNew: true, before: null, text: '', anchor: [x, y - fontSize / 2] };
    return true;
  }

  updateText(text: string): void {
    if (this.typing) this.typing.text = text;
  }

  /** Commits the box: added, changed, deleted when emptied, or nothing. */
  finishText(): void {
    const t = this.typing;
    this.typing = null;
    if (!t) return;
    const page = this.rec(t.pageId)?.state;
    if (!page) return;
    const text = t.text.replace(/\r\n?/g, '\n').trim().slice(0, 2000);
    const st = this.get();
    if (t.isNew) {
      if (text === '') return;
      const o: BObject = {
        id: t.id,
        type: ObjectType.TEXT,
        groupId: '',
        zKey: nextZKey(page, this.now),
        props: { color: st.color, fontSize: st.fontSize, text, points: [...t.anchor], ...(st.bold ? { bold: true } : {}), ...(st.italic ? { italic: true } : {}) },
      };
      if (this.edit(t.pageId, ops.addObject(t.pageId, o)) !== null) this.pushUndo({ kind: 'add', pageId: t.pageId, obj: o });
      return;
    }
    const before = t.before as BObject;
    if (!page.objects.has(before.id)) return;
    if (text === '') {
      if (this.edit(t.pageId, ops.delete(t.pageId, before.id)) !== null) this.pushUndo({ kind: 'del', pageId: t.pageId, obj: before });
      return;
    }
    if (text === before.props.text) return this.draw(t.pageId, 'region', before);
    const after: BProps = { ...before.props, text };
    delete after.runs;
    if (this.edit(t.pageId, ops.setProps(t.pageId, before.id, after)) !== null) {
      this.pushUndo({ kind: 'props', pageId: t.pageId, id: before.id, before: before.props, after });
    }
  }

  /**
   * Pasted plain text becomes one new text box near the centre of the view, in the text tool's
   * size; leaders get it selected. Formulas inside are the formula module's to recognise.
   */
  pasteText(text: string): boolean {
    const pageId = this.writable();
    if (pageId === null) return false;
    const clean = text.replace(/\r\n?/g, '\n').trim().slice(0, 2000);
    if (clean === '') return false;
    const page = this.rec(pageId)?.state as PageState;
    const st = this.get();
    const v = st.visible;
    const o: BObject = {
      id: this.newId(),
      type: ObjectType.TEXT,
      groupId: '',
      zKey: nextZKey(page, this.now),
      props: { color: st.color, fontSize: st.fontSize, text: clean, points: [Math.max(0, v.x + v.w / 2 - 200), Math.max(0, v.y + v.h / 2 - st.fontSize)] },
    };
    if (this.edit(pageId, ops.addObject(pageId, o)) === null) return false;
    this.pushUndo({ kind: 'add', pageId, obj: o });
    if (st.leads) this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
    return true;
  }

  // ==== images ===================================================================================

  /** Checks, uploads and adds an image; the frame follows the image's shape. */
  async insertImage(file: Blob, at?: { x: number; y: number }): Promise<boolean> {
    if (!this.get().leads || this.writable() === null || !this.opts.uploadImage) return false;
    const problem = imageFileProblem(file.type, file.size);
    if (problem) {
      this.notice(problem, 'warn');
      return false;
    }
    const local = typeof URL !== 'undefined' && typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null;
    const decoded = local !== null && this.opts.loadImage ? await this.opts.loadImage(local) : null;
    if (local !== null) URL.revokeObjectURL(local);
    if (decoded === null) {
      this.notice('bImgBroken', 'warn');
      return false;
    }
    this.set({ uploading: true });
    try {
      const up = await this.opts.uploadImage(file);
      const pageId = this.writable();
      if (pageId === null) return false;
      return this.addImage(pageId, up.assetId, imageFrame(decoded.width, decoded.height, this.get().visible, at));
    } catch (e) {
      this.notice(uploadErrorKey(e instanceof Error ? e.message : String(e)), 'warn');
      return false;
    } finally {
      this.set({ uploading: false });
    }
  }

  /** An image uploaded elsewhere: onto its page if still writable, else the page in view. */
  placeImage(pageId: string, image: { assetId: string; width: number; height: number }): boolean {
    // Only the page in view can be written on; the image lands there when its own page is gone.
    void pageId;
    const target = this.writable();
    if (target === null) return false;
    return this.addImage(target, image.assetId, imageFrame(image.width, image.height, this.get().visible));
  }

  private addImage(pageId: string, assetId: string, box: { x: number; y: number; w: number; h: number }): boolean {
    const page = this.rec(pageId)?.state;
    if (!page) return false;
    const o: BObject = { id: this.newId(), type: ObjectType.IMAGE, groupId: '', zKey: nextZKey(page, this.now), props: { assetId, box, points: [] } };
    if (this.edit(pageId, ops.addObject(pageId, o)) === null) return false;
    this.pushUndo({ kind: 'add', pageId, obj: o });
    this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
    return true;
  }

  // ==== undo =====================================================================================

  private pushUndo(entry: UndoEntry | null): void {
    if (entry === null) return;
    this.history = push(this.history, entry);
    this.set({ canUndo: true, canRedo: false });
  }

  private entryOf(pageId: string, items: UndoEntry[]): UndoEntry | null {
    if (items.length === 0) return null;
    return items.length === 1 ? (items[0] as UndoEntry) : { kind: 'batch', pageId, items };
  }

  private keepHistoryOf(pageId: string): void {
    this.history = { ...this.history, undo: this.history.undo.filter((e) => e.pageId === pageId), redo: this.history.redo.filter((e) => e.pageId === pageId) };
    this.set({ canUndo: this.history.undo.length > 0, canRedo: this.history.redo.length > 0 });
  }

  undoOnce(): void {
    this.step('undo');
  }

  redoOnce(): void {
    this.step('redo');
  }

  private step(dir: 'undo' | 'redo'): void {
    if (this.typing) this.finishText();
    if (this.erasing) this.endErase();
    this.flushNudge();
    const pageOf = (id: string) => this.rec(id)?.state ?? undefined;
    const r = dir === 'undo' ? undo(this.history, pageOf, this.newId) : redo(this.history, pageOf, this.newId);
    this.history = r.state;
    const entry = r.entry;
    if (entry) {
      const page = this.rec(entry.pageId)?.state;
      if (page && this.get().canWrite) for (const s of r.steps) this.sendStep(entry.pageId, s);
      if (entry.kind === 'clear') {
        const n = this.pagePosition(entry.pageId);
        if (dir === 'undo') {
          if (this.clearOffer?.entry === entry) {
            this.clearOffer = null;
            this.set({ lastClear: null });
          }
          this.notice('bRestoredPage', 'ok', { n });
        } else this.notice('bCleared', 'ok', { n });
      }
    }
    this.set({ selection: [], selectedId: null, canUndo: this.history.undo.length > 0, canRedo: this.history.redo.length > 0 });
  }

  /** One op of an undo or redo: applied and sent like any edit. */
  private sendStep(pageId: string, s: UndoStep): void {
    let op = s.op;
    if (op.kind.case === 'addObject' && op.kind.value.object) {
      const owner = s.owner ?? (s.from !== undefined ? this.owners.get(s.from) : undefined);
      if (this.viewer.isTeacher && owner !== undefined && owner !== this.viewer.id) {
        op = ops.addObject(pageId, fromProtoObject(op.kind.value.object), owner);
      }
    }
    // Reverted like any edit, object by object: putting the whole page back would also take back
    // what others committed meanwhile.
    this.edit(pageId, op);
  }

  // ==== pages ====================================================================================

  /** Reads a page: snapshot, its ops since, images of the page in view, then what arrived meanwhile. */
  loadPage(id: string): Promise<void> {
    const rec = this.rec(id);
    if (!rec || this.disposed) return Promise.resolve();
    if (rec.info.load !== 'idle' && rec.info.load !== 'error') return rec.loading ?? Promise.resolve();
    rec.info.load = 'loading';
    rec.buffer = [];
    this.publishPages();
    rec.loading = this.readPage(rec).finally(() => {
      rec.loading = null;
    });
    return rec.loading;
  }

  private async readPage(rec: PageRec): Promise<void> {
    const id = rec.info.id;
    // Own transforms sent before this read are part of the page read only once committed: their
    // echoes, in the catch-up or later, must be applied. (No edit reaches a page while it loads.)
    for (const own of this.ownXf.values()) if (own.pageId === id) own.applied = false;
    try {
      const snap = await this.sync.loadSnapshot(id);
      const state = newPage(Number(snap.seq));
      if (rec.info.background !== undefined) state.background = rec.info.background;
      if (snap.view && snap.view.zoom !== 0) state.view = { x: snap.view.x, y: snap.view.y, zoom: snap.view.zoom };
      for (const o of snap.objects) {
        state.objects.set(o.id, fromProtoObject(o));
        if (o.uid !== '') this.owners.set(o.id, o.uid);
      }
      const loading: PageRec = { ...rec, state };
      for (let i = 0; i < LOAD_OPS_REQUESTS; i++) {
        const body = await this.sync.loadOps(state.seq, LOAD_OPS_PAGE, id);
        for (const b of body.ops) {
          if (!b.op || b.op.pageId !== id) continue;
          this.applyCommitted(loading, state, { seq: Number(b.seq), op: b.op, uid: b.uid, late: b.late, own: false }, false);
        }
        if (!body.more || body.ops.length === 0) break;
      }
      if (this.disposed) return;
      if (id === this.get().viewPageId) await this.waitImages(state);
      if (this.disposed || rec.info.deleted) return;
      const buffered = rec.buffer ?? [];
      rec.buffer = null;
      rec.state = state;
      rec.info.load = 'ready';
      for (const d of buffered) this.applyCommitted(rec, state, d, false);
      this.publishPages();
      this.draw(id, 'static');
      this.thumbs.touch(id);
      if (this.rereadAfterLoad.delete(id)) {
        void this.reloadPage(id);
        return;
      }
      if (id === this.get().viewPageId) this.primeAround(id);
      this.loadOthers();
    } catch {
      if (this.disposed) return;
      rec.buffer = null;
      rec.info.load = 'error';
      this.publishPages();
    }
  }

  private async waitImages(page: PageState): Promise<void> {
    const load = this.opts.loadImage;
    const url = this.opts.assetUrl;
    if (!load || !url) return;
    const assets = [...page.objects.values()].flatMap((o) => (o.props.assetId ? [o.props.assetId] : []));
    if (assets.length === 0) return;
    let timer: unknown = null;
    await Promise.race([
      Promise.allSettled(assets.map((a) => load(url(a)))),
      new Promise<void>((resolve) => {
        timer = this.later(resolve, this.opts.pageImageWaitMs ?? PAGE_IMAGE_WAIT_MS);
      }),
    ]);
    this.cancel(timer);
  }

  /** After the first page in view: the others without a thumbnail, one at a time, nearest first. */
  private loadOthers(): void {
    if (this.backgroundLoad) return;
    this.backgroundLoad = true;
    const run = async () => {
      for (;;) {
        if (this.disposed) return;
        const order = this.order();
        const next = nearestFirst(order, this.get().viewPageId).find((id) => {
          const r = this.rec(id);
          return r !== undefined && r.info.load === 'idle' && r.info.thumb === null;
        });
        if (next === undefined) break;
        await this.loadPage(next);
      }
      this.backgroundLoad = false;
    };
    void run();
  }

  /** Background images of the file pages around the open one, loaded ahead for their thumbnails. */
  private primeAround(pageId: string): void {
    const wanted = (id: string) => {
      const r = this.rec(id);
      return r !== undefined && r.info.sourceIdx !== undefined && r.info.thumb === null && this.bgUrls.has(id);
    };
    this.primer.set(primeOrder(this.order(), pageId, wanted));
  }

  retryPage(): void {
    const id = this.get().viewPageId;
    if (this.rec(id)?.info.load === 'error') void this.loadPage(id);
  }

  /** Reads a page again from its snapshot. */
  private reloadPage(id: string): Promise<void> {
    const rec = this.rec(id);
    if (!rec || rec.info.load === 'loading') return Promise.resolve();
    rec.info.load = 'idle';
    rec.state = null;
    return this.loadPage(id);
  }

  /** Leaders move the class; closed boards and group boards only move the local view. */
  goPage(id: string): void {
    const st = this.get();
    const rec = this.rec(id);
    if (!rec || rec.info.deleted || !st.leads) return;
    if (this.drawing) this.endStroke();
    this.flushNudge();
    if (st.closed || this.kind !== 'board') {
      this.set({ viewPageId: id, selection: [], selectedId: null });
      void this.loadPage(id);
      return;
    }
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    this.set({ currentPageId: id, viewPageId: id, selection: [], selectedId: null });
    void this.loadPage(id);
    if (!this.queueOk()) return this.set(prev);
    const opId = this.sync.send(ops.setCurrentPage(id));
    this.ownPageMove = opId;
    this.reverts.set(opId, () => this.set(prev));
  }

  goPrev(): void {
    this.goBy(-1);
  }

  goNext(): void {
    this.goBy(1);
  }

  private goBy(d: number): void {
    const order = this.order();
    const next = order[order.indexOf(this.get().viewPageId) + d];
    if (next !== undefined) this.goPage(next);
  }

  /** Students on a class board, while following is off: only the local view moves. */
  browsePage(id: string): void {
    const st = this.get();
    if (st.leads || st.closed || st.viewLocked || !this.rec(id)) return;
    this.set({ viewPageId: id, browsing: id !== st.currentPageId });
    void this.loadPage(id);
  }

  browseBy(step: number): void {
    const order = this.order();
    const next = order[order.indexOf(this.get().viewPageId) + step];
    if (next !== undefined) this.browsePage(next);
  }

  /** The solving page on this board that points at a slide page of a material tab. */
  linkedPageOf(sourcePageId: string): string | null {
    for (const id of this.order()) if (this.rec(id)?.info.link?.pageId === sourcePageId) return id;
    return null;
  }

  /** Opens the solving page of a slide, adding it at the end when there is none yet. */
  async openSolvePage(link: { boardId: string; pageId: string }): Promise<string | null> {
    const existing = this.linkedPageOf(link.pageId);
    if (existing !== null) {
      this.goPage(existing);
      return existing;
    }
    const st = this.get();
    if (st.closed || !st.leads) return null;
    const id = this.newId();
    const live = [...this.recs.values()].filter((r) => !r.info.deleted && !r.hiding && !r.pendingAdd).map((r) => r.info);
    const idx = newPageIdx(live);
    const rec = this.newRec({ id, idx, deleted: false, thumb: null, load: 'ready', background: DEFAULT_BACKGROUND, link: { ...link, sourceIdx: 0 } });
    rec.state = { ...newPage(this.sync.getState().lastSeq), background: DEFAULT_BACKGROUND };
    rec.pendingAdd = true;
    this.recs.set(id, rec);
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    this.publishPages({ currentPageId: id, viewPageId: id });
    const outcome = await this.sendAndWait(ops.addLinkedPage(id, idx, link), () => {
      this.recs.delete(id);
      this.publishPages(this.get().viewPageId === id ? prev : {});
    });
    if (!outcome.ok) return null;
    if (this.get().currentPageId === id && this.kind === 'board' && this.queueOk()) this.ownPageMove = this.sync.send(ops.setCurrentPage(id));
    return id;
  }

  backToTeacherPage(): void {
    const st = this.get();
    this.set({ viewPageId: st.currentPageId, browsing: false });
    void this.loadPage(st.currentPageId);
  }

  /** A new page, loaded and empty, current and in view; reverted when refused. */
  async addPage(bg?: Background, at?: number): Promise<string | null> {
    const st = this.get();
    if (st.closed || !(st.leads || (this.kind === 'group' && st.canWrite))) return null;
    const live = [...this.recs.values()].filter((r) => !r.info.deleted && !r.hiding);
    const limit = live.some((r) => r.info.shareId) ? 200 : PAGE_LIMIT + live.filter((r) => r.info.sourceIdx !== undefined).length;
    if (live.length >= limit) {
      this.notice('bPageLimit', 'warn');
      return null;
    }
    const id = this.newId();
    const committed = live.filter((r) => !r.pendingAdd).map((r) => r.info);
    const idx = newPageIdx(committed, at);
    const background = bg ?? this.rec(st.viewPageId)?.info.background ?? DEFAULT_BACKGROUND;
    const rec = this.newRec({ id, idx, deleted: false, thumb: null, load: 'ready', background });
    rec.state = { ...newPage(this.sync.getState().lastSeq), background };
    rec.pendingAdd = true;
    this.recs.set(id, rec);
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    this.publishPages({ currentPageId: id, viewPageId: id, selection: [], selectedId: null });
    this.thumbs.now(id);
    const outcome = await this.sendAndWait(ops.addPage(id, idx, bg), () => {
      this.recs.delete(id);
      const now = this.get();
      this.publishPages(now.viewPageId === id ? prev : {});
    });
    if (!outcome.ok) return null;
    if (this.get().currentPageId === id && this.kind === 'board' && this.queueOk()) {
      const opId = this.sync.send(ops.setCurrentPage(id));
      this.ownPageMove = opId;
    }
    return id;
  }

  insertBlankAfter(pageId?: string): Promise<string | null> {
    const rec = this.rec(pageId ?? this.get().viewPageId);
    const pos = rec ? this.order().indexOf(rec.info.id) : -1;
    return this.addPage('plain', pos + 1);
  }

  private remoteAddPage(d: OpDelivery): void {
    const k = d.op.kind;
    if (k.case !== 'addPage') return;
    const v = k.value;
    const id = v.pageId || d.op.pageId;
    let rec = this.rec(id);
    // Pages this device is deleting are still live for the server until that lands: they move too.
    const moves = placesAfterAdd([...this.recs.values()].filter((r) => !r.pendingAdd).map((r) => r.info), id, v.idx);
    for (const [pid, idx] of moves) {
      const r = this.rec(pid);
      if (r) r.info.idx = idx;
    }
    const background = v.background === 0 ? undefined : backgroundOf(v.background);
    if (!rec) {
      rec = this.newRec({ id, idx: v.idx, deleted: false, thumb: null, load: 'ready', background: background ?? DEFAULT_BACKGROUND });
      rec.state = { ...newPage(d.seq), background: background ?? DEFAULT_BACKGROUND };
      if (v.backgroundAssetId !== '') rec.state.bg = `bg:${id}`;
      this.recs.set(id, rec);
    } else {
      rec.pendingAdd = false;
      rec.info.idx = v.idx;
      rec.info.deleted = false;
      if (background !== undefined) rec.info.background = background;
    }
    const info = rec.info;
    if (v.assigned) info.assigned = true;
    if (v.title !== '') info.title = v.title;
    if (v.broadcastId !== '' && v.broadcastId !== info.broadcastId) {
      info.broadcastId = v.broadcastId;
      delete info.doneAtMs;
      delete info.doneLate;
    }
    if (v.shareId !== '') info.shareId = v.shareId;
    if (v.sourceIdx !== 0) info.sourceIdx = v.sourceIdx;
    this.publishPages();
    if (!d.own) this.thumbs.now(id);
    // A reconnect can name the class's page before the catch-up brings the op that added it.
    if (this.syncSeen.currentPageId === id) this.follow(id);
    const st = this.get();
    if (this.kind === 'workspace' && st.owner && v.assigned && !d.own && !st.closed) {
      if (this.typing) this.finishText();
      this.set({ viewPageId: id });
      this.opts.onAssigned?.({ pageId: id, title: v.title });
    }
  }

  /** Deletes a page: refused for the last page, assigned pages and pages of a file. */
  async deletePage(id?: string): Promise<boolean> {
    const st = this.get();
    const pageId = id ?? st.viewPageId;
    const rec = this.rec(pageId);
    if (!rec || rec.info.deleted || rec.hiding || st.closed || !st.leads) return false;
    const order = this.order();
    if (order.length <= 1) return this.refuse('bOnePage');
    if (rec.info.assigned) return this.refuse('wsAssignedKeep');
    if (rec.info.sourceIdx !== undefined) return this.refuse('mediaSourceKeep');
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    const neighbour = neighbourOf(order, pageId) ?? '';
    rec.hiding = true;
    this.publishPages({
      ...(st.currentPageId === pageId ? { currentPageId: neighbour } : {}),
      ...(st.viewPageId === pageId ? { viewPageId: neighbour } : {}),
    });
    if (this.get().viewPageId === neighbour) void this.loadPage(neighbour);
    const outcome = await this.sendAndWait(ops.deletePage(pageId), () => {
      rec.hiding = false;
      this.publishPages(prev);
    });
    if (outcome.ok) this.notice('bDeleted', 'ok');
    return outcome.ok;
  }

  private refuse(key: string): false {
    this.notice(key, 'warn');
    return false;
  }

  private remoteDeletePage(pageId: string, own: boolean): void {
    const rec = this.rec(pageId);
    if (!rec || rec.info.deleted) return;
    const order = this.order();
    const moves = placesAfterDelete([...this.recs.values()].filter((r) => !r.pendingAdd).map((r) => r.info), pageId, rec.info.idx);
    for (const [pid, idx] of moves) {
      const r = this.rec(pid);
      if (r) r.info.idx = idx;
    }
    rec.info.deleted = true;
    rec.hiding = false;
    const st = this.get();
    const neighbour = neighbourOf(order, pageId) ?? '';
    if (this.drawing?.pageId === pageId) {
      this.abortStroke();
      if (!st.leads) this.notice('bPageDeleted', 'warn');
    }
    this.publishPages({
      ...(st.currentPageId === pageId ? { currentPageId: neighbour } : {}),
      ...(st.viewPageId === pageId ? { viewPageId: neighbour } : {}),
    });
    if (!own && st.viewPageId === pageId && neighbour !== '') void this.loadPage(neighbour);
  }

  setBackground(bg: Background, pageId?: string): Promise<WaitOutcome> {
    const st = this.get();
    const rec = this.rec(pageId ?? st.viewPageId);
    if (!rec || !st.leads || st.closed || rec.info.sourceIdx !== undefined) return Promise.resolve({ ok: false, reason: 'refused' });
    const before = rec.info.background;
    if ((before ?? DEFAULT_BACKGROUND) === bg) return Promise.resolve({ ok: true, seq: 0 });
    const set = (b: Background | undefined) => {
      if (b === undefined) delete rec.info.background;
      else rec.info.background = b;
      if (rec.state) {
        if (b === undefined) delete rec.state.background;
        else rec.state.background = b;
      }
      this.publishPages();
      this.thumbs.now(rec.info.id);
      this.draw(rec.info.id, 'static');
    };
    set(bg);
    return this.sendAndWait(ops.setPageBackground(rec.info.id, bg), () => set(before));
  }

  // ==== owners and clearing =====================================================================

  /** Owners of a page's objects that no snapshot named, read once from the page's op log. */
  resolveOwners(pageId?: string): Promise<void> {
    const rec = this.rec(pageId ?? this.get().viewPageId);
    const page = rec?.state;
    if (!rec || !page) return Promise.resolve();
    const unknown = new Set([...page.objects.keys()].filter((id) => !this.owners.has(id)));
    if (unknown.size === 0) return Promise.resolve();
    if (rec.ownersResolved) return rec.ownersResolved;
    rec.ownersResolved = (async () => {
      let since = 0;
      for (let i = 0; i < OWNER_OPS_REQUESTS && unknown.size > 0; i++) {
        const body = await this.sync.loadOps(since, LOAD_OPS_PAGE, rec.info.id);
        ownersFromLog(body.ops, this.owners, unknown);
        const last = body.ops[body.ops.length - 1];
        if (!body.more || !last) break;
        since = Number(last.seq);
      }
    })().catch(() => {
      rec.ownersResolved = null;
    });
    return rec.ownersResolved;
  }

  private staffSet(): Set<string> {
    const staff = new Set(this.opts.staffIds?.() ?? []);
    if (this.viewer.isTeacher) staff.add(this.viewer.id);
    return staff;
  }

  authorsOnPage(pageId?: string): AuthorInk[] {
    const page = this.page(pageId);
    return page ? authorsOf(page.objects.values(), this.owners, this.staffSet(), (u) => this.nameOf(u)) : [];
  }

  inkCountFor(target: ClearTarget, pageId?: string): number {
    const page = this.page(pageId);
    if (!page) return 0;
    const ids = new Set(idsInScope(page.objects.values(), this.owners, target, this.staffSet()));
    return strokeCount([...page.objects.values()].filter((o) => ids.has(o.id)));
  }

  highlightAuthor(uid: string | null): void {
    this.set({ highlightUid: uid });
  }

  /** The objects of the author being previewed before a clear. */
  highlightedObjects(): BObject[] {
    const uid = this.get().highlightUid;
    const page = this.page();
    if (uid === null || !page) return [];
    return [...page.objects.values()].filter((o) => this.owners.get(o.id) === uid);
  }

  /** Formula runs in the clear's scope. */
  mathCountFor(target: ClearTarget, pageId?: string): number {
    return this.mathObjectsFor(target, pageId).reduce((n, o) => n + (o.props.runs?.filter((r) => r.math).length ?? 0), 0);
  }

  /** Boxes with formulas in the clear's scope. */
  mathObjectsFor(target: ClearTarget, pageId?: string): BObject[] {
    const page = this.page(pageId);
    if (!page) return [];
    const ids = new Set(idsInScope(page.objects.values(), this.owners, target, this.staffSet()));
    return [...page.objects.values()].filter((o) => ids.has(o.id) && (o.props.runs?.some((r) => r.math) ?? false));
  }

  /** LaTeX and plain text of every formula run of a page. */
  mathOnPage(pageId?: string): { latex: string; text: string }[] {
    const page = this.page(pageId);
    if (!page) return [];
    return [...page.objects.values()].flatMap((o) => (o.props.runs ?? []).flatMap((r) => (r.math ? [{ latex: r.math, text: r.text }] : [])));
  }

  /** A workspace has content: more than one page, an assigned page, or an object on a loaded page. */
  hasContent(): boolean {
    const live = this.order();
    if (live.length > 1) return true;
    return live.some((id) => {
      const r = this.rec(id);
      return r !== undefined && (r.info.assigned === true || (r.state?.objects.size ?? 0) > 0);
    });
  }

  /** The newest assigned page after the one in view. */
  newestAssignedAhead(): string | null {
    const order = this.order();
    const after = order.slice(order.indexOf(this.get().viewPageId) + 1);
    for (let i = after.length - 1; i >= 0; i--) if (this.rec(after[i] as string)?.info.assigned) return after[i] as string;
    return null;
  }

  clearPage(pageId?: string): Promise<number> {
    return this.clear({ scope: 'all' }, pageId);
  }

  /**
   * Clears a page or part of it. The page changes only once the server has taken the clear (its
   * acknowledgement or broadcast, whichever comes first); after 10 s without either it is
   * withdrawn and reported failed — and still said when it lands after all.
   */
  async clear(target: ClearTarget, pageId?: string): Promise<number> {
    const st = this.get();
    const id = pageId ?? st.viewPageId;
    const rec = this.rec(id);
    if (!this.viewer.isTeacher || st.closed || !rec?.state) return 0;
    if (this.kind === 'workspace' && (!st.perm.showcase || target.scope !== 'authors')) return 0;
    if (target.scope !== 'all') await this.resolveOwners(id);
    const page = rec.state;
    if (!page) return 0;
    let ids = idsInScope(page.objects.values(), this.owners, target, this.staffSet());
    if (this.kind === 'workspace' && st.perm.ownerUid) ids = ids.filter((o) => this.owners.get(o) !== st.perm.ownerUid);
    if (target.scope !== 'all' && ids.length === 0) return 0;
    const count = strokeCount(ids.flatMap((o) => page.objects.get(o) ?? []));
    const op =
      target.scope === 'all'
        ? ops.clearPage(id)
        : ops.clearScoped(id, target.scope === 'students' ? ClearScope.STUDENTS : ClearScope.AUTHORS, target.scope === 'authors' ? target.uids : [], []);
    if (!this.queueOk()) return 0;
    const opId = this.sync.send(op);
    const own: OwnClear = { opId, pageId: id, target, ids, landed: false, seq: 0, failed: false };
    this.ownClears.set(opId, own);
    const outcome = await this.waitFor(opId, CLEAR_ACK_MS, () => {
      own.failed = true;
    });
    if (!outcome.ok) {
      if (outcome.reason === ACK_TIMEOUT) own.failed = true;
      else this.ownClears.delete(opId);
      return 0;
    }
    return count;
  }

  /** An own clear was taken (acknowledged, or its broadcast came first): the page changes now. */
  private clearLanded(opId: string, seq: number, canonical: Op | null): void {
    const own = this.ownClears.get(opId);
    if (!own || own.landed) return;
    own.landed = true;
    own.seq = seq;
    const rec = this.rec(own.pageId);
    const page = rec?.state;
    const removed = new Map<string, BObject>();
    // The server names what it removed; the page as held may also show own adds it has not taken
    // yet (they come back with their echo), so only the named objects go. A page that already
    // applied the broadcast has nothing left to do.
    if (page && page.seq < seq) {
      const listed = canonical?.kind.case === 'clearPage' ? canonical.kind.value.objectIds : [];
      for (const id of listed) {
        const o = page.objects.get(id);
        if (!o) continue;
        page.objects.delete(id);
        removed.set(id, o);
      }
      this.keep(seq, own.pageId, removed, listed, this.othersPending(own.pageId, opId));
      this.dropFromSelection(page);
      this.draw(own.pageId, 'static');
      this.thumbs.touch(own.pageId);
    }
    const n = this.pagePosition(own.pageId);
    let entry: UndoEntry | null = null;
    if (own.target.scope === 'all' && removed.size > 0) {
      const owners = new Map<string, string>();
      for (const id of removed.keys()) {
        const u = this.owners.get(id);
        if (u !== undefined) owners.set(id, u);
      }
      entry = { kind: 'clear', pageId: own.pageId, objs: [...removed.values()], owners };
      this.pushUndo(entry);
    }
    if (own.failed) {
      this.set({ clearsLanded: this.get().clearsLanded + 1 });
      this.notice('bCleared', 'ok', { n });
      return;
    }
    if (own.target.scope === 'all') this.notice('bCleared', 'ok', { n });
    const names = own.target.scope === 'authors' ? own.target.uids.map((u) => this.nameOf(u)) : [];
    this.clearOffer = { entry, clear: own };
    this.set({ lastClear: { pageId: own.pageId, target: own.target.scope, count: strokeCount(removed.values()), names, until: this.now() + CLEAR_UNDO_MS } });
    this.later(() => {
      if (this.clearOffer?.clear === own) {
        this.clearOffer = null;
        this.set({ lastClear: null });
      }
    }, CLEAR_UNDO_MS);
  }

  /**
   * Keeps what a clear removed for a restore. `unsure`: own edits of the page were still on their
   * way, so a removed object may show a change the server never took; a restore then reads the
   * page again rather than trust the copy.
   */
  private keep(seq: number, pageId: string, objects: Map<string, BObject>, listed: readonly string[], ownPending: boolean): void {
    let k = this.kept.get(seq);
    if (k) for (const [id, o] of objects) k.objects.set(id, o);
    else {
      k = { pageId, objects, until: this.now() + CLEAR_KEEP_MS, unsure: false };
      this.kept.set(seq, k);
    }
    // A listed object this page did not hold (an own delete of it was on its way) cannot be put
    // back from here either.
    const kept = k;
    if (ownPending || listed.some((id) => !kept.objects.has(id))) k.unsure = true;
    const now = this.now();
    for (const [s, kc] of this.kept) if (kc.until < now) this.kept.delete(s);
  }

  /** Own ops of a page still on their way, besides `opId`. */
  private othersPending(pageId: string, opId: string): boolean {
    return this.sync.pendingOf(pageId).some((op) => op.opId !== opId);
  }

  /** A committed clear on a held page. */
  private clearApplied(rec: PageRec, d: OpDelivery, removed: BObject[], partial: boolean): void {
    const k = d.op.kind;
    if (k.case !== 'clearPage') return;
    const pageId = rec.info.id;
    const own = this.ownClears.get(d.op.opId);
    if (own && !own.landed) this.clearLanded(d.op.opId, d.seq, d.op);
    // Only what the server removed can come back; own adds it had not taken yet are not kept.
    const listed = new Set(k.value.objectIds);
    const gone = listed.size > 0 ? removed.filter((o) => listed.has(o.id)) : removed;
    this.keep(d.seq, pageId, new Map(gone.map((o) => [o.id, o])), k.value.objectIds, this.othersPending(pageId, d.op.opId));
    this.ownClears.delete(d.op.opId);
    this.draw(pageId, 'static');
    if (own || d.own) return;
    if (partial && k.value.objectIds.length === 0) {
      void this.reloadPage(pageId);
      return;
    }
    if (!this.viewer.isTeacher && this.kind === 'board' && pageId === this.get().viewPageId) {
      const name = this.staffLabel(d.uid);
      if (!partial) this.notice(name ? 'bPageClearedBy' : 'bPageClearedT', 'info', name ? { name } : undefined);
      else {
        const hitMe = k.value.authors.length > 0 ? k.value.authors.includes(this.viewer.id) : removed.some((o) => this.owners.get(o.id) === this.viewer.id);
        if (hitMe) this.notice(name ? 'bClearedMineBy' : 'bClearedMine', 'info', name ? { name } : undefined);
      }
    }
  }

  /** A committed restore: the kept objects of that clear come back; without them the page is read again. */
  private restoreApplied(rec: PageRec, page: PageState, clearSeq: number, live: boolean): void {
    const kept = this.kept.get(clearSeq);
    if (!kept || kept.unsure) {
      if (live) void this.reloadPage(rec.info.id);
      else this.rereadAfterLoad.add(rec.info.id);
      return;
    }
    for (const [id, o] of kept.objects) if (!page.objects.has(id)) page.objects.set(id, o);
    this.draw(rec.info.id, 'static');
  }

  /** The toast's undo: puts the kept objects back and asks the server to restore them. */
  async undoClear(): Promise<boolean> {
    const offer = this.clearOffer;
    if (!offer || this.get().lastClear === null) return false;
    this.clearOffer = null;
    this.set({ lastClear: null });
    const own = offer.clear;
    const rec = this.rec(own.pageId);
    const page = rec?.state;
    const kept = this.kept.get(own.seq);
    if (!page || !kept) return false;
    const back = [...kept.objects.values()].filter((o) => !page.objects.has(o.id));
    for (const o of back) page.objects.set(o.id, o);
    this.draw(own.pageId, 'static');
    if (offer.entry) {
      this.history = withoutEntry(this.history, offer.entry);
      this.set({ canUndo: this.history.undo.length > 0, canRedo: this.history.redo.length > 0 });
    }
    const outcome = await this.sendAndWait(ops.restore(own.pageId, own.seq), () => {
      for (const o of back) page.objects.delete(o.id);
      this.draw(own.pageId, 'static');
    });
    return outcome.ok;
  }

  // ==== board settings ===========================================================================

  setBoardOptions(patch: Partial<BoardOptions>): Promise<WaitOutcome> {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind === 'workspace' || st.closed) return Promise.resolve({ ok: false, reason: 'refused' });
    const before = st.options;
    this.set({ options: { ...before, ...patch } });
    if (patch.showAuthors) void this.resolveOwners();
    if (patch.mathFamily !== undefined) this.sync.noteMathFamily();
    return this.sendAndWait(ops.setBoardOptions(patch), () => this.set({ options: before }));
  }

  setMathFamily(family: BoardOptions['mathFamily']): Promise<WaitOutcome> {
    return this.setBoardOptions({ mathFamily: family });
  }

  setViewLocked(locked: boolean): void {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind !== 'board' || st.closed) return;
    const before = st.viewLocked;
    this.set({ viewLocked: locked });
    if (!this.queueOk()) return this.set({ viewLocked: before });
    const opId = this.sync.send(ops.setViewLock(locked));
    this.reverts.set(opId, () => this.set({ viewLocked: before }));
  }

  setShowcase(cmd: ShowcaseCmd | null): boolean {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind !== 'board' || st.closed || this.sync.getState().status !== 'online') return false;
    this.sync.send(ops.setShowcase(cmd));
    return true;
  }

  /** Permission changes never land late: refused offline, withdrawn after 5 s. */
  async setPermission(writers: readonly string[], auto: boolean, delta?: PermChange['delta']): Promise<WaitOutcome> {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind === 'workspace' || st.closed) return { ok: false, reason: 'refused' };
    if (this.sync.getState().status !== 'online') return { ok: false, reason: 'offline' };
    const before = st.perm;
    const unique = [...new Set(writers)];
    this.set({ perm: { ...before, writers: unique, auto, stage: studentCanWrite({ ...before, writers: unique, stage: '' }, before.stage) ? before.stage : '' } });
    const outcome = await this.sendAndWait(ops.setPermission(unique, auto, delta), () => this.set({ perm: before }), PERM_ACK_MS);
    if (outcome.ok) {
      const added = unique.filter((u) => !before.writers.includes(u)).length;
      const removed = before.writers.filter((u) => !unique.includes(u)).length;
      if (added > 1 && removed === 0) this.notice('bPermGrantedN', 'ok', { count: added });
      else if (removed > 1 && added === 0) this.notice('bPermRevokedN', 'ok', { count: removed });
    }
    return outcome;
  }
}

/** The axis-aligned frame around objects. */
function frameOf(objs: readonly BObject[]): { x: number; y: number; w: number; h: number } {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const o of objs) {
    const b = bounds(o);
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.w);
    y1 = Math.max(y1, b.y + b.h);
  }
  if (x0 === Infinity) return { x: 0, y: 0, w: 0, h: 0 };
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

