/**
 * Live marks on the live layer, never in the page: laser trails, look-here rings, presenter
 * pointer dots, name tags, and the selection chrome. Positions are board units under the view
 * transform; sizes are board units × scale unless they say pixels.
 */
import { frameCorners, type Frame } from '../model/geometry';
import type { Rect } from '../model/types';
import type { Ctx2D } from './context';
import { withAlpha } from './palette';

export const LASER_FADE_MS = 1500;
export const LASER_COLOUR = '#E5312B';
export const SPOT_MS = 2000;
const SPOT_PULSE_MS = 500;
export const NAME_TAG_PX = 14;

export interface TimedPoint {
  readonly x: number;
  readonly y: number;
  readonly t: number;
}

/** Scale for marks that must stay legible on small boards. */
export function markScale(scale: number, dpr: number): number {
  return Math.max(scale, 0.85 * dpr);
}

/** The visible frame in the context's drawing units, for pushing tags back inside it. */
export type VisibleFrame = Rect;

/**
 * A name pill: bold 14 px text, white on the person's colour at 0.92, offset 12 px right and 18 px
 * up from the point, pushed back inside the visible frame at the right and top edges.
 */
export function drawNameTag(ctx: Ctx2D, x: number, y: number, name: string, colour: string, k: number, visible: VisibleFrame | null, alpha = 1): void {
  if (!name) return;
  const px = NAME_TAG_PX * k;
  ctx.save();
  ctx.font = `700 ${px}px system-ui, sans-serif`;
  const padX = 6 * k;
  const h = px + 8 * k;
  const w = ctx.measureText(name).width + 2 * padX;
  let left = x + 12 * k;
  let top = y - 18 * k - h / 2;
  if (visible) {
    const frameRight = visible.x + visible.w;
    if (left + w > frameRight) left = Math.max(frameRight - w, visible.x);
    if (top < visible.y) top = visible.y;
  }
  ctx.globalAlpha = 0.92 * alpha;
  ctx.fillStyle = colour;
  ctx.beginPath();
  const r = h / 2;
  ctx.moveTo(left + r, top);
  ctx.lineTo(left + w - r, top);
  ctx.arc(left + w - r, top + r, r, -Math.PI / 2, Math.PI / 2);
  ctx.lineTo(left + r, top + h);
  ctx.arc(left + r, top + r, r, Math.PI / 2, (3 * Math.PI) / 2);
  ctx.fill();
  ctx.globalAlpha = alpha;
  ctx.fillStyle = '#FFFFFF';
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.fillText(name, left + padX, top + h / 2);
  ctx.restore();
}

/**
 * A laser trail: each segment whose newer point is younger than 1500 ms twice, a 14-wide halo at
 * life × 0.35 and a 5-wide core at life, then a head disc of radius 7 and the writer's name.
 */
export function drawLaser(ctx: Ctx2D, trail: readonly TimedPoint[], now: number, scale: number, name: string | null, visible: VisibleFrame | null, k = scale): void {
  if (trail.length === 0) return;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.strokeStyle = LASER_COLOUR;
  for (const [width, alphaK] of [
    [14, 0.35],
    [5, 1],
  ] as const) {
    ctx.lineWidth = width * scale;
    for (let i = 1; i < trail.length; i++) {
      const a = trail[i - 1]!;
      const b = trail[i]!;
      const life = 1 - (now - b.t) / LASER_FADE_MS;
      if (life <= 0) continue;
      ctx.globalAlpha = Math.min(1, life) * alphaK;
      ctx.beginPath();
      ctx.moveTo(a.x * scale, a.y * scale);
      ctx.lineTo(b.x * scale, b.y * scale);
      ctx.stroke();
    }
  }
  const head = trail[trail.length - 1]!;
  const life = 1 - (now - head.t) / LASER_FADE_MS;
  if (life > 0) {
    ctx.globalAlpha = Math.min(1, life);
    ctx.fillStyle = LASER_COLOUR;
    ctx.beginPath();
    ctx.arc(head.x * scale, head.y * scale, 7 * scale, 0, 2 * Math.PI);
    ctx.fill();
    ctx.restore();
    if (name) drawNameTag(ctx, head.x * scale, head.y * scale, name, LASER_COLOUR, k, scaled(visible, scale), Math.min(1, life));
    return;
  }
  ctx.restore();
}

