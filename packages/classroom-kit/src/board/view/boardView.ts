/**
 * The class view driver: a thin layer around the board core's view state machine. The core
 * decides how the view moves, follows, locks, holds and when it is sent; this driver feeds it
 * gestures, remote views and page changes, pumps its tick (on animation frames while the display
 * glides, else on the wake the core asks for), hands the sends to the host and tells the host when
 * what the screen shows changed. Without a core nothing zooms: the view stays at the fit view.
 */
import type { Timers } from '../../logic/timers';
import { BOARD_H, BOARD_W } from '../model/constants';
import { BoardCore } from '../core/bridge';
import { OP, type CoreRuntime } from '../core/load';
import type { Reader, Writer } from '../core/wire';
import { FIT_VIEW, type CoreView } from './fitWidth';

export type ViewRole = 'solo' | 'controller' | 'follower';
export type ViewMode = 'follow' | 'free';
export type ViewResult = 'applied' | 'held' | 'locked';

/** A view on the wire: x, y in tenths of a unit, zoom in thousandths (0 = fit). */
export interface WireView {
  readonly x: number;
  readonly y: number;
  readonly zoom: number;
}

export interface ViewSnapshot {
  readonly display: CoreView;
  readonly classView: CoreView;
  readonly role: ViewRole;
  readonly mode: ViewMode;
  readonly locked: boolean;
  readonly away: boolean;
  readonly held: boolean;
  readonly ready: boolean;
}

/** Gestures in fractions u, v of the visible frame. */
export type ViewInput =
  | { readonly kind: 'zoomAt'; readonly u: number; readonly v: number; readonly factor: number }
  | { readonly kind: 'pan'; readonly du: number; readonly dv: number }
  | { readonly kind: 'step'; readonly dir: number; readonly u: number; readonly v: number }
  | { readonly kind: 'set'; readonly view: CoreView }
  | {
      readonly kind: 'pinch';
      readonly start: CoreView;
      readonly a0: readonly [number, number];
      readonly b0: readonly [number, number];
      readonly a1: readonly [number, number];
      readonly b1: readonly [number, number];
    };

export interface ViewHost {
  /** Monotonic ms. */
  now(): number;
  /** Unix ms. */
  wall(): number;
  /** The page in view. */
  pageId(): string;
  sendLive(pageId: string, view: WireView, sentMs: number): void;
  /** False when it cannot be sent now (offline): the view stays to be resent. */
  sendCommit(pageId: string, view: WireView, sentMs: number): boolean;
  changed(): void;
  lockedHint(): void;
}

/** A "Giáo viên đang dẫn bảng" hint at most this often. */
export const LOCK_HINT_MS = 5000;
/** Changes of the formula lift under this many units are ignored. */
const LIFT_MIN_STEP = 0.5;

const ROLE_CODE: Readonly<Record<ViewRole, number>> = { solo: 0, controller: 1, follower: 2 };
const RESULTS: readonly ViewResult[] = ['applied', 'held', 'locked'];

/** Half away from zero, as the core rounds sent views. */
const roundAway = (v: number) => (v < 0 ? -Math.round(-v) : Math.round(v));

/** A view in wire units. */
export function wireOf(v: CoreView): WireView {
  return { x: roundAway(v.x * 10), y: roundAway(v.y * 10), zoom: roundAway(v.zoom * 1000) };
}

/** A wire view in board units; zoom 0 stands for the fit view. */
export function viewOfWire(w: WireView): CoreView {
  return w.zoom === 0 ? FIT_VIEW : { x: w.x / 10, y: w.y / 10, zoom: w.zoom / 1000 };
}

const readView = (r: Reader): CoreView => ({ x: r.f64(), y: r.f64(), zoom: r.f64() });

function writeInput(w: Writer, g: ViewInput, now: number): void {
  switch (g.kind) {
    case 'zoomAt':
      w.u8(0).f64(g.u).f64(g.v).f64(g.factor);
      break;
    case 'pan':
      w.u8(1).f64(g.du).f64(g.dv);
      break;
    case 'step':
      w.u8(2).f64(g.dir).f64(g.u).f64(g.v);
      break;
    case 'set':
      w.u8(3).f64(g.view.x).f64(g.view.y).f64(g.view.zoom);
      break;
    case 'pinch':
      w.u8(4).f64(g.start.x).f64(g.start.y).f64(g.start.zoom);
      for (const p of [g.a0, g.b0, g.a1, g.b1]) w.f64(p[0]).f64(p[1]);
      break;
  }
  w.f64(now);
}

