// Point helpers shared by the input layer, the stroke builder and the drawing: flat point lists
// x0, y0, x1, y1, … in board units. Pure; every function here is cheap enough to run per sample
// of a 240 Hz pen.
import { BOARD_H, BOARD_W, STROKE_POINTS_MAX } from './model/constants';

/** A new pen point closer than this to the last one is dropped. */
export const FAR_ENOUGH_UNITS = 0.75;
/** A touch whose contact is wider than this is a palm. */
export const PALM_WIDTH_PX = 60;
/** A touch this soon after the pen last touched or moved is a palm. */
export const PALM_PEN_GRACE_MS = 1500;
/** A highlighter segment this close to level (tangent, about 10°) is made exactly level. */
export const HIGHLIGHT_LEVEL_TAN = 0.18;
/** An erased piece shorter than this (board units of path) is dropped. */
export const ERASE_MIN_PIECE = 1;

/** The pointer fields the rules read (a `PointerEvent` has them all). */
export interface PointerTraits {
  readonly pointerType: string;
  readonly isPrimary: boolean;
  readonly width: number;
  readonly pressure: number;
}

/** Pieces of at most `max` points; each piece after the first starts at the previous piece's last point. */
export function cutStroke(points: readonly number[], max = STROKE_POINTS_MAX): number[][] {
  const n = Math.floor(points.length / 2);
  if (n <= max) return [points.slice(0, n * 2)];
  const out: number[][] = [];
  for (let start = 0; start < n - 1; start += max - 1) {
    const end = Math.min(n, start + max);
    out.push(points.slice(start * 2, end * 2));
    if (end === n) break;
  }
  return out;
}

/** True when the list is empty or (x, y) lies at least `min` from its last point. */
export function farEnough(points: readonly number[], x: number, y: number, min = FAR_ENOUGH_UNITS): boolean {
  const n = points.length;
  if (n < 2) return true;
  return Math.hypot(x - (points[n - 2] as number), y - (points[n - 1] as number)) >= min;
}

/** A touch that is not the primary pointer or is wider than a finger; mouse and pen never. */
export function ignorePointer(e: Pick<PointerTraits, 'pointerType' | 'isPrimary' | 'width'>): boolean {
  if (e.pointerType !== 'touch') return false;
  return !e.isPrimary || e.width > PALM_WIDTH_PX;
}

/** A touch shortly after the pen was down or moving: the writing hand resting on the screen. */
export function palmAfterPen(type: string, now: number, lastPenAt: number): boolean {
  return type === 'touch' && now - lastPenAt < PALM_PEN_GRACE_MS;
}

/**
 * Width factor of a press: 1, except for a pen reporting a real pressure (positive and not the
 * 0.5 that pens without a sensor report), which gives 0.7 to 1.3.
 */
export function pressureScale(e: Pick<PointerTraits, 'pointerType' | 'pressure'>): number {
  const p = e.pressure;
  if (e.pointerType !== 'pen' || typeof p !== 'number' || !(p > 0) || p === 0.5) return 1;
  return Math.min(1.3, Math.max(0.7, 0.7 + 0.6 * p));
}

/** End of a highlighter line: level when within about 10° of level. */
export function straightHighlight(x0: number, y0: number, x1: number, y1: number): [number, number] {
  return Math.abs(y1 - y0) <= HIGHLIGHT_LEVEL_TAN * Math.abs(x1 - x0) ? [x1, y0] : [x1, y1];
}

/** A board point kept on the page; null for a point that is not a number at all. */
export function clampToBoard(x: number, y: number): [number, number] | null {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  return [Math.min(BOARD_W, Math.max(0, x)), Math.min(BOARD_H, Math.max(0, y))];
}

/** Length of a polyline. */
export function pathLength(points: readonly number[]): number {
  let len = 0;
  for (let i = 2; i + 1 < points.length; i += 2) {
    len += Math.hypot((points[i] as number) - (points[i - 2] as number), (points[i + 1] as number) - (points[i - 1] as number));
  }
  return len;
}

/**
 * What the eraser's circle leaves of a polyline: null when the circle does not touch it, an empty
 * list when nothing is left, else the remaining pieces. Cut ends lie exactly on the circle; pieces
 * shorter than `ERASE_MIN_PIECE` are dropped.
 */
export function eraseByCircle(points: readonly number[], cx: number, cy: number, r: number): number[][] | null {
  const n = Math.floor(points.length / 2);
  if (n === 0) return null;
  const r2 = r * r;
  const inside = (x: number, y: number) => (x - cx) ** 2 + (y - cy) ** 2 <= r2;
  const x0 = points[0] as number;
  const y0 = points[1] as number;
  if (n === 1) return inside(x0, y0) ? [] : null;

  const pieces: number[][] = [];
  const close = (piece: number[]) => {
    if (piece.length >= 4) pieces.push(piece);
  };
  let piece: number[] = inside(x0, y0) ? [] : [x0, y0];
  let touched = false;
  for (let i = 1; i < n; i++) {
    const ax = points[2 * i - 2] as number;
    const ay = points[2 * i - 1] as number;
    const bx = points[2 * i] as number;
    const by = points[2 * i + 1] as number;
    const span = segmentInside(ax, ay, bx, by, cx, cy, r2);
    if (span === null) {
      if (piece.length === 0) piece.push(ax, ay);
      piece.push(bx, by);
      continue;
    }
    touched = true;
    const [t0, t1] = span;
    if (t0 > 0) {
      if (piece.length === 0) piece.push(ax, ay);
      piece.push(ax + t0 * (bx - ax), ay + t0 * (by - ay));
    }
    close(piece);
    piece = t1 < 1 ? [ax + t1 * (bx - ax), ay + t1 * (by - ay), bx, by] : [];
  }
  close(piece);
  if (!touched) return null;
  return pieces.filter((p) => pathLength(p) >= ERASE_MIN_PIECE);
}

/** The parameter interval of segment a→b inside the circle, or null when it stays outside. */
function segmentInside(ax: number, ay: number, bx: number, by: number, cx: number, cy: number, r2: number): [number, number] | null {
  const dx = bx - ax;
  const dy = by - ay;
  const fx = ax - cx;
  const fy = ay - cy;
  const a = dx * dx + dy * dy;
  if (a === 0) return fx * fx + fy * fy <= r2 ? [0, 1] : null;
  const b = 2 * (fx * dx + fy * dy);
  const c = fx * fx + fy * fy - r2;
  const disc = b * b - 4 * a * c;
  if (!(disc > 0)) return null;
  const root = Math.sqrt(disc);
  const t0 = Math.max(0, (-b - root) / (2 * a));
  const t1 = Math.min(1, (-b + root) / (2 * a));
  return t0 < t1 ? [t0, t1] : null;
}
