import { ObjectType } from '../wire';
import { DEFAULT_FONT_SIZE } from './sizes';
import { isMultiStyle } from './runs';
import { hasRotation } from './shapes';
import type { BObject, BProps, BRun, Rect } from './types';
import { fromWire, normRotation, toWire } from './wireUnits';

/**
 * The integer affine transform of a transform op, in wire units: the matrix in millionths, the
 * shift in tenths of a unit, the added rotation in centidegrees and the box / font scale in
 * millionths. Every device and the server compute the same numbers from it.
 */
export interface IntTransform {
  a: number;
  b: number;
  c: number;
  d: number;
  e: number;
  f: number;
  rotation: number;
  scale: number;
}

export const XF_ONE = 1_000_000;
export const XF_MATRIX_MAX = 50_000_000;
export const XF_SHIFT_MAX = 1_000_000;
export const XF_SCALE_MIN = 50_000;
export const XF_SCALE_MAX = 50_000_000;

const SINT32_MIN = -(2 ** 31);
const SINT32_MAX = 2 ** 31 - 1;
const UINT32_MAX = 2 ** 32 - 1;

function fitsSint32(v: number): boolean {
  return v >= SINT32_MIN && v <= SINT32_MAX;
}

/** A wire box whose four numbers are sint32s. */
export function boxFits(box: Rect): boolean {
  return fitsSint32(box.x) && fitsSint32(box.y) && fitsSint32(box.w) && fitsSint32(box.h);
}

/** A font size the wire carries (uint32). */
export function fontSizeFits(size: number): boolean {
  return size <= UINT32_MAX;
}

export const IDENTITY_TRANSFORM: Readonly<IntTransform> = Object.freeze({
  a: XF_ONE,
  b: 0,
  c: 0,
  d: XF_ONE,
  e: 0,
  f: 0,
  rotation: 0,
  scale: XF_ONE,
});

export function isValidTransform(t: IntTransform): boolean {
  const all = [t.a, t.b, t.c, t.d, t.e, t.f, t.rotation, t.scale];
  if (!all.every(Number.isInteger)) return false;
  if ([t.a, t.b, t.c, t.d].some((m) => Math.abs(m) > XF_MATRIX_MAX)) return false;
  if (Math.abs(t.e) > XF_SHIFT_MAX || Math.abs(t.f) > XF_SHIFT_MAX) return false;
  return t.scale >= XF_SCALE_MIN && t.scale <= XF_SCALE_MAX;
}

/** r(m·x + n·y, k) = floor((m·x + n·y + k/2) / k) for integers, exact at any magnitude. */
function mulAddRound(m: number, x: number, n: number, y: number, k: number): number {
  const mx = m * x;
  const ny = n * y;
  const sum = mx + ny + k / 2;
  if (Number.isSafeInteger(mx) && Number.isSafeInteger(ny) && Number.isSafeInteger(sum)) {
    let q = Math.floor(sum / k);
    if (q * k > sum) q -= 1;
    else if ((q + 1) * k <= sum) q += 1;
    return q + 0;
  }
  const big = BigInt(m) * BigInt(x) + BigInt(n) * BigInt(y) + BigInt(k / 2);
  const bk = BigInt(k);
  let q = big / bk; // truncates towards zero
  if (big % bk !== 0n && big < 0n) q -= 1n;
  return Number(q);
}

/** r(n, k) = floor((n + k/2) / k). */
export function roundDiv(n: number, k: number): number {
  return mulAddRound(1, n, 0, 0, k);
}

/** Absolute wire points through the transform. */
export function transformWirePoints(points: readonly number[], t: IntTransform): number[] {
  const n = points.length - (points.length % 2);
  const out = new Array<number>(n);
  for (let i = 0; i < n; i += 2) {
    const x = points[i] as number;
    const y = points[i + 1] as number;
    out[i] = mulAddRound(t.a, x, t.c, y, XF_ONE) + t.e;
    out[i + 1] = mulAddRound(t.b, x, t.d, y, XF_ONE) + t.f;
  }
  return out;
}

