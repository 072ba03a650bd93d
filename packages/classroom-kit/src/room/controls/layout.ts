/**
 * Where the room's floating pieces go: the notice in the top bar (or dropped below it), floating
 * menus, icon tooltips, and how many camera tiles the column beside the board shows. Plain
 * geometry over measured rectangles, in window pixels.
 */

export interface Rect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface Size {
  readonly width: number;
  readonly height: number;
}

const midX = (r: Rect) => (r.left + r.right) / 2;

// --- the notice slot in the top bar -----------------------------------------------------------

/** Space kept between the notice and its neighbours in the bar. */
export const NOTE_GAP = 16;
/** Below this the slot stays centred and cuts its text. */
export const NOTE_MIN = 160;
/** A right-hand panel starting this close below the bar limits a dropped notice. */
export const DRAWER_REACH = 96;
const DROP_PAD = 32;

/**
 * The slot's maximum width: twice the free half-width around the bar's centre line. Children
 * left of the centre push the left limit to their right edge, the others pull the right limit.
 */
export function slotMaxWidth(bar: Rect, children: readonly Rect[]): number {
  const centre = midX(bar);
  let left = bar.left;
  let right = bar.right;
  for (const c of children) {
    if (midX(c) < centre) left = Math.max(left, c.right);
    else right = Math.min(right, c.left);
  }
  const half = Math.max(0, Math.min(centre - left, right - centre) - NOTE_GAP);
  return Math.max(NOTE_MIN, 2 * half);
}

/** The notice stays in the bar when it fits (within 1 px) and no one-line text of it is cut. */
export function fitsInBar(noticeWidth: number, maxWidth: number, textCut: boolean): boolean {
  return !textCut && noticeWidth <= maxWidth + 1;
}

export interface DropBox {
  /** Centre line of the dropped notice. */
  readonly centre: number;
  readonly top: number;
  readonly maxWidth: number;
}

/** The dropped notice: below the bar, between a right-hand panel and the board's tool rail. */
export function dropBox(bar: Rect, panels: readonly Rect[], rail: Rect | null): DropBox {
  const centre = midX(bar);
  let left = bar.left;
  let right = bar.right;
  for (const p of panels) {
    if (p.left > centre && p.top - bar.bottom <= DRAWER_REACH && p.bottom > bar.bottom) right = Math.min(right, p.left);
  }
  if (rail !== null && rail.top >= bar.bottom && rail.right < centre) left = Math.max(left, rail.right);
  return { centre: (left + right) / 2, top: bar.bottom, maxWidth: Math.max(0, right - left - DROP_PAD) };
}

// --- floating menus ---------------------------------------------------------------------------

const MENU_GAP = 8;
const MENU_DROP = 4;

