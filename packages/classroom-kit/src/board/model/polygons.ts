import { SIDES_DEFAULT, clampSides, type PolygonKind } from './shapes';
import type { Rect } from './types';

type UnitPoints = readonly (readonly [number, number])[];

const STAR_INNER = 0.381966;

function starUnit(): UnitPoints {
  const raw: [number, number][] = [];
  for (let i = 0; i < 10; i++) {
    const angle = ((-90 + 36 * i) * Math.PI) / 180;
    const r = i % 2 === 0 ? 1 : STAR_INNER;
    raw.push([r * Math.cos(angle), r * Math.sin(angle)]);
  }
  const xs = raw.map((p) => p[0]);
  const ys = raw.map((p) => p[1]);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  const w = Math.max(...xs) - x0;
  const h = Math.max(...ys) - y0;
  return raw.map(([x, y]) => [(x - x0) / w, (y - y0) / h] as const);
}

/** Vertices of each fixed polygon in the unit frame (v downwards). */
export const POLYGON_UNIT: Readonly<Record<Exclude<PolygonKind, 'regular_polygon'>, UnitPoints>> = {
  triangle: [[0.5, 0], [1, 1], [0, 1]],
  right_triangle: [[0, 0], [1, 1], [0, 1]],
  square: [[0, 0], [1, 0], [1, 1], [0, 1]],
  parallelogram: [[0.25, 0], [1, 0], [0.75, 1], [0, 1]],
  diamond: [[0.5, 0], [1, 0.5], [0.5, 1], [0, 0.5]],
  trapezoid: [[0.25, 0], [0.75, 0], [1, 1], [0, 1]],
  star: starUnit(),
};

/** `sides` vertices on the largest circle inside `r`, the first straight up. */
export function regularPolygonOf(r: Rect, sides: number): number[] {
  const n = clampSides(sides);
  const radius = Math.min(Math.abs(r.w), Math.abs(r.h)) / 2;
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    const angle = -Math.PI / 2 + (2 * Math.PI * i) / n;
    out.push(cx + radius * Math.cos(angle), cy + radius * Math.sin(angle));
  }
  return out;
}

/** The flat vertex list of a polygon shape dragged to frame `r`. */
export function polygonOf(kind: PolygonKind, r: Rect, sides = SIDES_DEFAULT): number[] {
  if (kind === 'regular_polygon') return regularPolygonOf(r, sides);
  const out: number[] = [];
  for (const [u, v] of POLYGON_UNIT[kind]) out.push(r.x + u * r.w, r.y + v * r.h);
  return out;
}
