/**
 * The live layer of the board as the engine keeps it: other people's strokes while they are
 * drawn (built-in path, or the board core's jitter buffer when the core flag is on), the writing
 * indicator and the writers' cursors, and the marks that are never stored — laser trails,
 * look-here marks and the presenter's pointer, the user's own and everyone else's. None of it
 * enters a page's state; the canvas reads it through `liveStrokes()`, `cursors()` and `effects()`.
 *
 * Workload: a class of writers, each sending a frame every 16–20 ms. A frame costs a decode and
 * an append (or one core call) plus a live redraw request; the screen's state changes only when
 * the set of writers does.
 */
import { BoardCore } from '../core/bridge';
import { loadedBoardCore } from '../core/load';
import { type CoreFrame, StrokeCalls } from '../core/strokeCalls';
import { pageInkSettings } from '../inkSettings';
import { BOARD_H, BOARD_W } from '../model/constants';
import { clearsAll } from '../model/helpers';
import type { BProps, Perm } from '../model/types';
import { decodePoints, encodePoints, fromWire, toWire } from '../model/wireUnits';
import type { OpDelivery, SyncState } from '../sync';
import { ObjectType, type Laser, type Pointer, type Spotlight, type StrokeProgress } from '../wire';
import {
  BRUSH_INK,
  COMMITTED_MEMORY,
  CORE_RTT_MS,
  CURSOR_FADE_MS,
  CURSOR_GONE_MS,
  DOUBLE_TAP_DIST,
  DOUBLE_TAP_MS,
  FX_FRAME_MS,
  LASER_FADE_MS,
  LASER_FRAME_MS,
  LASER_MIN_STEP,
  LIVE_STALE_MS,
  LIVE_TICK_MIN_MS,
  POINTER_FRAME_MS,
  POINTER_STALE_MS,
  SPOTLIGHT_MS,
  TRAIL_GONE_MS,
} from './constants';
import type { EngineState } from './types';
import { OwnOps } from './ownOps';

/** A stroke in progress: the user's own or another person's. */
export interface LiveStroke {
  readonly id: string;
  readonly uid: string;
  readonly type: ObjectType;
  readonly pageId: string;
  props: BProps;
  /** Time of the last change (engine clock). */
  at: number;
  /** The final frame was seen. */
  end: boolean;
  /** Opacity while a cancelled stroke fades (core path). */
  alpha: number;
  /** No commit after a while (core path): drawn lighter. */
  unsaved: boolean;
}

/** A writer's pen tip. */
export interface InkCursor {
  readonly uid: string;
  readonly x: number;
  readonly y: number;
  readonly color: string;
  readonly stale: boolean;
  readonly name: string | null;
}

export interface LaserTrail {
  readonly id: string;
  readonly uid: string;
  readonly name: string;
  readonly pageId: string;
  /** x, y, t (engine clock) of every point. */
  readonly points: number[];
  ended: boolean;
}

export interface LookHere {
  readonly pageId: string;
  readonly x: number;
  readonly y: number;
  readonly at: number;
  readonly uid: string;
}

export interface PresenterPointer {
  readonly uid: string;
  readonly label: string;
  readonly pageId: string;
  readonly x: number;
  readonly y: number;
  readonly at: number;
}

export interface Effects {
  readonly now: number;
  readonly trails: readonly LaserTrail[];
  readonly marks: readonly LookHere[];
  readonly pointers: readonly PresenterPointer[];
}

/** The user's own trail while it is drawn. */
interface OwnTrail {
  readonly trail: LaserTrail;
  /** Points (x, y) already sent. */
  sent: number;
  lastFrameAt: number;
  timer: unknown;
  /** Last point of the previous frame, in tenths. */
  prevTail: number[];
}