export interface Point {
  readonly left: number;
  readonly top: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

/** A menu below its anchor (above when it only fits there), kept inside `box`. */
export function placeNear(anchor: Rect, menu: Size, box: Rect, align: 'start' | 'end' = 'end'): Point {
  const wanted = align === 'end' ? anchor.right - menu.width : anchor.left;
  const left = clamp(wanted, box.left + MENU_GAP, box.right - MENU_GAP - menu.width);
  let top = anchor.bottom + MENU_DROP;
  if (top + menu.height > box.bottom - MENU_GAP && anchor.top - MENU_DROP - menu.height >= box.top + MENU_GAP) {
    top = anchor.top - MENU_DROP - menu.height;
  }
  return { left, top: clamp(top, box.top + MENU_GAP, box.bottom - MENU_GAP - menu.height) };
}

/** A menu beside a row, on the side with more room (left only when strictly more); else below. */
export function placeBeside(anchor: Rect, menu: Size, box: Rect, align: 'start' | 'end' = 'end'): Point {
  const roomRight = box.right - MENU_GAP - (anchor.right + MENU_GAP);
  const roomLeft = anchor.left - MENU_GAP - (box.left + MENU_GAP);
  if (roomRight < menu.width && roomLeft < menu.width) return placeNear(anchor, menu, box, align);
  const left = roomLeft > roomRight ? anchor.left - MENU_GAP - menu.width : anchor.right + MENU_GAP;
  return {
    left: clamp(left, box.left + MENU_GAP, box.right - MENU_GAP - menu.width),
    top: clamp(anchor.top, box.top + MENU_GAP, box.bottom - MENU_GAP - menu.height),
  };
}

/**
 * The menu item a key moves to (`current` −1 when none has focus), or null when the key is not
 * the menu's. Up and Down wrap; Home and End go to the ends.
 */
export function menuKeys(key: string, count: number, current: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return current < 0 ? 0 : (current + 1) % count;
    case 'ArrowUp':
      return current < 0 ? count - 1 : (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

// --- icon tooltips ----------------------------------------------------------------------------

const TIP_GAP = 8;
const TIP_EDGE = 4;

/**
 * The tooltip's place: right of the tool rail (left when it would leave the window), vertically
 * centred on the button; elsewhere centred above the button, below when near the top.
 */
export function placeTooltip(button: Rect, bubble: Size, win: Size, rail: Rect | null): Point {
  let left: number;
  let top: number;
  if (rail !== null) {
    left = rail.right + TIP_GAP;
    if (left + bubble.width > win.width - TIP_EDGE) left = rail.left - TIP_GAP - bubble.width;
    top = (button.top + button.bottom) / 2 - bubble.height / 2;
  } else {
    left = midX(button) - bubble.width / 2;
    top = button.top - TIP_GAP - bubble.height;
    if (top < TIP_EDGE) top = button.bottom + TIP_GAP;
  }
  return {
    left: clamp(left, TIP_EDGE, win.width - TIP_EDGE - bubble.width),
    top: clamp(top, TIP_EDGE, win.height - TIP_EDGE - bubble.height),
  };
}

// --- the camera column --------------------------------------------------------------------------

export type WallAxis = 'vertical' | 'horizontal';

/** A column laid out as a row scrolls sideways. */
export function wallAxis(flexDirection: string): WallAxis {
  return flexDirection.startsWith('row') ? 'horizontal' : 'vertical';
}

const NATURAL = 9 / 16;

/** Whole tiles in a vertical column of height `H` with tile width `w` and gap `g`. */
export function wallRows(H: number, w: number, g: number): number {
  return Math.max(1, Math.round((H + g) / (w * NATURAL + g)));
}

export function wallRowHeight(H: number, g: number, n: number): number {
  return (H - g * (n - 1)) / n;
}

/**
 * Whole tiles in a row of available width `A` with tile height `h`; null when all `count` tiles
 * fit at their natural width (they keep it and the row shrinks to its content).
 */
export function wallCols(A: number, h: number, g: number, count: number): number | null {
  const natural = h / NATURAL;
  if (count * natural + g * Math.max(0, count - 1) <= A) return null;
  return Math.max(1, Math.round((A + g) / (natural + g)));
}

export function wallColWidth(A: number, g: number, n: number): number {
  return (A - g * (n - 1)) / n;
}

/** Wheel input that turns into one-tile steps. */
export const WHEEL_STEP_PX = 24;
export const WHEEL_LOCK_MS = 320;
const LINE_PX = 16;

/** Accumulates wheel deltas into one-tile steps, ignoring input for a while after each step. */
export class WheelSteps {
  private acc = 0;
  private lockedUntil = -Infinity;

  /** −1, 0 or +1 tile for one wheel event (`lines`: deltas in lines). */
  feed(e: { deltaX: number; deltaY: number; lines: boolean }, axis: WallAxis, now: number): -1 | 0 | 1 {
    if (now < this.lockedUntil) return 0;
    const scale = e.lines ? LINE_PX : 1;
    const delta = axis === 'horizontal' && Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    this.acc += delta * scale;
    if (Math.abs(this.acc) < WHEEL_STEP_PX) return 0;
    const step = this.acc > 0 ? 1 : -1;
    this.acc = 0;
    this.lockedUntil = now + WHEEL_LOCK_MS;
    return step;
  }
}
