// Pen helpers of the board: the bold-thin pen's ink and shape from the board core (none while the
// core is not loaded; the caller then stores and draws strokes with the first model), and the
// first model's radii, which stay in the interface as its built-in path.
import { BoardCore } from './core/bridge';
import { type CoreRuntime, OP } from './core/load';
import type { Reader } from './core/wire';

export interface InkShape {
  points: Float32Array;
  body: Float64Array;
  taper: Float64Array;
  alpha: Float64Array | null;
  tail: number;
  src: Float64Array;
  settled: number;
  stops: Float64Array | null;
}

let pen: BoardCore | null = null;

/** Gives the pen helpers their core (one handle of their own, renewed after every rebuild). */
export function installPenCore(runtime: CoreRuntime | null): void {
  pen?.dispose();
  pen = runtime ? new BoardCore(runtime) : null;
  shapes = new WeakMap();
}

const readBytes = (r: Reader) => r.bytes();

export function penInk(points: ArrayLike<number>, times: ArrayLike<number> | null, finished: boolean): Uint8Array | null {
  return pen?.call(OP.PEN_INK, (w) => w.f32s(points).f64s(times ?? []).bool(finished), readBytes) ?? null;
}

export function inkForPiece(original: ArrayLike<number>, ink: ArrayLike<number>, piece: ArrayLike<number>): Uint8Array | null {
  return pen?.call(OP.PEN_PIECE, (w) => w.f32s(original).bytes(ink).f32s(piece), readBytes) ?? null;
}

export function readInkShape(r: Reader): InkShape {
  const points = r.f32s();
  const body = r.f64s();
  const taper = r.f64s();
  const alpha = r.f64s();
  const tail = r.u32();
  const src = r.f64s();
  const settled = r.f64();
  const stops = r.f64s();
  return { points, body, taper, alpha: alpha.length ? alpha : null, tail, src, settled, stops: stops.length ? stops : null };
}

export function inkShape(points: ArrayLike<number>, ink: ArrayLike<number>): InkShape | null {
  return pen?.call(OP.PEN_SHAPE, (w) => w.f32s(points).bytes(ink), readInkShape) ?? null;
}

/** The stroke's ink, or ink computed from its geometry alone. */
export function strokeInk(props: { points: readonly number[]; ink?: Uint8Array | null }): Uint8Array | null {
  return props.ink && props.ink.length ? props.ink : penInk(props.points, null, true);
}

let shapes = new WeakMap<readonly number[], { length: number; ink: Uint8Array | null; shape: InkShape }>();

/** Shape of a stroke, cached per point array while its length and ink stay the same. */
export function inkShapeOf(props: { points: readonly number[]; ink?: Uint8Array | null }): InkShape | null {
  const cached = shapes.get(props.points);
  const ink = props.ink ?? null;
  if (cached && cached.length === props.points.length && cached.ink === ink) return cached.shape;
  const used = strokeInk(props);
  if (!used) return null;
  const shape = inkShape(props.points, used);
  if (shape) shapes.set(props.points, { length: props.points.length, ink, shape });
  return shape;
}

/** First pen model: a radius per point that thins with speed and tapers at both ends. */
export function strokeRadii(points: ArrayLike<number>, size: number): number[] {
  const n = Math.floor(points.length / 2);
  const r = size / 2;
  const fast = Math.max(1, 6 * size);
  let p = 0.7;
  const radii: number[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const d = i > 0 ? Math.hypot(points[2 * i]! - points[2 * i - 2]!, points[2 * i + 1]! - points[2 * i - 1]!) : 0;
    const target = 1 - Math.min(1, d / fast);
    p += 0.35 * (target - p);
    radii[i] = r * (0.4 + 0.6 * p);
  }
  const taper = n >= 1 ? Math.min(6, Math.floor((n - 1) / 2)) : 0;
  for (let i = 0; i < taper; i++) {
    const k = 0.35 + (0.65 * (i + 1)) / (taper + 1);
    radii[i]! *= k;
    radii[n - 1 - i]! *= k;
  }
  return radii;
}