function scaled(v: VisibleFrame | null, s: number): VisibleFrame | null {
  return v ? { x: v.x * s, y: v.y * s, w: v.w * s, h: v.h * s } : null;
}

/**
 * A look-here ring (2000 ms): an outer pulsing ring of width 6 and radius 36 + 40 × pulse, and an
 * inner ring of width 4 and radius 28. With reduced motion the outer ring does not pulse.
 */
export function drawSpotlight(ctx: Ctx2D, x: number, y: number, age: number, k: number, colour: string, reducedMotion = false): void {
  if (age < 0 || age >= SPOT_MS) return;
  const pulse = reducedMotion ? 0 : (age % SPOT_PULSE_MS) / SPOT_PULSE_MS;
  const outerAlpha = reducedMotion ? 1 - (0.5 * age) / SPOT_MS : (1 - pulse) * (1 - (0.6 * age) / SPOT_MS);
  ctx.save();
  ctx.strokeStyle = colour;
  ctx.globalAlpha = Math.max(0, outerAlpha);
  ctx.lineWidth = 6 * k;
  ctx.beginPath();
  ctx.arc(x, y, (36 + 40 * pulse) * k, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.globalAlpha = Math.max(0, 1 - (0.6 * age) / SPOT_MS);
  ctx.lineWidth = 4 * k;
  ctx.beginPath();
  ctx.arc(x, y, 28 * k, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.restore();
}

/** A presenter pointer: a disc of radius 8 with a white outline of width 2, and a name tag. */
export function drawPointerDot(ctx: Ctx2D, x: number, y: number, k: number, colour: string, name: string | null, visible: VisibleFrame | null): void {
  ctx.save();
  ctx.fillStyle = colour;
  ctx.strokeStyle = '#FFFFFF';
  ctx.lineWidth = 2 * k;
  ctx.beginPath();
  ctx.arc(x, y, 8 * k, 0, 2 * Math.PI);
  ctx.fill();
  ctx.stroke();
  ctx.restore();
  if (name) drawNameTag(ctx, x, y, name, colour, k, visible);
}

export interface SelectionChrome {
  /** Frames of the selected objects in canvas pixels. */
  readonly frames: readonly Frame[];
  /** Handles at the corners and edges of the (single) frame. */
  readonly handles: boolean;
  readonly colour: string;
  readonly dpr: number;
  /** A marquee being dragged, canvas pixels. */
  readonly marquee?: Rect | null;
}

/** Selection frames, handles and the marquee, in canvas pixels (identity transform). */
export function drawSelection(ctx: Ctx2D, chrome: SelectionChrome): void {
  const d = chrome.dpr;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.strokeStyle = chrome.colour;
  ctx.lineWidth = 1.5 * d;
  ctx.setLineDash([6 * d, 4 * d]);
  for (const f of chrome.frames) {
    const c = frameCorners(f);
    ctx.beginPath();
    c.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
    ctx.closePath();
    ctx.stroke();
  }
  ctx.setLineDash([]);
  const only = chrome.frames.length === 1 ? chrome.frames[0] : undefined;
  if (chrome.handles && only) {
    const c = frameCorners(only);
    const pts: [number, number][] = [...c, ...c.map((p, i) => {
      const q = c[(i + 1) % 4]!;
      return [(p[0] + q[0]) / 2, (p[1] + q[1]) / 2] as [number, number];
    })];
    const s = 5 * d;
    ctx.fillStyle = '#FFFFFF';
    ctx.lineWidth = 1.5 * d;
    for (const [x, y] of pts) {
      ctx.beginPath();
      ctx.rect(x - s, y - s, 2 * s, 2 * s);
      ctx.fill();
      ctx.stroke();
    }
  }
  if (chrome.marquee) {
    const m = chrome.marquee;
    ctx.fillStyle = withAlpha(chrome.colour, 0.08);
    ctx.fillRect(m.x, m.y, m.w, m.h);
    ctx.lineWidth = 1 * d;
    ctx.strokeRect(m.x, m.y, m.w, m.h);
  }
  ctx.restore();
}