export abstract class LiveInk extends OwnOps {
  /** Other people's strokes in progress, by stroke id. */
  protected readonly live = new Map<string, LiveStroke>();
  /** Ghosts the core keeps: only the core removes them (never the built-in silence rule). */
  private readonly coreGhosts = new Set<string>();
  /** Ids of strokes already committed (the most recent ones). */
  private readonly committed: string[] = [];
  private readonly committedSet = new Set<string>();
  /** Time of each writer's last frame and their last point. */
  private readonly writers = new Map<string, { at: number; x: number; y: number; color: string }>();
  private writingTimer: unknown = null;
  private staleTimer: unknown = null;
  private staleAt = Infinity;
  private readonly cutTold = new Set<string>();
  // The core path of reception.
  private calls: StrokeCalls | null | undefined;
  private tickTimer: unknown = null;
  private tickAt = Infinity;
  private rttTimer: unknown = null;
  private liveDetach: (() => void) | null = null;
  // Marks that are never stored.
  protected readonly trails = new Map<string, LaserTrail>();
  protected readonly marks: LookHere[] = [];
  protected readonly pointers = new Map<string, PresenterPointer>();
  private ownTrail: OwnTrail | null = null;
  private laserRelease: { x: number; y: number; at: number } | null = null;
  private readonly lastLaserPoint = new Map<string, [number, number]>();
  private fxTimer: unknown = null;
  private pointerShown = false;
  private pointerPending: [number, number] | null = null;
  private pointerTimer: unknown = null;
  private pointerSentAt = -Infinity;

  // ==== the board core =============================================================================

  /** Monotonic clock of event times (ms). */
  protected mono(): number {
    return this.opts.mono?.() ?? (typeof performance === 'object' ? performance.now() : this.now());
  }

  /** The core live-stroke path is chosen for this board. */
  protected get coreLive(): boolean {
    return this.opts.coreLive ?? pageInkSettings().coreLive;
  }

  /** This board's calls into the core, or null without a core. */
  protected strokeCalls(): StrokeCalls | null {
    if (this.calls === undefined) {
      const rt = this.opts.core === undefined ? loadedBoardCore() : this.opts.core;
      // Absent while loading: asked again at the next use.
      if (!rt) return null;
      this.calls = new StrokeCalls(new BoardCore(rt));
      this.calls.viewPage(this.get().viewPageId);
    }
    return this.calls;
  }

  /** Calls for the live path of reception, when it runs through the core. */
  private receptionCalls(): StrokeCalls | null {
    if (!this.coreLive) return null;
    const calls = this.strokeCalls();
    if (calls?.core.takeReset()) this.coreWasReset(calls);
    return calls;
  }

  /** The core lost everything: forget its ghosts (and, above, switch the own stroke off it). */
  protected coreWasReset(calls: StrokeCalls): void {
    this.live.clear();
    this.coreGhosts.clear();
    calls.viewPage(this.get().viewPageId);
    this.draw(this.get().viewPageId, 'live');
  }

  // ==== life cycle ===============================================================================

  override bind(): void {
    const fresh = this.detach === null && !this.disposed;
    super.bind();
    if (!fresh) return;
    this.liveDetach = this.sync.attach({
      onEphemeral: (f) => this.onProgress(f),
      onStrokeCancel: (id) => this.onStrokeCancel(id),
      onLaser: (f) => this.onLaser(f),
      onSpotlight: (f) => this.onSpotlight(f),
      onPointer: (f) => this.onPointer(f),
      onRtt: (ms) => this.receptionCalls()?.rtt(this.mono(), ms),
    });
    if (this.coreLive) this.probeRtt();
  }

  override dispose(): void {
    if (this.disposed) return;
    this.liveDetach?.();
    this.liveDetach = null;
    this.calls?.clearAll();
    this.calls?.core.dispose();
    this.calls = null;
    this.live.clear();
    super.dispose();
  }

  private probeRtt(): void {
    this.sync.probeRtt();
    this.rttTimer = this.later(() => this.probeRtt(), CORE_RTT_MS);
  }

  /** The view moved to another page: the live layer shows that page's strokes only. */
  protected override set(patch: Partial<EngineState>): void {
    const before = this.get().viewPageId;
    super.set(patch);
    const after = this.get().viewPageId;
    if (after === before) return;
    this.calls?.viewPage(after);
    if (!this.coreLive) for (const [id, s] of this.live) if (s.pageId !== after) this.live.delete(id);
  }

