/**
 * Tools and style, and ink: the stroke builder (pen strokes, highlighter lines and shapes, with
 * their live frames while drawn and their objects on pen-up), the smooth pen for mouse strokes,
 * and the partial eraser.
 *
 * A pen stroke runs on one live path from its first point: the built-in path (frames every
 * 16 ms from here) or, with the core flag, the board core's own-stroke path (20 ms frames the
 * core assembles). The smooth pen, when it applies, sits before either. A failing core call
 * switches that part off for the rest of the stroke and the stroke goes on without it.
 *
 * Workload: a 240 Hz pen; a move event's samples arrive in one call. Per sample: a distance
 * check and an append (or one core call per batch); frames are paced, never one per sample.
 */
import type { CondUpdate, CoreFrame, StrokeCalls } from '../core/strokeCalls';
import { hits } from '../model/geometry';
import { HIGHLIGHT_PX } from '../model/constants';
import { ops } from '../model/opBuilders';
import { SHAPE_TYPE, type ShapeKind } from '../model/shapes';
import { polygonOf } from '../model/polygons';
import { byZ, nextZKey } from '../model/zOrder';
import type { BObject, BProps, PageState, Tool } from '../model/types';
import { encodePoints } from '../model/wireUnits';
import { inkForPiece, penInk } from '../pen';
import { pageInkSettings, type InkConfig } from '../inkSettings';
import { clampToBoard, cutStroke, eraseByCircle, farEnough, straightHighlight } from '../points';
import type { UndoEntry } from '../undo';
import { ObjectType, type Op } from '../wire';
import {
  BRUSH_INK,
  CLICK_DOT_MS,
  CLICK_DOT_UNITS,
  COALESCE_MS,
  CORE_FRAME_MS,
  ERASE_FLUSH_MS,
  ERASER_PX,
  FINGER_HOLD_MS,
  INK_STATS_KEPT,
  MIN_DRAG_UNITS,
} from './constants';
import type { EngineState, EraseResult } from './types';
import { LiveInk } from './liveInk';
import type { Drawing } from './engineCore';

/** Tools that draw, and the object each makes (shapes: the chosen shape's). */
const DRAW_TOOLS: readonly Tool[] = ['pen', 'highlight', 'shape'];
/** The whole-object eraser reaches this far beyond the eraser's centre (px). */
const ERASE_WHOLE_PX = 8;

/** The user's stroke in progress as the drawing reads it. */
export interface OwnStroke {
  readonly id: string;
  readonly type: ObjectType;
  readonly pageId: string;
  /** Points so far followed by the smooth pen's provisional tail. */
  readonly props: BProps;
  /** Index (in points) where the provisional tail begins. */
  readonly fixed: number;
}

/** What the smooth pen reports of one stroke (diagnostics). */
export interface InkStat {
  readonly samples: number;
  readonly kept: number;
  readonly latencyP95: readonly number[];
  readonly latencyMax: readonly number[];
  readonly reasons: readonly number[];
}

export abstract class StrokesAndErasing extends LiveInk {
  /** Smooth-pen statistics of the last strokes. */
  readonly inkStats: InkStat[] = [];

  abstract get unitsPerPx(): number;

