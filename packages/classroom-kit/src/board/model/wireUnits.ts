import { ROTATION_HALF_TURN, WIRE_SCALE } from './constants';
import type { Rect } from './types';

/** Board units to wire tenths: nearest integer, halves towards +∞ (2.5 → 3, −2.5 → −2). */
export function toWire(v: number): number {
  return Math.round(v * WIRE_SCALE) + 0; // + 0 turns −0 into 0
}

export function fromWire(n: number): number {
  return n / WIRE_SCALE;
}

/** Absolute points to wire deltas: each coordinate is rounded before its delta is taken. */
export function encodePoints(points: readonly number[]): number[] {
  const n = points.length - (points.length % 2);
  const out = new Array<number>(n);
  let px = 0;
  let py = 0;
  for (let i = 0; i < n; i += 2) {
    const x = toWire(points[i] as number);
    const y = toWire(points[i + 1] as number);
    out[i] = x - px;
    out[i + 1] = y - py;
    px = x;
    py = y;
  }
  return out;
}

/** Wire deltas to absolute points in board units. */
export function decodePoints(deltas: readonly number[]): number[] {
  const n = deltas.length - (deltas.length % 2);
  const out = new Array<number>(n);
  let x = 0;
  let y = 0;
  for (let i = 0; i < n; i += 2) {
    x += deltas[i] as number;
    y += deltas[i + 1] as number;
    out[i] = x / WIRE_SCALE;
    out[i + 1] = y / WIRE_SCALE;
  }
  return out;
}

export function rectToWire(r: Rect): Rect {
  return { x: toWire(r.x), y: toWire(r.y), w: toWire(r.w), h: toWire(r.h) };
}

export function rectFromWire(r: Rect): Rect {
  return { x: fromWire(r.x), y: fromWire(r.y), w: fromWire(r.w), h: fromWire(r.h) };
}

const FULL_TURN = 2 * ROTATION_HALF_TURN;

/** Centidegrees into (−18000, 18000]. */
export function normRotation(c: number): number {
  let r = ((c % FULL_TURN) + FULL_TURN) % FULL_TURN;
  if (r > ROTATION_HALF_TURN) r -= FULL_TURN;
  return r + 0;
}

export function cdegToRad(c: number): number {
  return (c * Math.PI) / ROTATION_HALF_TURN;
}