interface Tick {
  display: CoreView;
  animating: boolean;
  wake: number;
  send: 0 | 1 | 2;
  sent: WireView | null;
  free: boolean;
  locked: boolean;
  away: boolean;
  held: boolean;
  classView: CoreView;
}

function readTick(r: Reader): Tick {
  const display = readView(r);
  const animating = r.bool();
  const wake = r.f64();
  const send = r.u8() as 0 | 1 | 2;
  const sent = send !== 0 ? { x: r.i32(), y: r.i32(), zoom: r.u32() } : null;
  const free = r.u8() === 1;
  const locked = r.bool();
  const away = r.bool();
  const held = r.bool();
  return { display, animating, wake, send, sent, free, locked, away, held, classView: readView(r) };
}

const same = (a: CoreView, b: CoreView) => a.x === b.x && a.y === b.y && a.zoom === b.zoom;

export type FrameScheduler = (run: () => void) => () => void;

function defaultFrames(timers: Timers): FrameScheduler {
  if (typeof requestAnimationFrame === 'function') {
    return (run) => {
      const id = requestAnimationFrame(() => run());
      return () => cancelAnimationFrame(id);
    };
  }
  return (run) => {
    const t = timers.setTimeout(run, 16);
    return () => timers.clearTimeout(t);
  };
}

export class BoardView {
  private core: BoardCore | null = null;
  private snap: ViewSnapshot;
  private role: ViewRole = 'solo';
  private lockedFlag = false;
  private heldFlag = false;
  private lift = 0;
  private cancelTick: (() => void) | null = null;
  private lastHint = -Infinity;
  private dirty = false;
  private disposed = false;
  private readonly frames: FrameScheduler;

  constructor(
    private readonly host: ViewHost,
    private readonly timers: Timers,
    frames?: FrameScheduler,
  ) {
    this.frames = frames ?? defaultFrames(timers);
    this.snap = { display: FIT_VIEW, classView: FIT_VIEW, role: 'solo', mode: 'follow', locked: false, away: false, held: false, ready: false };
  }

  /** The core arrived: role, lock and the page's stored view are given to it. */
  attach(runtime: CoreRuntime | null, stored: WireView | null = null): void {
    if (this.disposed || !runtime) return;
    this.core?.dispose();
    this.core = new BoardCore(runtime);
    this.restore(stored);
  }

  get snapshot(): ViewSnapshot {
    return this.snap;
  }

  get ready(): boolean {
    return this.snap.ready;
  }

  /** The view to draw: the display, lifted locally for the formula keyboard. */
  get display(): CoreView {
    const d = this.snap.display;
    if (this.lift <= 0) return d;
    const maxY = BOARD_H - BOARD_H / d.zoom;
    return { ...d, y: Math.min(maxY, d.y + this.lift) };
  }

  setRole(role: ViewRole): void {
    if (role === this.role) return;
    this.role = role;
    this.call(OP.VS_ROLE, (w) => w.u8(ROLE_CODE[role]));
    this.pump(true);
  }

  /** A page change: its stored view, or none for the fit view. */
  page(stored: WireView | null): void {
    this.call(OP.VS_PAGE, (w) => w.bool(stored !== null).i32(stored?.x ?? 0).i32(stored?.y ?? 0).u32(stored?.zoom ?? 0));
    this.pump(true);
  }

  /** Someone else's view (live or committed); true when the class view changed. */
  remote(view: WireView, uid: string, sentMs: number, commit: boolean): boolean {
    const changed = this.core?.call(OP.VS_REMOTE, (w) => w.i32(view.x).i32(view.y).u32(view.zoom).str(uid).f64(sentMs).bool(commit), (r) => r.bool()) ?? null;
    this.faultCheck(changed);
    this.pump(changed === true);
    return changed === true;
  }

  lock(locked: boolean): void {
    this.lockedFlag = locked;
    this.call(OP.VS_LOCK, (w) => w.bool(locked));
    this.pump(true);
  }

  /** A gesture; none without the core. */
  input(g: ViewInput): ViewResult | null {
    if (!this.core) return null;
    const now = this.host.now();
    const out = this.core.call(OP.VS_INPUT, (w) => writeInput(w, g, now), (r) => ({ result: r.u8(), display: readView(r) }));
    if (!this.faultCheck(out)) return null;
    const result = RESULTS[out.result] ?? 'applied';
    if (result === 'applied') this.snap = { ...this.snap, display: out.display };
    if (result === 'locked') {
      if (now - this.lastHint >= LOCK_HINT_MS) {
        this.lastHint = now;
        this.host.lockedHint();
      }
    }
    this.pump(result === 'applied');
    return result;
  }

