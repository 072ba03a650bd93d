// The input layer's pure rules: event times, the mouse grid probe, wheel zoom and pan, the
// formula insert key. Everything that decides from one event and a little remembered state.

/** A second finger this soon after the first turns a young finger drag into a pinch. */
export const PINCH_WINDOW_MS = 120;
/** Selection handle hit tolerance: mouse or pen / finger. */
export const HANDLE_PX = 10;
export const HANDLE_TOUCH_PX = 22;
/** Distance of the rotation handle above the selection frame. */
export const ROT_GAP_PX = 28;
/** Zoom factor per wheel pixel: factor = e^(−deltaY × unit × WHEEL_ZOOM_K). */
export const WHEEL_ZOOM_K = 0.0025;
/** Wheel delta units in pixels, by `WheelEvent.deltaMode` (pixel, line, page). */
export const WHEEL_UNIT_PX = [1, 16, 400] as const;
/** Mouse positions watched per axis to tell whether the mouse reports a pixel grid. */
export const GRID_SEEN = 8;
/** Zoom beyond which the view counts as zoomed in. */
export const ZOOMED_BEYOND = 1.001;
/** An event time further than this from the monotonic clock comes from another clock. */
export const EVENT_TIME_SANE_MS = 1000;
/** Wait after a focus loss with no new target before the window counts as unfocused. */
export const BLUR_SETTLE_MS = 80;
/** Raw mouse traces of strokes kept for the diagnostics download. */
export const TRACES_KEPT = 200;

/** A sample's time: the event's own when it is on the monotonic clock, else the time of handling. */
export function eventTime(timeStamp: number, monoNow: number): number {
  if (!Number.isFinite(timeStamp) || Math.abs(timeStamp - monoNow) > EVENT_TIME_SANE_MS) return monoNow;
  return timeStamp;
}

/**
 * Watches the last mouse positions to find the grid they lie on: whole pixels (1), device pixels
 * (1 / ratio) or none (0). Pens and some systems report fractional positions; a mouse on a grid
 * draws stair steps that the smooth pen removes.
 */
export class GridProbe {
  private readonly xs: number[] = [];
  private readonly ys: number[] = [];

  push(x: number, y: number): void {
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    this.xs.push(x);
    this.ys.push(y);
    if (this.xs.length > GRID_SEEN) {
      this.xs.shift();
      this.ys.shift();
    }
  }

  step(ratio: number): number {
    if (this.xs.length < GRID_SEEN) return 0;
    const onGrid = (k: number) => [...this.xs, ...this.ys].every((v) => Math.abs(v * k - Math.round(v * k)) <= 0.001);
    if (onGrid(1)) return 1;
    if (ratio > 1 && onGrid(ratio)) return 1 / ratio;
    return 0;
  }
}

/** Pixels of one wheel delta unit. */
export function wheelUnit(deltaMode: number): number {
  return WHEEL_UNIT_PX[deltaMode] ?? 1;
}

/** The zoom factor of a Ctrl/Command wheel turn. */
export function wheelZoomFactor(deltaY: number, deltaMode: number): number {
  return Math.exp(-deltaY * wheelUnit(deltaMode) * WHEEL_ZOOM_K);
}

/** A plain wheel turn over a zoomed view: the pan in frame fractions (Shift turns vertical into horizontal). */
export function wheelPan(
  e: { deltaX: number; deltaY: number; deltaMode: number; shiftKey: boolean },
  frame: { w: number; h: number },
): [number, number] {
  const unit = wheelUnit(e.deltaMode);
  const dx = (e.shiftKey ? e.deltaY : e.deltaX) * unit;
  const dy = e.shiftKey ? 0 : e.deltaY * unit;
  return [-dx / Math.max(1, frame.w), -dy / Math.max(1, frame.h)];
}

export interface KeyLike {
  readonly key: string;
  readonly code?: string;
  readonly altKey: boolean;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
}

/** Whether this interface runs on macOS (the formula key and its label differ there). */
export function onMac(platform: string = typeof navigator === 'object' ? navigator.platform : ''): boolean {
  return /mac/i.test(platform);
}

/** Alt+= (Alt without Ctrl), or on macOS Ctrl+= without Alt and Shift; never with Command. */
export function isMathInsertKey(e: KeyLike, mac = onMac()): boolean {
  if (e.metaKey) return false;
  const equals = e.key === '=' || e.code === 'Equal';
  if (!equals) return false;
  if (e.altKey && !e.ctrlKey) return true;
  return mac && e.ctrlKey && !e.altKey && !e.shiftKey;
}

export function mathInsertLabel(mac = onMac()): string {
  return mac ? '⌃=' : 'Alt+=';
}
