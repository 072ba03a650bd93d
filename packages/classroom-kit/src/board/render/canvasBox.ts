/**
 * Canvas sizing on the device pixel grid: the board frame measured in device pixels (its corner
 * rounded to whole pixels, the buffer exactly that many pixels, a sub-pixel shift that lands the
 * canvas on the grid), and the snapping of thin lines to pixel rows so they keep full contrast.
 */
import { BOARD_W } from '../model/constants';

export interface PixelBox {
  /** Buffer size in device pixels. */
  readonly w: number;
  readonly h: number;
  /** Displayed size in CSS pixels (buffer ÷ device pixel ratio). */
  readonly cssW: number;
  readonly cssH: number;
  /** Shift in CSS pixels (under one pixel) that puts the canvas corner on a device pixel. */
  readonly dx: number;
  readonly dy: number;
  readonly dpr: number;
}

export interface CssRect {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

const r4 = (v: number) => Math.round(v * 10000) / 10000 + 0;

/** The frame's rectangle on the device pixel grid. */
export function pixelBox(rect: CssRect, dpr: number): PixelBox {
  const ratio = Number.isFinite(dpr) && dpr > 0 ? dpr : 1;
  const left = Math.round(rect.left * ratio);
  const top = Math.round(rect.top * ratio);
  const w = Math.max(0, Math.round((rect.left + rect.width) * ratio) - left);
  const h = Math.max(0, Math.round((rect.top + rect.height) * ratio) - top);
  return { w, h, cssW: w / ratio, cssH: h / ratio, dx: r4(left / ratio - rect.left), dy: r4(top / ratio - rect.top), dpr: ratio };
}

/** Places a canvas on the box: displayed size and shift (a canvas drawn elsewhere keeps its buffer). */
export function placeCanvas(canvas: HTMLCanvasElement, box: PixelBox): void {
  canvas.style.width = `${box.cssW}px`;
  canvas.style.height = `${box.cssH}px`;
  canvas.style.transform = box.dx || box.dy ? `translate(${box.dx}px, ${box.dy}px)` : '';
}

/** Sizes a canvas to the box (buffer, displayed size, shift) and gives its scale: canvas px per board unit. */
export function fitCanvasPx(canvas: HTMLCanvasElement, box: PixelBox): number {
  if (canvas.width !== box.w) canvas.width = box.w;
  if (canvas.height !== box.h) canvas.height = box.h;
  placeCanvas(canvas, box);
  return box.w / BOARD_W;
}

/** A line of a whole number of device pixels: thin max(1, round(px)), thick max(2, round(1.5 × px)). */
export function ruleWidth(px: number, thick: boolean): number {
  return thick ? Math.max(2, Math.round(1.5 * px)) : Math.max(1, Math.round(px));
}

/**
 * The device position of a line's centre on the pixel grid: a pixel centre for odd widths, a
 * pixel edge for even ones, so the line covers whole rows.
 */
export function snapLine(pos: number, width: number): number {
  return Math.round(width) % 2 === 1 ? Math.floor(pos) + 0.5 : Math.round(pos);
}
