/**
 * Pen ink as filled outlines. Two width models: the first (a radius per point from speed, tapered
 * ends) and the bold-thin pen (`brush` 2, its shape from the board core: body, taper and a tail
 * that fades towards the tip). Outlines are built in board units once per point array and kept
 * as `Path2D`s, so a redraw of a page of thousands of strokes is a loop of fills.
 *
 * Workload: a class writing for an hour — 5,000 strokes of 20 to 200 points on one page.
 */
import { inkShapeOf, strokeRadii, type InkShape } from '../pen';

/** Brush number of the bold-thin pen. */
export const BRUSH_INK = 2;
/** An angle between chords sharper than this (cosine below) gets a round joint. */
const SHARP_COS = -0.2;

/** The smallest pen radius in canvas px: thin ≥ 1.75 px wide, medium ≥ 2 px, thick ≥ 4 px. */
export function penMinRadiusPx(size: number): number {
  return Math.max(0.875, 0.25 * size);
}

/** Something that takes path commands (a `Path2D` or a 2-D context). */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  arc(x: number, y: number, r: number, a0: number, a1: number, ccw?: boolean): void;
  closePath(): void;
}

/**
 * The outline of a centre line with a radius per point: the left edge with quadratic curves
 * through each edge point to the midpoint with the next, a round cap at the end, the right edge
 * backwards, a round cap at the start. A sharp turn gets a full disc around its point.
 */
export function penOutline(sink: PathSink, pts: ArrayLike<number>, radii: ArrayLike<number>, from = 0, to = Math.floor(pts.length / 2)): void {
  const n = to - from;
  if (n <= 0) return;
  const X = (i: number) => pts[2 * (from + i)] as number;
  const Y = (i: number) => pts[2 * (from + i) + 1] as number;
  const R = (i: number) => radii[from + i] as number;
  if (n === 1) {
    sink.moveTo(X(0) + R(0), Y(0));
    sink.arc(X(0), Y(0), Math.max(1e-6, R(0)), 0, 2 * Math.PI);
    sink.closePath();
    return;
  }
  // Unit normals (pointing left of travel) from the chord between each point's neighbours.
  const nx = new Float64Array(n);
  const ny = new Float64Array(n);
  const sharp = new Uint8Array(n);
  let px = 0;
  let py = -1;
  for (let i = 0; i < n; i++) {
    const a = Math.max(0, i - 1);
    const b = Math.min(n - 1, i + 1);
    const dx = X(b) - X(a);
    const dy = Y(b) - Y(a);
    const len = Math.hypot(dx, dy);
    if (len > 1e-9) {
      px = dy / len;
      py = -dx / len;
    }
    nx[i] = px;
    ny[i] = py;
    if (i > 0 && i < n - 1) {
      const ax = X(i) - X(i - 1);
      const ay = Y(i) - Y(i - 1);
      const bx = X(i + 1) - X(i);
      const by = Y(i + 1) - Y(i);
      const la = Math.hypot(ax, ay);
      const lb = Math.hypot(bx, by);
      if (la > 1e-9 && lb > 1e-9 && (ax * bx + ay * by) / (la * lb) < SHARP_COS) sharp[i] = 1;
    }
  }
  const side = (s: 1 | -1, order: number[]) => {
    for (let k = 0; k < order.length - 1; k++) {
      const i = order[k] as number;
      const j = order[k + 1] as number;
      const ex = X(i) + s * nx[i]! * R(i);
      const ey = Y(i) + s * ny[i]! * R(i);
      const fx = X(j) + s * nx[j]! * R(j);
      const fy = Y(j) + s * ny[j]! * R(j);
      if (sharp[i]) {
        sink.lineTo(ex, ey);
        const a0 = Math.atan2(ey - Y(i), ex - X(i));
        sink.arc(X(i), Y(i), R(i), a0, a0 + (s > 0 ? 2 : -2) * Math.PI, s < 0);
        sink.lineTo((ex + fx) / 2, (ey + fy) / 2);
      } else if (k === 0) {
        sink.lineTo((ex + fx) / 2, (ey + fy) / 2);
      } else {
        sink.quadraticCurveTo(ex, ey, (ex + fx) / 2, (ey + fy) / 2);
      }
    }
    const last = order[order.length - 1] as number;
    sink.lineTo(X(last) + s * nx[last]! * R(last), Y(last) + s * ny[last]! * R(last));
  };
  const forward = Array.from({ length: n }, (_, i) => i);
  sink.moveTo(X(0) + nx[0]! * R(0), Y(0) + ny[0]! * R(0));
  side(1, forward);
  // Round cap at the end: from the left edge round the tip to the right edge.
  const e = n - 1;
  const ae = Math.atan2(ny[e]!, nx[e]!);
  sink.arc(X(e), Y(e), R(e), ae, ae + Math.PI);
  side(-1, forward.reverse());
  const as = Math.atan2(-ny[0]!, -nx[0]!);
  sink.arc(X(0), Y(0), R(0), as, as + Math.PI);
  sink.closePath();
}