  protected override syncChanged(s: SyncState): void {
    super.syncChanged(s);
    this.laserAllowed();
  }

  protected override permChanged(perm: Perm, canWrite: boolean, actor: string): void {
    super.permChanged(perm, canWrite, actor);
    this.laserAllowed();
  }

  protected override onOp(d: OpDelivery): void {
    super.onOp(d);
    const k = d.op.kind;
    if (k.case === 'addObject' && k.value.object) this.strokeLanded(k.value.object.id);
    else if ((k.case === 'clearPage' && clearsAll(k.value)) || k.case === 'deletePage') {
      const pageId = k.case === 'deletePage' ? k.value.pageId || d.op.pageId : d.op.pageId;
      this.dropGhostsOf(pageId);
    }
  }

  private dropGhostsOf(pageId: string): void {
    this.calls?.clearPage(pageId);
    let any = false;
    for (const [id, s] of this.live) {
      if (s.pageId !== pageId) continue;
      this.live.delete(id);
      this.coreGhosts.delete(id);
      any = true;
    }
    if (any) this.draw(pageId, 'live');
  }

  // ==== other people's strokes =====================================================================

  /** Strokes of others in progress on the page in view. */
  liveStrokes(): LiveStroke[] {
    const view = this.get().viewPageId;
    return [...this.live.values()].filter((s) => s.pageId === view);
  }

  private remember(id: string): void {
    if (this.committedSet.has(id)) return;
    this.committed.push(id);
    this.committedSet.add(id);
    if (this.committed.length > COMMITTED_MEMORY) this.committedSet.delete(this.committed.shift() as string);
  }

  /** A committed object arrived: the live stroke of the same id gives way to it. */
  protected strokeLanded(id: string): void {
    this.remember(id);
    this.calls?.commit(id, this.mono());
    const s = this.live.get(id);
    this.coreGhosts.delete(id);
    if (!s) return;
    this.live.delete(id);
    this.draw(s.pageId, 'live');
  }

  protected onProgress(f: StrokeProgress): void {
    if (this.disposed || f.uid === this.viewer.id || this.committedSet.has(f.strokeId)) return;
    const now = this.now();
    const calls = this.receptionCalls();
    if (calls) {
      const frame: CoreFrame = {
        strokeId: f.strokeId,
        pageId: f.pageId,
        uid: f.uid,
        style: { kind: f.type, color: f.style?.color ?? '', size: f.style?.size ?? 0, brush: f.brush },
        frame: f.frame,
        points: f.points,
        tMs: f.tMs,
        sentMs: Number(f.sentMs),
        prevTail: f.prevTail,
        pressure: f.pressure,
        end: f.end,
      };
      if (calls.recv(frame, this.mono(), this.serverNowMs())) {
        this.noteWriter(f.uid, now, null);
        this.askTick(0);
        return;
      }
    }
    this.builtInFrame(f, now);
  }

  private builtInFrame(f: StrokeProgress, now: number): void {
    const view = this.get().viewPageId;
    let s = this.live.get(f.strokeId);
    if (f.pageId !== view) {
      if (s) {
        this.live.delete(f.strokeId);
        this.draw(view, 'live');
      }
      this.noteWriter(f.uid, now, null);
      return;
    }
    const pts = decodePoints(f.points);
    if (!s) {
      const props: BProps = { color: f.style?.color || 'black', size: f.style?.size || 2, points: [] };
      if (f.type === ObjectType.STROKE) props.brush = BRUSH_INK;
      s = { id: f.strokeId, uid: f.uid, type: f.type, pageId: f.pageId, props, at: now, end: false, alpha: 1, unsaved: false };
      // A lost frame leaves no gap: the stroke joins on at the previous frame's last point.
      if (f.prevTail.length >= 2) props.points.push(fromWire(f.prevTail[0] as number), fromWire(f.prevTail[1] as number));
      this.live.set(f.strokeId, s);
    }
    const points = s.props.points;
    if (s.type === ObjectType.HIGHLIGHT) {
      // A highlighter line: its start and the newest end.
      const all = [...points, ...pts];
      s.props.points = all.length <= 4 ? all : [all[0] as number, all[1] as number, all[all.length - 2] as number, all[all.length - 1] as number];
    } else {
      for (const v of pts) points.push(v);
    }
    s.at = now;
    if (f.end) {
      s.end = true;
      if (s.props.points.length < 2) this.live.delete(s.id);
    }
    const n = s.props.points.length;
    this.noteWriter(f.uid, now, n >= 2 ? [s.props.points[n - 2] as number, s.props.points[n - 1] as number, s.props.color ?? 'black'] : null);
    this.armStale(now + LIVE_STALE_MS);
    this.draw(view, 'live');
  }

