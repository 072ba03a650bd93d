// Typed calls of the board core's live-stroke operations: the own stroke path (OWN_*), reception
// of other people's frames with its jitter buffer (RECV … TICK) and the smooth pen's conditioner
// (IC_*). Each answers null when the call failed; the caller then takes the built-in path.
import type { BoardCore } from './bridge';
import { OP } from './load';
import type { Reader, Writer } from './wire';

/** Style of a live stroke on the core's interface. */
export interface CoreStyle {
  readonly kind: number;
  readonly color: string;
  readonly size: number;
  readonly brush: number;
}

/** One live-stroke frame, one-to-one with `StrokeProgress`. */
export interface CoreFrame {
  readonly strokeId: string;
  readonly pageId: string;
  readonly uid: string;
  readonly style: CoreStyle;
  readonly frame: number;
  /** Wire units, delta-coded from zero. */
  readonly points: ArrayLike<number>;
  readonly tMs: ArrayLike<number>;
  readonly sentMs: number;
  readonly prevTail: ArrayLike<number>;
  readonly pressure: ArrayLike<number>;
  readonly end: boolean;
}

/** A stroke the core finished: its last frame and all its points (board units). */
export interface CoreFinished {
  readonly frame: CoreFrame;
  readonly points: Float32Array;
}

/** What changed about one ghost (another person's live stroke) since the last tick. */
export interface GhostDelta {
  readonly id: string;
  readonly fresh: boolean;
  readonly unsaved: boolean;
  readonly fading: boolean;
  readonly uid: string;
  readonly style: CoreStyle | null;
  readonly alpha: number;
  /** Points the interface keeps; `points` continue from there. */
  readonly from: number;
  readonly points: Float32Array;
}

export interface CoreTick {
  /** ms until the next tick; 0 = next animation frame; negative = none needed. */
  readonly wake: number;
  readonly deltas: GhostDelta[];
  readonly removed: string[];
  readonly cancelledUids: string[];
}

/** An update of the smooth pen. */
export interface CondUpdate {
  /** Points just fixed: they join the stroke and are sent. */
  readonly fixed: Float32Array;
  readonly times: Float64Array;
  /** Provisional tail, drawn on this machine only. */
  readonly tail: Float32Array;
  /** ms until the next `IC_TICK`; negative = none. */
  readonly wake: number;
}

export interface CondEnd {
  readonly fixed: Float32Array;
  readonly times: Float64Array;
  /** The settled stroke: one point per stroke point. */
  readonly settled: Float32Array;
  readonly samples: number;
  readonly kept: number;
  readonly latencyP95: Float32Array;
  readonly latencyMax: Float32Array;
  readonly reasons: Uint32Array;
}

const writeStyle = (w: Writer, s: CoreStyle) => w.u32(s.kind).str(s.color).u32(s.size).u32(s.brush);
const readStyle = (r: Reader): CoreStyle => ({ kind: r.u32(), color: r.str(), size: r.u32(), brush: r.u32() });

export function writeFrame(w: Writer, f: CoreFrame): Writer {
  w.str(f.strokeId).str(f.pageId).str(f.uid);
  writeStyle(w, f.style);
  return w.u32(f.frame).i32s(f.points).u32s(f.tMs).f64(f.sentMs).i32s(f.prevTail).u32s(f.pressure).bool(f.end);
}

export function readFrame(r: Reader): CoreFrame {
  const strokeId = r.str();
  const pageId = r.str();
  const uid = r.str();
  const style = readStyle(r);
  const frame = r.u32();
  const points = r.i32s();
  const tMs = r.u32s();
  const sentMs = r.f64();
  const prevTail = r.i32s();
  const pressure = r.u32s();
  const end = r.bool();
  return { strokeId, pageId, uid, style, frame, points, tMs, sentMs, prevTail, pressure, end };
}

const readFinished = (r: Reader): CoreFinished => ({ frame: readFrame(r), points: r.f32s() });

const readUpdate = (r: Reader): CondUpdate => ({ fixed: r.f32s(), times: r.f64s(), tail: r.f32s(), wake: r.f64() });

/** The own stroke, smooth pen and reception of one board, over its core handle. */
export class StrokeCalls {
  constructor(readonly core: BoardCore) {}

  ownBegin(id: string, pageId: string, style: CoreStyle, x: number, y: number, now: number, wall: number, pressure: number | null) {
    return this.core.call(
      OP.OWN_BEGIN,
      (w) => {
        w.str(id).str(pageId);
        writeStyle(w, style);
        w.f64(x).f64(y).f64(now).f64(wall).bool(pressure !== null).f64(pressure ?? 0);
      },
      (r) => {
        const x0 = r.f32();
        const y0 = r.f32();
        const stale = r.bool() ? readFinished(r) : null;
        return { x: x0, y: y0, stale };
      },
    );
  }