/** A pen stroke ready to fill: its outline and, for a fading tail, the tail's gradient. */
export interface InkPaths {
  readonly body: Path2D;
  readonly tail: Path2D | null;
  /** Tail chord in board units and its opacity stops. */
  readonly chord: readonly [number, number, number, number] | null;
  readonly stops: Float64Array | null;
}

interface Cached {
  readonly length: number;
  readonly size: number;
  readonly minR: number;
  readonly ink: Uint8Array | null | undefined;
  readonly paths: InkPaths;
}

let cache = new WeakMap<readonly number[], Cached>();

/** Forgets every cached outline (the core was loaded or rebuilt). */
export function resetInkCache(): void {
  cache = new WeakMap();
}

function firstModel(points: readonly number[], size: number, minR: number): InkPaths {
  const radii = strokeRadii(points, size);
  if (radii.some((r) => r < minR)) for (let i = 0; i < radii.length; i++) radii[i] = Math.max(minR, radii[i]!);
  const body = new Path2D();
  penOutline(body, points, radii);
  return { body, tail: null, chord: null, stops: null };
}

function boldThin(shape: InkShape, size: number, minR: number): InkPaths {
  const n = shape.body.length;
  const radii = new Float64Array(n);
  for (let i = 0; i < n; i++) radii[i] = Math.max((size / 2) * shape.body[i]!, minR) * shape.taper[i]!;
  const body = new Path2D();
  const stops = shape.stops;
  if (!stops || shape.tail >= n - 1) {
    penOutline(body, shape.points, radii);
    return { body, tail: null, chord: null, stops: null };
  }
  penOutline(body, shape.points, radii, 0, shape.tail + 1);
  const tail = new Path2D();
  penOutline(tail, shape.points, radii, shape.tail, n);
  const p = shape.points;
  const chord = [p[2 * shape.tail]!, p[2 * shape.tail + 1]!, p[2 * (n - 1)]!, p[2 * (n - 1) + 1]!] as const;
  return { body, tail, chord, stops };
}

/**
 * The outline of a pen stroke at a scale (canvas px per board unit, which sets the smallest
 * radius), cached per point array while its length, size and ink stay the same. The bold-thin pen
 * needs the board core; without it such strokes are drawn with the first model.
 */
export function inkPaths(props: { points: readonly number[]; size?: number; brush?: number; ink?: Uint8Array }, scale: number): InkPaths {
  const size = props.size ?? 4;
  const minR = penMinRadiusPx(size) / Math.max(1e-6, scale);
  const c = cache.get(props.points);
  if (c && c.length === props.points.length && c.size === size && c.ink === props.ink && Math.abs(c.minR - minR) <= 1e-9 * minR) return c.paths;
  let paths: InkPaths | null = null;
  if (props.brush === BRUSH_INK) {
    const shape = inkShapeOf(props);
    if (shape && shape.body.length > 0) paths = boldThin(shape, size, minR);
  }
  paths ??= firstModel(props.points, size, minR);
  cache.set(props.points, { length: props.points.length, size, minR, ink: props.ink, paths });
  return paths;
}