  protected onStrokeCancel(id: string): void {
    const calls = this.receptionCalls();
    if (calls) {
      calls.cancel(id, this.mono());
      this.askTick(0);
      return;
    }
    const s = this.live.get(id);
    if (!s) return;
    this.live.delete(id);
    this.draw(s.pageId, 'live');
  }

  /** One timer for the oldest built-in live stroke. */
  private armStale(at: number): void {
    if (this.staleTimer !== null && this.staleAt <= at) return;
    this.cancel(this.staleTimer);
    this.staleAt = at;
    this.staleTimer = this.later(() => this.sweepStale(), Math.max(0, at - this.now()));
  }

  private sweepStale(): void {
    this.staleTimer = null;
    this.staleAt = Infinity;
    const now = this.now();
    let oldest = Infinity;
    let gone = false;
    for (const [id, s] of this.live) {
      if (this.coreGhosts.has(id)) continue;
      if (now - s.at >= LIVE_STALE_MS) {
        this.live.delete(id);
        gone = true;
      } else oldest = Math.min(oldest, s.at + LIVE_STALE_MS);
    }
    if (gone) this.draw(this.get().viewPageId, 'live');
    if (oldest < Infinity) this.armStale(oldest);
  }

  // ---- the core's ticks ----

  /** The next tick: `0` on the next animation frame, else after at least 16 ms; a nearer request wins. */
  private askTick(wake: number): void {
    if (wake < 0) return;
    const delay = wake === 0 ? 0 : Math.max(LIVE_TICK_MIN_MS, Math.ceil(wake));
    const at = this.now() + delay;
    if (this.tickTimer !== null && this.tickAt <= at) return;
    this.cancel(this.tickTimer);
    this.tickAt = at;
    this.tickTimer = this.later(() => {
      this.tickTimer = null;
      this.tickAt = Infinity;
      this.liveTick();
    }, delay === 0 ? LIVE_TICK_MIN_MS : delay);
  }

  private liveTick(): void {
    const calls = this.receptionCalls();
    if (!calls) return;
    const t = calls.tick(this.mono());
    if (!t) {
      if (calls.core.takeReset()) return this.coreWasReset(calls);
      // The core and this layer disagree: forget the ghosts and have the core report them afresh.
      this.live.clear();
      this.coreGhosts.clear();
      calls.viewPage('');
      calls.viewPage(this.get().viewPageId);
      this.askTick(0);
      return;
    }
    const now = this.now();
    const view = this.get().viewPageId;
    for (const id of t.removed) {
      this.live.delete(id);
      this.coreGhosts.delete(id);
    }
    for (const g of t.deltas) {
      let s = this.live.get(g.id);
      if (g.fresh || !s) {
        const style = g.style ?? { kind: ObjectType.STROKE, color: 'black', size: 2, brush: 0 };
        const props: BProps = { color: style.color || 'black', size: style.size || 2, points: [] };
        if (style.kind === ObjectType.STROKE) props.brush = BRUSH_INK;
        s = { id: g.id, uid: g.uid || s?.uid || '', type: style.kind, pageId: view, props, at: now, end: false, alpha: 1, unsaved: false };
        this.live.set(g.id, s);
        this.coreGhosts.add(g.id);
      }
      const pts = s.props.points;
      pts.length = Math.min(pts.length, 2 * g.from);
      for (const v of g.points) pts.push(v);
      s.alpha = g.alpha;
      s.unsaved = g.unsaved;
      s.at = now;
      const n = pts.length;
      if (n >= 2) this.noteWriter(s.uid, this.writers.get(s.uid)?.at ?? now, [pts[n - 2] as number, pts[n - 1] as number, s.props.color ?? 'black']);
    }
    if (this.viewer.isTeacher && this.kind === 'board') {
      for (const uid of t.cancelledUids) {
        if (this.cutTold.has(uid)) continue;
        this.cutTold.add(uid);
        this.notice('bLiveCut', 'warn', { name: this.nameOf(uid) });
      }
    }
    if (t.deltas.length > 0 || t.removed.length > 0) this.draw(view, 'live');
    this.askTick(t.wake);
  }