  /** A filtered point, `false` when too close to the last one, null on failure. */
  ownPoint(x: number, y: number, now: number, pressure: number | null): [number, number] | false | null {
    return this.core.call(
      OP.OWN_POINT,
      (w) => w.f64(x).f64(y).f64(now).bool(pressure !== null).f64(pressure ?? 0),
      (r) => (r.bool() ? ([r.f32(), r.f32()] as [number, number]) : false),
    );
  }

  /** Points already conditioned by the smooth pen (not filtered again). */
  ownPush(xyt: ArrayLike<number>): boolean {
    return this.core.call(OP.OWN_PUSH, (w) => w.f64s(xyt), () => true) ?? false;
  }

  /** A due frame, `false` when none is due, null on failure. */
  ownTick(now: number, wall: number): CoreFrame | false | null {
    return this.core.call(
      OP.OWN_TICK,
      (w) => w.f64(now).f64(wall),
      (r) => (r.bool() ? readFrame(r) : false),
    );
  }

  ownEnd(now: number, wall: number): CoreFinished | false | null {
    return this.core.call(
      OP.OWN_END,
      (w) => w.f64(now).f64(wall),
      (r) => (r.bool() ? readFinished(r) : false),
    );
  }

  ownCancel(): void {
    this.core.call(OP.OWN_CANCEL, null, () => true);
  }

  recv(frame: CoreFrame, now: number, wall: number): boolean {
    return this.core.call(OP.RECV, (w) => writeFrame(w, frame).f64(now).f64(wall), () => true) ?? false;
  }

  commit(id: string, now: number): void {
    this.core.call(OP.COMMIT, (w) => w.str(id).f64(now), () => true);
  }

  cancel(id: string, now: number): void {
    this.core.call(OP.CANCEL, (w) => w.str(id).f64(now), () => true);
  }

  clearPage(pageId: string): void {
    this.core.call(OP.CLEAR_PAGE, (w) => w.str(pageId), () => true);
  }

  clearAll(): void {
    this.core.call(OP.CLEAR_ALL, null, () => true);
  }

  viewPage(pageId: string): boolean {
    return this.core.call(OP.VIEW_PAGE, (w) => w.str(pageId), () => true) ?? false;
  }

  rtt(now: number, ms: number): void {
    this.core.call(OP.RTT, (w) => w.f64(now).f64(ms), () => true);
  }

  tick(now: number): CoreTick | null {
    return this.core.call(
      OP.TICK,
      (w) => w.f64(now),
      (r) => {
        const wake = r.f64();
        const deltas: GhostDelta[] = [];
        for (let n = r.u32(); n > 0; n--) {
          const id = r.str();
          const flags = r.u8();
          const fresh = (flags & 1) !== 0;
          const uid = fresh ? r.str() : '';
          const style = fresh ? readStyle(r) : null;
          const alpha = r.f32();
          const from = r.u32();
          const points = r.f32s();
          deltas.push({ id, fresh, unsaved: (flags & 2) !== 0, fading: (flags & 4) !== 0, uid, style, alpha, from, points });
        }
        const removed = r.strs();
        const cancelledUids = r.strs();
        return { wake, deltas, removed, cancelledUids };
      },
    );
  }

  condBegin(quantum: number, x: number, y: number, t: number, lookahead: number): boolean {
    return this.core.call(OP.IC_BEGIN, (w) => w.f64(quantum).f64(quantum).f64(x).f64(y).f64(t).u32(lookahead), () => true) ?? false;
  }

  condPush(xyt: ArrayLike<number>, now: number): CondUpdate | null {
    return this.core.call(OP.IC_PUSH, (w) => w.f64s(xyt).f64(now), readUpdate);
  }

  condTick(now: number): CondUpdate | null {
    return this.core.call(OP.IC_TICK, (w) => w.f64(now), readUpdate);
  }

  condEnd(now: number, delta: number): CondEnd | null {
    return this.core.call(
      OP.IC_END,
      (w) => w.f64(now).f64(delta),
      (r) => ({
        fixed: r.f32s(),
        times: r.f64s(),
        settled: r.f32s(),
        samples: r.u32(),
        kept: r.u32(),
        latencyP95: Float32Array.of(r.f32(), r.f32(), r.f32()),
        latencyMax: Float32Array.of(r.f32(), r.f32(), r.f32()),
        reasons: Uint32Array.of(r.u32(), r.u32(), r.u32()),
      }),
    );
  }

  condCancel(): void {
    this.core.call(OP.IC_CANCEL, null, () => true);
  }
}