/**
 * Board-unit points through the transform, in one pass: each coordinate to wire tenths, through
 * the matrix and shift, and back. Null when a delta of the result (the first from 0) would not
 * fit a sint32. The same numbers as `transformWirePoints` on the points in wire tenths.
 */
export function transformPoints(points: readonly number[], t: IntTransform): number[] | null {
  const n = points.length - (points.length % 2);
  const out = new Array<number>(n);
  const { a, b, c, d, e, f } = t;
  let px = 0;
  let py = 0;
  for (let i = 0; i < n; i += 2) {
    const x = toWire(points[i] as number);
    const y = toWire(points[i + 1] as number);
    const tx = mulAddRound(a, x, c, y, XF_ONE) + e;
    const ty = mulAddRound(b, x, d, y, XF_ONE) + f;
    if (!fitsSint32(tx - px) || !fitsSint32(ty - py)) return null;
    out[i] = fromWire(tx);
    out[i + 1] = fromWire(ty);
    px = tx;
    py = ty;
  }
  return out;
}

/** A wire box: its size scaled, its doubled centre moved by the matrix and the doubled shift. */
export function transformWireBox(box: Rect, t: IntTransform): Rect {
  const w = roundDiv(box.w * t.scale, XF_ONE);
  const h = roundDiv(box.h * t.scale, XF_ONE);
  const cx2 = 2 * box.x + box.w;
  const cy2 = 2 * box.y + box.h;
  const mx = mulAddRound(t.a, cx2, t.c, cy2, XF_ONE) + 2 * t.e;
  const my = mulAddRound(t.b, cx2, t.d, cy2, XF_ONE) + 2 * t.f;
  return { x: roundDiv(mx - w, 2), y: roundDiv(my - h, 2), w, h };
}

export function transformRotation(rotation: number, t: IntTransform): number {
  return normRotation(rotation + t.rotation);
}

export function transformFontSize(size: number, t: IntTransform): number {
  return Math.max(1, roundDiv(size * t.scale, XF_ONE));
}

function scaleRuns(runs: readonly BRun[], t: IntTransform): BRun[] {
  return runs.map((r) => ({ ...r, fontSize: transformFontSize(r.fontSize, t) }));
}

/**
 * The object after a valid transform: points and box through the wire-unit arithmetic, rotation
 * added for the kinds that carry one, text sizes scaled. Null when a result would not fit the
 * wire (a point delta or a box number beyond sint32, a font size beyond uint32): the server then
 * leaves the object as it is, and so must every copy of the page.
 */
export function transformObject(o: BObject, t: IntTransform): BObject | null {
  const p = o.props;
  const props: BProps = { ...p };
  if (p.points.length >= 2) {
    const moved = transformPoints(p.points, t);
    if (moved === null) return null;
    props.points = moved;
  }
  if (p.box) {
    const wire = transformWireBox(
      { x: toWire(p.box.x), y: toWire(p.box.y), w: toWire(p.box.w), h: toWire(p.box.h) },
      t,
    );
    if (!boxFits(wire)) return null;
    props.box = { x: fromWire(wire.x), y: fromWire(wire.y), w: fromWire(wire.w), h: fromWire(wire.h) };
  }
  if (hasRotation(o.type) && (p.rotation !== undefined || t.rotation !== 0)) {
    props.rotation = transformRotation(p.rotation ?? 0, t);
  }
  if (o.type === ObjectType.TEXT) {
    props.fontSize = transformFontSize(p.fontSize ?? DEFAULT_FONT_SIZE, t);
    if (!fontSizeFits(props.fontSize)) return null;
    if (p.runs) {
      props.runs = scaleRuns(p.runs, t);
      // Only the runs of a multi-style box travel, so only theirs can overflow.
      if (isMultiStyle(p.runs) && props.runs.some((r) => !fontSizeFits(r.fontSize))) return null;
    }
  }
  return { ...o, props };
}