  // ---- writers ----

  private noteWriter(uid: string, at: number, tip: [number, number, string] | null): void {
    const before = this.writers.get(uid);
    this.writers.set(uid, tip ? { at, x: tip[0], y: tip[1], color: tip[2] } : { at, x: before?.x ?? NaN, y: before?.y ?? NaN, color: before?.color ?? 'black' });
    this.cutTold.delete(uid);
    this.recheckWriting();
  }

  /** The writing indicator: changes only when the list does; one timer for the next writer to go quiet. */
  private recheckWriting(): void {
    const now = this.now();
    const writing: string[] = [];
    let next = Infinity;
    for (const [uid, w] of this.writers) {
      const quietAt = w.at + CURSOR_FADE_MS;
      if (quietAt > now) {
        writing.push(uid);
        next = Math.min(next, quietAt);
      } else if (now - w.at > CURSOR_GONE_MS) this.writers.delete(uid);
    }
    writing.sort();
    const was = this.get().writingUids;
    if (was.length !== writing.length || was.some((u, i) => u !== writing[i])) this.set({ writingUids: writing });
    this.cancel(this.writingTimer);
    this.writingTimer = next < Infinity ? this.later(() => this.recheckWriting(), next - now) : null;
  }

  /** One pen tip per writer: stale after 2 s without frames, left out after 6 s. */
  cursors(): InkCursor[] {
    const now = this.now();
    const st = this.get();
    const out: InkCursor[] = [];
    for (const [uid, w] of this.writers) {
      const age = now - w.at;
      if (age > CURSOR_GONE_MS || !Number.isFinite(w.x)) continue;
      const named = st.options.showAuthors || uid === st.perm.stage;
      out.push({ uid, x: w.x, y: w.y, color: w.color === 'yellow' ? 'blue' : w.color, stale: age > CURSOR_FADE_MS, name: named ? this.nameOf(uid) : null });
    }
    return out;
  }

  // ==== laser, look-here, presenter pointer ===========================================================

  /** The laser may be used: a class board that is open, by staff and writers; a shown work by staff; a presenting group. */
  get canLaser(): boolean {
    const st = this.get();
    if (this.kind === 'board') return !st.closed && (this.viewer.isTeacher || st.canWrite);
    if (this.kind === 'workspace') return this.viewer.isTeacher && this.syncSeen.showcase !== null;
    return this.presenting && st.canWrite;
  }

  /** Losing the laser ends the trail and hands the pen back. */
  private laserAllowed(): void {
    if (this.canLaser) return;
    if (this.ownTrail) this.laserUp();
    if (this.get().tool === 'laser') this.set({ tool: 'pen' });
  }

  laserDown(x: number, y: number): boolean {
    const pageId = this.get().viewPageId;
    if (!this.canLaser || pageId === '' || !Number.isFinite(x) || !Number.isFinite(y)) return false;
    const now = this.now();
    const r = this.laserRelease;
    if (r && now - r.at < DOUBLE_TAP_MS && Math.hypot(x - r.x, y - r.y) < DOUBLE_TAP_DIST) {
      this.laserRelease = null;
      if (this.kind !== 'group') this.markAt(pageId, x, y);
      return false;
    }
    if (this.ownTrail) this.laserUp();
    const trail: LaserTrail = { id: this.newId(), uid: this.viewer.id, name: this.nameOf(this.viewer.id), pageId, points: [x, y, now], ended: false };
    this.trails.set(trail.id, trail);
    this.ownTrail = { trail, sent: 0, lastFrameAt: -Infinity, timer: null, prevTail: [] };
    this.sendLaser(false);
    this.fxRedraw();
    return true;
  }