  gestureEnd(): void {
    this.call(OP.VS_GESTURE_END, null);
    this.pump(false);
  }

  /** A follower returns to the class view. */
  back(): void {
    this.call(OP.VS_BACK, null);
    this.pump(true);
  }

  /** The hand is down (stroke, selection transform, marquee): class views wait until it lifts. */
  hold(held: boolean): void {
    if (held === this.heldFlag) return;
    this.heldFlag = held;
    this.call(OP.VS_HOLD, (w) => w.bool(held));
    this.pump(false);
  }

  /** The connection is back: a controller resends a commit that could not go. */
  reconnected(): void {
    if (!this.dirty || this.role !== 'controller') return;
    this.dirty = false;
    this.call(OP.VS_RESEND, null);
    this.pump(false);
  }

  markOffline(): void {
    this.dirty = true;
  }

  /** Lifts the displayed view locally by this many units (formula keyboard); nothing is sent. */
  setLift(units: number): void {
    const next = Math.max(0, Number.isFinite(units) ? units : 0);
    if (Math.abs(next - this.lift) < LIFT_MIN_STEP) return;
    this.lift = next;
    this.host.changed();
  }

  /** A point of the visible frame (fractions) on the board. */
  toBoard(u: number, v: number): { x: number; y: number } {
    const d = this.display;
    return { x: d.x + (u * BOARD_W) / d.zoom, y: d.y + (v * BOARD_H) / d.zoom };
  }

  dispose(): void {
    this.disposed = true;
    this.cancelTick?.();
    this.cancelTick = null;
    this.core?.dispose();
    this.core = null;
  }

  // ---- inside ----------------------------------------------------------------------------------

  private call(op: number, write: ((w: Writer) => void) | null): void {
    if (!this.core) return;
    this.faultCheck(this.core.call(op, write, () => true));
  }

  /** After a core fault: role, lock and the last class view given again. */
  private faultCheck<T>(out: T | null): out is T {
    if (this.core?.takeReset()) {
      this.restore(wireOf(this.snap.classView));
      return false;
    }
    return out !== null;
  }

  private restore(stored: WireView | null): void {
    const core = this.core;
    if (!core) return;
    core.call(OP.VS_ROLE, (w) => w.u8(ROLE_CODE[this.role]), () => true);
    core.call(OP.VS_LOCK, (w) => w.bool(this.lockedFlag), () => true);
    core.call(OP.VS_PAGE, (w) => w.bool(stored !== null).i32(stored?.x ?? 0).i32(stored?.y ?? 0).u32(stored?.zoom ?? 0), () => true);
    if (this.heldFlag) core.call(OP.VS_HOLD, (w) => w.bool(true), () => true);
    this.snap = { ...this.snap, ready: true };
    this.pump(true);
  }

  /** Runs a tick now (cancelling the scheduled one) and schedules the next when asked. */
  private pump(tell: boolean): void {
    if (this.disposed) return;
    this.cancelTick?.();
    this.cancelTick = null;
    const core = this.core;
    if (!core) {
      if (tell) this.host.changed();
      return;
    }
    const tick = core.call(OP.VS_TICK, (w) => w.f64(this.host.now()), readTick);
    if (!this.faultCheck(tick)) return;
    const before = this.snap;
    const mode: ViewMode = tick.free ? 'free' : 'follow';
    this.snap = { display: tick.display, classView: tick.classView, role: this.role, mode, locked: tick.locked, away: tick.away, held: tick.held, ready: true };
    if (tick.send !== 0 && tick.sent) {
      const pageId = this.host.pageId();
      const sentMs = this.host.wall();
      if (tick.send === 1) this.host.sendLive(pageId, tick.sent, sentMs);
      else if (!this.host.sendCommit(pageId, tick.sent, sentMs)) this.dirty = true;
    }
    const moved = !same(before.display, tick.display) || before.mode !== mode || before.away !== tick.away || before.locked !== tick.locked || before.role !== this.role;
    if (moved || tell) this.host.changed();
    if (tick.wake > 0) {
      if (tick.animating) this.cancelTick = this.frames(() => this.scheduled());
      else {
        const t = this.timers.setTimeout(() => this.scheduled(), Math.max(tick.wake, 16));
        this.cancelTick = () => this.timers.clearTimeout(t);
      }
    }
  }

  private scheduled(): void {
    this.cancelTick = null;
    this.pump(false);
  }
}
