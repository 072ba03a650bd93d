/** Offsets of moved, nudged and pasted selections, and the integer translation they send. */
import { BOARD_H, BOARD_W, WIRE_SCALE } from '../model/constants';
import { IDENTITY_TRANSFORM, type IntTransform } from '../model/integerTransform';
import type { Rect } from '../model/types';

export const PASTE_STEP = 16;

/** A shift limited so that the frame stays on the page. */
export function clampShift(frame: Rect, dx: number, dy: number): { dx: number; dy: number } {
  const cx = Math.min(Math.max(dx, -frame.x), BOARD_W - frame.x - frame.w);
  const cy = Math.min(Math.max(dy, -frame.y), BOARD_H - frame.y - frame.h);
  // A frame larger than the page may not move further out.
  return { dx: frame.w > BOARD_W ? 0 : cx, dy: frame.h > BOARD_H ? 0 : cy };
}

/** A pure translation in wire units. */
export function xfTranslate(dx: number, dy: number): IntTransform {
  return { ...IDENTITY_TRANSFORM, e: Math.round(dx * WIRE_SCALE) + 0, f: Math.round(dy * WIRE_SCALE) + 0 };
}

/** The offset of the n-th paste onto the page it was copied from (0 onto another page). */
export function pasteOffset(samePage: boolean, count: number): number {
  return samePage ? PASTE_STEP * count : 0;
}

/** Splits a list into chunks of at most `size`. */
export function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}