  laserMove(x: number, y: number): void {
    const own = this.ownTrail;
    if (!own || !Number.isFinite(x) || !Number.isFinite(y)) return;
    const p = own.trail.points;
    if (Math.hypot(x - (p[p.length - 3] as number), y - (p[p.length - 2] as number)) < LASER_MIN_STEP) return;
    const now = this.now();
    p.push(x, y, now);
    if (now - own.lastFrameAt >= LASER_FRAME_MS) this.sendLaser(false);
    else if (own.timer === null) {
      own.timer = this.later(() => {
        own.timer = null;
        if (this.ownTrail === own) this.sendLaser(false);
      }, LASER_FRAME_MS - (now - own.lastFrameAt));
    }
    this.fxRedraw();
  }

  laserUp(): void {
    const own = this.ownTrail;
    if (!own) return;
    const p = own.trail.points;
    const x = p[p.length - 3] as number;
    const y = p[p.length - 2] as number;
    this.laserRelease = { x, y, at: this.now() };
    this.lastLaserPoint.set(own.trail.pageId, [x, y]);
    this.sendLaser(true);
    this.cancel(own.timer);
    own.trail.ended = true;
    this.ownTrail = null;
  }

  private sendLaser(end: boolean): void {
    const own = this.ownTrail as OwnTrail;
    const p = own.trail.points;
    const fresh: number[] = [];
    for (let i = own.sent * 3; i < p.length; i += 3) fresh.push(p[i] as number, p[i + 1] as number);
    if (fresh.length === 0 && !end) return;
    this.sync.sendLaser({
      trailId: own.trail.id,
      pageId: own.trail.pageId,
      points: encodePoints(fresh),
      prevTail: own.prevTail,
      end,
      sentMs: BigInt(Math.max(0, Math.round(this.serverNowMs()))),
    });
    if (fresh.length >= 2) own.prevTail = [toWire(fresh[fresh.length - 2] as number), toWire(fresh[fresh.length - 1] as number)];
    own.sent = p.length / 3;
    own.lastFrameAt = this.now();
  }

  /** Look-here at the last laser point of the page in view, else at the centre of the visible frame. */
  spotlightHere(): void {
    const st = this.get();
    if (st.viewPageId === '' || !this.canLaser) return;
    const last = this.lastLaserPoint.get(st.viewPageId);
    const v = st.visible;
    const [x, y] = last ?? [v.x + v.w / 2, v.y + v.h / 2];
    this.markAt(st.viewPageId, x, y);
  }

  private markAt(pageId: string, x: number, y: number): void {
    this.marks.push({ pageId, x, y, at: this.now(), uid: this.viewer.id });
    const st = this.get();
    if (pageId === st.viewPageId && st.options.spotlightSound) this.opts.chime?.();
    this.sync.sendSpotlight({ pageId, x: toWire(x), y: toWire(y) });
    this.fxRedraw();
  }

  protected onLaser(f: Laser): void {
    if (f.uid === this.viewer.id) return;
    const now = this.now();
    let t = this.trails.get(f.trailId);
    if (!t) {
      t = { id: f.trailId, uid: f.uid, name: this.nameOf(f.uid), pageId: f.pageId, points: [], ended: false };
      this.trails.set(t.id, t);
    }
    if (t.points.length === 0 && f.prevTail.length >= 2) t.points.push(fromWire(f.prevTail[0] as number), fromWire(f.prevTail[1] as number), now);
    const pts = decodePoints(f.points);
    for (let i = 0; i + 1 < pts.length; i += 2) t.points.push(onBoardX(pts[i] as number), onBoardY(pts[i + 1] as number), now);
    if (f.end) t.ended = true;
    if (t.points.length === 0) this.trails.delete(t.id);
    this.fxRedraw();
  }

