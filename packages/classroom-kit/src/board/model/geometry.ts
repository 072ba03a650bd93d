import { ObjectType } from '../wire';
import { DEFAULT_STROKE_PX, HIGHLIGHT_PX } from './constants';
import { hasRotation } from './shapes';
import { textBounds } from './textLayout';
import type { BObject, PageState, Rect } from './types';
import { cdegToRad } from './wireUnits';
import { ordered } from './zOrder';

/** A rotated rectangle: centre, size and angle in radians. */
export interface Frame {
  cx: number;
  cy: number;
  w: number;
  h: number;
  angle: number;
}

/** The normalised rectangle spanned by two corners. */
export function rectOf(x0: number, y0: number, x1: number, y1: number): Rect {
  return { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
}

function strokeWidthOf(o: BObject): number {
  return o.type === ObjectType.HIGHLIGHT ? HIGHLIGHT_PX : (o.props.size ?? DEFAULT_STROKE_PX);
}

function rotateAbout(x: number, y: number, ox: number, oy: number, angle: number): [number, number] {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const dx = x - ox;
  const dy = y - oy;
  return [ox + dx * cos - dy * sin, oy + dx * sin + dy * cos];
}

/**
 * The rotated frame of a kind with rotation; none when unrotated (unless `always`). Text turns
 * about its anchor, the others about their box centre.
 */
export function rotatedFrame(o: BObject, always = false): Frame | undefined {
  if (!hasRotation(o.type)) return undefined;
  const rotation = o.props.rotation ?? 0;
  if (rotation === 0 && !always) return undefined;
  const angle = cdegToRad(rotation);
  if (o.type === ObjectType.TEXT) {
    const b = textBounds(o.props);
    const ax = o.props.points[0] ?? 0;
    const ay = o.props.points[1] ?? 0;
    const [cx, cy] = rotateAbout(b.x + b.w / 2, b.y + b.h / 2, ax, ay, angle);
    return { cx, cy, w: b.w, h: b.h, angle };
  }
  const box = o.props.box;
  if (!box) return undefined;
  return { cx: box.x + box.w / 2, cy: box.y + box.h / 2, w: box.w, h: box.h, angle };
}

/** Corners of a frame: top left, top right, bottom right, bottom left (before rotation). */
export function frameCorners(f: Frame): [number, number][] {
  const hw = f.w / 2;
  const hh = f.h / 2;
  const local: [number, number][] = [
    [-hw, -hh],
    [hw, -hh],
    [hw, hh],
    [-hw, hh],
  ];
  return local.map(([x, y]) => rotateAbout(f.cx + x, f.cy + y, f.cx, f.cy, f.angle));
}

export function frameAabb(f: Frame): Rect {
  const corners = frameCorners(f);
  const xs = corners.map((c) => c[0]);
  const ys = corners.map((c) => c[1]);
  return rectOf(Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys));
}

/** A point in the frame's own axes, relative to its centre. */
function toLocal(f: Frame, x: number, y: number): [number, number] {
  const [lx, ly] = rotateAbout(x, y, f.cx, f.cy, -f.angle);
  return [lx - f.cx, ly - f.cy];
}

export function inFrame(f: Frame, x: number, y: number, tol: number): boolean {
  const [lx, ly] = toLocal(f, x, y);
  return Math.abs(lx) <= f.w / 2 + tol && Math.abs(ly) <= f.h / 2 + tol;
}

function padRect(r: Rect, pad: number): Rect {
  return { x: r.x - pad, y: r.y - pad, w: r.w + 2 * pad, h: r.h + 2 * pad };
}