  protected get inkConfig(): InkConfig {
    return this.opts.ink ?? pageInkSettings().ink;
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

  /**
   * Pen-down: a stroke, highlighter line or shape starts at (x, y). `pressure` is the width
   * factor of the press (taken once), `grid` the mouse grid step in px (0 for pen and touch),
   * `t` the event time. False when the board cannot take a stroke now.
   */
  beginStroke(x: number, y: number, pressure = 1, finger = false, at: { grid?: number; t?: number } = {}): boolean {
    const p = clampToBoard(x, y);
    const st = this.get();
    if (!p || !DRAW_TOOLS.includes(st.tool)) return false;
    const pageId = this.writable();
    if (pageId === null) return false;
    if (this.nudgeAcc) this.flushNudge();
    if (this.drawing) this.endStroke();
    if (!this.queueOk()) return false;
    const tool = st.tool;
    const type = tool === 'pen' ? ObjectType.STROKE : tool === 'highlight' ? ObjectType.HIGHLIGHT : SHAPE_TYPE[st.shape];
    const scale = Number.isFinite(pressure) && pressure > 0 ? pressure : 1;
    const t = at.t !== undefined && Number.isFinite(at.t) ? at.t : this.mono();
    const now = this.now();
    const d: Drawing = {
      pageId,
      tool,
      type,
      baseSeq: this.sync.getState().lastSeq,
      id: this.newId(),
      points: tool === 'pen' ? [p[0], p[1]] : [p[0], p[1], p[0], p[1]],
      times: tool === 'pen' ? [t] : [],
      color: tool === 'highlight' ? (st.hlColor ?? st.color) : st.color,
      size: tool === 'highlight' ? HIGHLIGHT_PX : Math.max(1, Math.round(st.size * scale)),
      dashed: tool === 'shape' && st.dashed,
      finger,
      sent: 0,
      frames: 0,
      lastSentAt: -Infinity,
      tailTimer: null,
      holdUntil: finger ? now + FINGER_HOLD_MS : -Infinity,
      at: now,
      core: false,
      smooth: false,
      smoothTimer: null,
      tail: [],
      moved: true,
    };
    this.drawing = d;
    if (tool === 'pen') this.startPaths(d, p[0], p[1], t, at.grid ?? 0);
    this.draw(pageId, 'live');
    return true;
  }

  /**
   * The core for the stroke in progress; null when it is gone or was rebuilt since the stroke
   * began (the stroke then goes on without it).
   */
  private ownCalls(d: Drawing): StrokeCalls | null {
    const calls = this.strokeCalls();
    if (calls?.core.takeReset()) this.coreWasReset(calls);
    if (!calls) {
      if (d.core) this.coreOff(d);
      if (d.smooth) this.smoothOff(d);
    }
    return d.core || d.smooth ? calls : null;
  }

  /** A rebuilt core forgot the own stroke and the conditioner too. */
  protected override coreWasReset(calls: StrokeCalls): void {
    super.coreWasReset(calls);
    const d = this.drawing;
    if (!d) return;
    if (d.core) this.coreOff(d);
    if (d.smooth) this.smoothOff(d);
  }

  /** The core live path and the smooth pen, each when it applies. */
  private startPaths(d: Drawing, x: number, y: number, t: number, grid: number): void {
    const calls = this.strokeCalls();
    if (!calls) return;
    if (calls.core.takeReset()) this.coreWasReset(calls);
    if (this.coreLive) {
      const style = { kind: d.type, color: d.color, size: d.size, brush: 1 };
      const r = calls.ownBegin(d.id, d.pageId, style, x, y, t, this.serverNowMs(), null);
      if (r) {
        d.core = true;
        if (r.stale) this.sendCoreFrame(r.stale.frame);
        d.points = [r.x, r.y];
      }
    }
    const ink = this.inkConfig;
    if (ink.on && grid > 0 && !d.finger) {
      d.smooth = calls.condBegin(grid * this.unitsPerPx, d.points[0] as number, d.points[1] as number, t, ink.lookahead);
    }
  }

  /** One sample of the stroke in progress. */
  moveStroke(x: number, y: number, mods: { shift?: boolean; alt?: boolean } = {}, t?: number): void {
    const d = this.drawing;
    if (!d) return;
    const time = t !== undefined && Number.isFinite(t) ? t : this.mono();
    if (d.smooth) return this.moveStrokeBatch([x, y, time], mods);
    this.addPoint(d, x, y, time);
    this.touched(d);
  }

  /** All coalesced samples of one move event: flat x, y, t triples. */
  moveStrokeBatch(xyt: readonly number[], _mods: { shift?: boolean; alt?: boolean } = {}): void {
    const d = this.drawing;
    if (!d) return;
    if (d.smooth) {
      const calls = this.ownCalls(d);
      const upd = calls && d.smooth ? calls.condPush(xyt, this.mono()) : null;
      if (upd) {
        this.condUpdate(d, upd);
        return;
      }
      this.smoothOff(d);
    }
    for (let i = 0; i + 2 < xyt.length; i += 3) this.addPoint(d, xyt[i] as number, xyt[i + 1] as number, xyt[i + 2] as number);
    this.touched(d);
  }

  /** A raw sample joins the stroke by its kind's rule. */
  private addPoint(d: Drawing, x: number, y: number, t: number): void {
    const p = clampToBoard(x, y);
    if (!p) return;
    if (d.tool === 'highlight') {
      const [ex, ey] = straightHighlight(d.points[0] as number, d.points[1] as number, p[0], p[1]);
      d.points[2] = ex;
      d.points[3] = ey;
      d.moved = true;
      return;
    }
    if (d.tool === 'shape') {
      d.points[2] = p[0];
      d.points[3] = p[1];
      return;
    }
    // Out-of-order event times never run a stroke's clock backwards.
    const time = Math.max(t, d.times[d.times.length - 1] ?? t);
    if (d.core) {
      const calls = this.ownCalls(d);
      const q = calls && d.core ? calls.ownPoint(p[0], p[1], time, null) : null;
      if (q === false) return;
      if (q) {
        d.points.push(q[0], q[1]);
        d.times.push(time);
        return;
      }
      this.coreOff(d);
    }
    if (!farEnough(d.points, p[0], p[1])) return;
    d.points.push(p[0], p[1]);
    d.times.push(time);
  }

  /** After new points: send what is due and redraw the live layer. */
  private touched(d: Drawing): void {
    d.at = this.now();
    this.paceSend(d);
    this.draw(d.pageId, 'live');
  }

  // ---- the smooth pen ----

  private condUpdate(d: Drawing, upd: CondUpdate): void {
    this.appendFixed(d, upd.fixed, upd.times);
    d.tail = Array.from(upd.tail);
    this.cancel(d.smoothTimer);
    d.smoothTimer = null;
    if (upd.wake >= 0) {
      d.smoothTimer = this.later(() => {
        d.smoothTimer = null;
        if (this.drawing !== d || !d.smooth) return;
        const calls = this.ownCalls(d);
        const next = calls && d.smooth ? calls.condTick(this.mono()) : null;
        if (next) this.condUpdate(d, next);
        else this.smoothOff(d);
      }, Math.ceil(upd.wake) + 1);
    }
    this.touched(d);
  }

  /** Points the smooth pen fixed join the stroke and go out by the live path in use. */
  private appendFixed(d: Drawing, fixed: ArrayLike<number>, times: ArrayLike<number>): void {
    if (fixed.length === 0) return;
    if (d.core) {
      const xyt: number[] = [];
      for (let i = 0; 2 * i + 1 < fixed.length; i++) xyt.push(fixed[2 * i] as number, fixed[2 * i + 1] as number, times[i] ?? this.mono());
      if (this.ownCalls(d)?.ownPush(xyt)) {
        for (let i = 0; i < xyt.length; i += 3) {
          d.points.push(xyt[i] as number, xyt[i + 1] as number);
          d.times.push(xyt[i + 2] as number);
        }
        return;
      }
      this.coreOff(d);
    }
    for (let i = 0; 2 * i + 1 < fixed.length; i++) {
      d.points.push(fixed[2 * i] as number, fixed[2 * i + 1] as number);
      d.times.push(Math.max(times[i] ?? 0, d.times[d.times.length - 1] ?? 0));
    }
  }

  private smoothOff(d: Drawing): void {
    d.smooth = false;
    d.tail = [];
    this.cancel(d.smoothTimer);
    d.smoothTimer = null;
  }

  // ---- live frames ----

  private coreOff(d: Drawing): void {
    // The built-in path goes on from the points the core had sent; receivers join both kinds.
    d.core = false;
    this.cancel(d.tailTimer);
    d.tailTimer = null;
  }

  /** Sends what is due now, or arms the one timer that sends it when due. */
  private paceSend(d: Drawing): void {
    if (d.tool === 'shape') return;
    const now = this.now();
    if (now < d.holdUntil) {
      if (d.tailTimer === null) d.tailTimer = this.later(() => this.sendDue(d), d.holdUntil - now);
      return;
    }
    if (d.core) return this.coreTick(d);
    const wait = d.lastSentAt + COALESCE_MS - now;
    if (wait <= 0) {
      this.cancel(d.tailTimer);
      d.tailTimer = null;
      this.sendBuiltIn(d, false);
    } else if (d.tailTimer === null) {
      d.tailTimer = this.later(() => this.sendDue(d), wait);
    }
  }

  private sendDue(d: Drawing): void {
    d.tailTimer = null;
    if (this.drawing === d) this.paceSend(d);
  }

  /** Built-in frame: the unsent points encoded from zero; the style only in the first frame. */
  private sendBuiltIn(d: Drawing, end: boolean): void {
    let fresh: number[];
    if (d.tool === 'highlight') {
      fresh = d.frames === 0 ? d.points.slice(0, 4) : d.moved ? d.points.slice(2, 4) : [];
      d.moved = false;
    } else {
      fresh = d.points.slice(d.sent * 2);
    }
    if (fresh.length === 0 && !end) return;
    this.sync.sendProgress({
      strokeId: d.id,
      pageId: d.pageId,
      points: encodePoints(fresh),
      type: d.type,
      end,
      ...(d.frames === 0 ? { style: { color: d.color, size: Math.round(d.size) } } : {}),
    });
    d.sent = d.points.length / 2;
    d.frames += 1;
    d.lastSentAt = this.now();
  }

  /** Core path: a frame when one is due, and a 20 ms look again while points wait. */
  private coreTick(d: Drawing): void {
    const calls = this.ownCalls(d);
    const f = calls && d.core ? calls.ownTick(this.mono(), this.serverNowMs()) : null;
    if (f === null) {
      this.coreOff(d);
      return this.paceSend(d);
    }
    if (f) {
      this.cancel(d.tailTimer);
      d.tailTimer = null;
      this.sendCoreFrame(f);
      d.sent += f.points.length / 2;
      d.frames += 1;
      d.lastSentAt = this.now();
    }
    if (d.sent < d.points.length / 2 && d.tailTimer === null) d.tailTimer = this.later(() => this.sendDue(d), CORE_FRAME_MS);
  }

  private sendCoreFrame(f: CoreFrame): void {
    this.sync.sendProgress({
      strokeId: f.strokeId,
      pageId: f.pageId,
      points: Array.from(f.points),
      type: f.style.kind,
      end: f.end,
      style: { color: f.style.color, size: f.style.size },
      frame: f.frame,
      tMs: Array.from(f.tMs),
      sentMs: BigInt(Math.max(0, Math.round(f.sentMs))),
      prevTail: Array.from(f.prevTail),
      brush: f.style.brush,
      pressure: Array.from(f.pressure),
    });
  }

  /** The user's stroke in progress, its provisional tail after its points. */
  get ownStroke(): OwnStroke | null {
    const d = this.drawing;
    if (!d) return null;
    const props: BProps = { color: d.color, size: d.size, points: d.tail.length ? [...d.points, ...d.tail] : d.points };
    if (d.dashed) props.dashed = true;
    if (d.tool === 'pen') {
      const n = props.points.length / 2;
      let times: number[] | null = null;
      if (d.times.length === d.points.length / 2) {
        times = d.times.slice();
        for (let i = times.length; i < n; i++) times.push((times[times.length - 1] ?? 0) + 2);
      }
      const ink = penInk(props.points, times, false);
      if (ink) {
        props.brush = BRUSH_INK;
        props.ink = ink;
      }
    }
    return { id: d.id, type: d.type, pageId: d.pageId, props, fixed: d.points.length / 2 };
  }

  /** Commits the stroke in progress, if any; true when there was one. */
  finishStroke(): boolean {
    if (!this.drawing) return false;
    this.endStroke();
    return true;
  }

  /** Drops the stroke without a trace: nothing of it was sent (a young finger stroke). */
  override abortStroke(): void {
    const d = this.drawing;
    if (!d) return;
    this.drawing = null;
    this.cancel(d.tailTimer);
    this.cancel(d.smoothTimer);
    const calls = d.core || d.smooth ? this.ownCalls(d) : null;
    if (d.core) calls?.ownCancel();
    if (d.smooth) calls?.condCancel();
    this.draw(d.pageId, 'live');
  }

  /** Pen-up: the stroke or shape becomes objects on the page where it began. */
  override endStroke(): void {
    const d = this.drawing;
    if (!d) return;
    this.drawing = null;
    this.cancel(d.tailTimer);
    this.cancel(d.smoothTimer);
    this.draw(d.pageId, 'live');
    const page = this.rec(d.pageId)?.state;
    const st = this.get();
    if (d.tool === 'shape') return page ? this.commitShape(d, page, st) : undefined;
    const [x0 = 0, y0 = 0] = d.points;
    if (d.tool === 'highlight') {
      this.sendBuiltIn(d, true);
      const [, , x1 = x0, y1 = y0] = d.points;
      if (!page || Math.hypot(x1 - x0, y1 - y0) < MIN_DRAG_UNITS) return;
      const o: BObject = { id: d.id, type: ObjectType.HIGHLIGHT, groupId: '', zKey: nextZKey(page, this.now), props: { color: d.color, size: d.size, points: d.points.slice(0, 4) } };
      if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) !== null) this.pushUndo({ kind: 'add', pageId: d.pageId, obj: o });
      return;
    }
    const points = this.finalPoints(d);
    if (!page) return;
    let times: number[] | null = d.times.length === points.length / 2 ? d.times : null;
    if (points.length === 2) {
      points.push((points[0] as number) + CLICK_DOT_UNITS, points[1] as number);
      times = [d.times[0] ?? 0, (d.times[0] ?? 0) + CLICK_DOT_MS];
    }
    const ink = penInk(points, times, true);
    const pieces = cutStroke(points);
    const groupId = pieces.length > 1 ? d.id : '';
    const items: UndoEntry[] = [];
    let start = 0;
    pieces.forEach((pts, i) => {
      const n = pts.length / 2;
      const props: BProps = { color: d.color, size: d.size, points: pts };
      if (ink) {
        props.brush = BRUSH_INK;
        props.ink = ink.slice(start, start + n);
      }
      start += n - 1;
      const o: BObject = { id: i === 0 ? d.id : this.newId(), type: ObjectType.STROKE, groupId, zKey: nextZKey(page, this.now), props };
      if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) !== null) items.push({ kind: 'add', pageId: d.pageId, obj: o });
    });
    this.pushUndo(this.entryOf(d.pageId, items));
  }

  /** The stroke's final points from the path in use, after its last frame went out. */
  private finalPoints(d: Drawing): number[] {
    let settled: Float32Array | null = null;
    if (d.smooth) {
      const calls = this.ownCalls(d);
      const e = calls && d.smooth ? calls.condEnd(this.mono(), this.inkConfig.delta) : null;
      if (e) {
        this.appendFixed(d, e.fixed, e.times);
        settled = e.settled;
        this.inkStats.push({ samples: e.samples, kept: e.kept, latencyP95: Array.from(e.latencyP95), latencyMax: Array.from(e.latencyMax), reasons: Array.from(e.reasons) });
        if (this.inkStats.length > INK_STATS_KEPT) this.inkStats.shift();
      }
      d.tail = [];
    }
    let points = d.points;
    if (d.core) {
      const calls = this.ownCalls(d);
      const done = calls && d.core ? calls.ownEnd(this.mono(), this.serverNowMs()) : null;
      if (done) {
        this.sendCoreFrame(done.frame);
        points = Array.from(done.points);
        d.times.length = Math.min(d.times.length, points.length / 2);
      } else {
        this.coreOff(d);
      }
    }
    if (!d.core) this.sendBuiltIn(d, true);
    return settled && settled.length === points.length ? Array.from(settled) : points.slice();
  }

  protected commitShape(d: Drawing, page: PageState, st: EngineState): void {
    const [x0 = 0, y0 = 0, x1 = x0, y1 = y0] = d.points;
    if (Math.hypot(x1 - x0, y1 - y0) < MIN_DRAG_UNITS) return;
    const type = SHAPE_TYPE[st.shape];
    const box = { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
    const props: BProps = { color: d.color, size: d.size, points: [], ...(d.dashed ? { dashed: true } : {}) };
    if (type === ObjectType.LINE || type === ObjectType.ARROW) props.points = [x0, y0, x1, y1];
    else if (type === ObjectType.POLYGON) props.points = polygonOf(st.shape as Parameters<typeof polygonOf>[0], box, st.sides);
    else props.box = box;
    const o: BObject = { id: d.id, type, groupId: '', zKey: nextZKey(page, this.now), props };
    if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) === null) return;
    this.pushUndo({ kind: 'add', pageId: d.pageId, obj: o });
    if (d.pageId === st.viewPageId) this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
  }

  // ==== erasing ==================================================================================

  /**
   * One eraser position: ink under the eraser is cut away (pieces sent in batches), else the
   * topmost object under it goes whole. `radius` defaults to the eraser's 12 px at this zoom.
   */
  eraseAt(x: number, y: number, radius = ERASER_PX * this.unitsPerPx): EraseResult {
    const pageId = this.writable();
    const p = clampToBoard(x, y);
    if (pageId === null || !p) return 'none';
    [x, y] = p;
    const page = this.rec(pageId)?.state as PageState;
    let cut = false;
    let foreign = false;
    for (const o of [...page.objects.values()]) {
      if (o.props.locked || (o.type !== ObjectType.STROKE && o.type !== ObjectType.HIGHLIGHT) || o.props.points.length < 4) continue;
      const half = (o.type === ObjectType.HIGHLIGHT ? HIGHLIGHT_PX : (o.props.size ?? 4)) / 2;
      const pieces = eraseByCircle(o.props.points, x, y, radius + half);
      if (pieces === null) continue;
      if (!this.mayTouch(o.id)) {
        foreign = true;
        continue;
      }
      this.cutInk(pageId, page, o, pieces);
      cut = true;
    }
    if (cut) {
      this.thumbs.touch(pageId);
      return 'erased';
    }
    if (foreign) return 'notYours';
    const reach = ERASE_WHOLE_PX * this.unitsPerPx;
    const top = [...page.objects.values()].filter((o) => !o.props.locked && hits(o, x, y, reach)).sort(byZ).pop();
    if (!top) return 'none';
    if (!this.mayTouch(top.id)) return 'notYours';
    this.flushErase();
    if (this.edit(pageId, ops.delete(pageId, top.id)) === null) return 'none';
    this.pushUndo({ kind: 'del', pageId, obj: top });
    if (this.get().selection.includes(top.id)) this.dropFromSelection(page);
    return 'erased';
  }

  protected cutInk(pageId: string, page: PageState, o: BObject, runs: number[][]): void {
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
    const inked = o.props.brush === BRUSH_INK && o.props.ink && o.props.ink.length > 0 ? o.props.ink : null;
    for (const points of runs) {
      const props: BProps = { ...o.props, points };
      if (inked) {
        const ink = inkForPiece(o.props.points, inked, points);
        if (ink) props.ink = ink;
        else delete props.ink;
      }
      const piece: BObject = { ...o, id: this.newId(), props };
      page.objects.set(piece.id, piece);
      if (owner !== undefined) this.owners.set(piece.id, owner);
      e.adds.push(piece);
    }
    if (this.get().selection.includes(o.id)) this.dropFromSelection(page);
    this.draw(pageId, 'static');
    if (e.timer === null) e.timer = this.later(() => this.flushErase(), ERASE_FLUSH_MS);
  }

  protected flushErase(): void {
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
      this.sendPrepared(e.pageId, ops.delete(e.pageId, o.id), () => this.putBack(page, o));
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
  protected sendPrepared(pageId: string, op: Op, revert: () => void): void {
    if (!this.queueOk()) {
      revert();
      this.draw(pageId, 'static');
      return;
    }
    const opId = this.sync.send(op);
    this.reverts.set(opId, revert);
    this.thumbs.touch(pageId);
  }

  override endErase(): void {
    const e = this.erasing;
    if (!e) return;
    this.flushErase();
    this.erasing = null;
    if (e.items.length > 0) this.pushUndo(e.items.length === 1 ? (e.items[0] as UndoEntry) : { kind: 'batch', pageId: e.pageId, items: e.items });
  }
}