  protected onSpotlight(f: Spotlight): void {
    if (f.uid === this.viewer.id) return;
    const mark = { pageId: f.pageId, x: onBoardX(fromWire(f.x)), y: onBoardY(fromWire(f.y)), at: this.now(), uid: f.uid };
    this.marks.push(mark);
    const st = this.get();
    if (mark.pageId === st.viewPageId && st.options.spotlightSound) this.opts.chime?.();
    this.fxRedraw();
  }

  protected onPointer(f: Pointer): void {
    if (f.uid === this.viewer.id) return;
    if (f.hidden) this.pointers.delete(f.uid);
    else this.pointers.set(f.uid, { uid: f.uid, label: this.staffLabel(f.uid), pageId: f.pageId, x: onBoardX(fromWire(f.x)), y: onBoardY(fromWire(f.y)), at: this.now() });
    this.fxRedraw();
  }

  /** The presenter's pointer switch of this machine (staff on the class board). */
  setPointerOn(on: boolean): void {
    if (on === this.get().pointerOn) return;
    this.set({ pointerOn: on });
    if (!on) this.pointerLeave();
  }

  pointerHover(x: number, y: number): void {
    const st = this.get();
    if (!st.pointerOn || !this.viewer.isTeacher || this.kind !== 'board' || st.viewPageId === '' || !Number.isFinite(x) || !Number.isFinite(y)) return;
    this.pointerPending = [x, y];
    const wait = this.pointerSentAt + POINTER_FRAME_MS - this.now();
    if (wait <= 0) return this.sendPointer();
    if (this.pointerTimer === null) {
      this.pointerTimer = this.later(() => {
        this.pointerTimer = null;
        this.sendPointer();
      }, wait);
    }
  }

  pointerLeave(): void {
    this.cancel(this.pointerTimer);
    this.pointerTimer = null;
    this.pointerPending = null;
    if (!this.pointerShown) return;
    this.pointerShown = false;
    this.sync.sendPointer({ pageId: this.get().viewPageId, x: 0, y: 0, hidden: true });
  }

  private sendPointer(): void {
    const p = this.pointerPending;
    if (!p) return;
    this.pointerPending = null;
    this.pointerSentAt = this.now();
    this.pointerShown = true;
    this.sync.sendPointer({ pageId: this.get().viewPageId, x: toWire(p[0]), y: toWire(p[1]), hidden: false });
  }

  /** The marks of the page in view, pruned of those that have lived their time. */
  effects(): Effects {
    const now = this.now();
    this.prune(now);
    const view = this.get().viewPageId;
    return {
      now,
      trails: [...this.trails.values()].filter((t) => t.pageId === view),
      marks: this.marks.filter((m) => m.pageId === view),
      pointers: [...this.pointers.values()].filter((p) => p.pageId === view),
    };
  }

  private prune(now: number): boolean {
    for (const [id, t] of this.trails) {
      const newest = t.points[t.points.length - 1] ?? -Infinity;
      if ((t.ended && now - newest > LASER_FADE_MS) || now - newest > TRAIL_GONE_MS) this.trails.delete(id);
    }
    while (this.marks.length > 0 && now - (this.marks[0] as LookHere).at > SPOTLIGHT_MS) this.marks.shift();
    for (const [uid, p] of this.pointers) if (now - p.at > POINTER_STALE_MS) this.pointers.delete(uid);
    return this.trails.size + this.marks.length + this.pointers.size > 0;
  }

  /** While any mark lives the live layer is redrawn every 33 ms. */
  private fxRedraw(): void {
    this.draw(this.get().viewPageId, 'live');
    if (this.fxTimer !== null) return;
    this.fxTimer = this.later(() => {
      this.fxTimer = null;
      const alive = this.prune(this.now());
      this.draw(this.get().viewPageId, 'live');
      if (alive) this.fxRedraw();
    }, FX_FRAME_MS);
  }
}

const onBoardX = (x: number) => Math.min(BOARD_W, Math.max(0, x));
const onBoardY = (y: number) => Math.min(BOARD_H, Math.max(0, y));