function pointsExtent(points: readonly number[]): Rect {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    const x = points[i] as number;
    const y = points[i + 1] as number;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** Redraw and selection bounds of an object. */
export function bounds(o: BObject): Rect {
  const pad = strokeWidthOf(o) / 2 + 2;
  const frame = rotatedFrame(o);
  if (frame) {
    const aabb = frameAabb(frame);
    return o.type === ObjectType.TEXT ? aabb : padRect(aabb, pad);
  }
  if (o.props.box) return padRect(o.props.box, pad);
  if (o.props.points.length < 2) return { x: 0, y: 0, w: 0, h: 0 };
  if (o.type === ObjectType.TEXT) return textBounds(o.props);
  return padRect(pointsExtent(o.props.points), pad);
}

/** Rectangles overlap; touching edges count. */
export function overlap(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

function inRect(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

function segDistance(px: number, py: number, x0: number, y0: number, x1: number, y1: number): number {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.min(1, Math.max(0, ((px - x0) * dx + (py - y0) * dy) / len2));
  return Math.hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

/** Distance from a point to a polyline (closed: with the edge from last to first). */
function polylineDistance(points: readonly number[], x: number, y: number, closed: boolean): number {
  const n = Math.floor(points.length / 2);
  if (n === 0) return Infinity;
  if (n === 1) return Math.hypot(x - (points[0] as number), y - (points[1] as number));
  let best = Infinity;
  const edges = closed ? n : n - 1;
  for (let i = 0; i < edges; i++) {
    const j = (i + 1) % n;
    const d = segDistance(
      x,
      y,
      points[2 * i] as number,
      points[2 * i + 1] as number,
      points[2 * j] as number,
      points[2 * j + 1] as number,
    );
    if (d < best) best = d;
  }
  return best;
}

/** Even-odd rule. */
function insidePolygon(points: readonly number[], x: number, y: number): boolean {
  const n = Math.floor(points.length / 2);
  if (n < 3) return false;
  let inside = false;
  for (let i = 0, j = n - 1; i < n; j = i++) {
    const xi = points[2 * i] as number;
    const yi = points[2 * i + 1] as number;
    const xj = points[2 * j] as number;
    const yj = points[2 * j + 1] as number;
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** Whether a point touches an object (pen, selection and eraser picking). */
export function hits(o: BObject, x: number, y: number, tolerance = 6): boolean {
  const p = o.props;
  switch (o.type) {
    case ObjectType.STROKE:
    case ObjectType.HIGHLIGHT:
    case ObjectType.LINE:
    case ObjectType.ARROW:
      return polylineDistance(p.points, x, y, false) <= strokeWidthOf(o) / 2 + tolerance;
    case ObjectType.POLYGON:
      return (
        polylineDistance(p.points, x, y, true) <= (p.size ?? DEFAULT_STROKE_PX) / 2 + tolerance ||
        insidePolygon(p.points, x, y)
      );
    case ObjectType.RECT:
    case ObjectType.ELLIPSE:
    case ObjectType.IMAGE:
    case ObjectType.TEXT: {
      const frame = rotatedFrame(o);
      if (!frame) return inRect(bounds(o), x, y);
      const tol = o.type === ObjectType.TEXT ? 2 : (p.size ?? DEFAULT_STROKE_PX) / 2 + 2;
      return inFrame(frame, x, y, tol);
    }
    default:
      return false;
  }
}

/**
 * The eraser's test for hollow shapes: only the outline of a rectangle or ellipse counts. Other
 * kinds give undefined (callers use `hits`).
 */
export function hitsEdge(o: BObject, x: number, y: number, tolerance = 6): boolean | undefined {
  if (o.type !== ObjectType.RECT && o.type !== ObjectType.ELLIPSE) return undefined;
  const frame = rotatedFrame(o, true);
  if (!frame) return false;
  const r = (o.props.size ?? DEFAULT_STROKE_PX) / 2 + tolerance;
  const [lx, ly] = toLocal(frame, x, y);
  const u = Math.abs(lx);
  const v = Math.abs(ly);
  const a = Math.abs(frame.w) / 2;
  const b = Math.abs(frame.h) / 2;
  if (o.type === ObjectType.RECT) {
    return u <= a + r && v <= b + r && (u >= a - r || v >= b - r);
  }
  const k = Math.hypot(a === 0 ? 0 : u / a, b === 0 ? 0 : v / b);
  return Math.abs(k - 1) * Math.min(a, b) <= r;
}

/** The topmost object that `hits` the point. */
export function topAt(page: PageState, x: number, y: number, tolerance?: number): BObject | undefined {
  const list = ordered(page);
  for (let i = list.length - 1; i >= 0; i--) {
    const o = list[i] as BObject;
    if (hits(o, x, y, tolerance)) return o;
  }
  return undefined;
}
