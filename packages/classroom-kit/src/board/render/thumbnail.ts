/**
 * Page thumbnails (the page strip, the mini map) and page images: drawn on a software canvas
 * (a GPU canvas read-back stalls the interface for hundreds of milliseconds on big pages) with pen
 * strokes as polylines, encoded asynchronously, canvas released right after. Plus the crop rules
 * of page images at another ratio: the ink's area (`inkCrop`) and the whole page (`pageFit`).
 */
import { BOARD_H, BOARD_W } from '../model/constants';
import { bounds } from '../model/geometry';
import type { PageState, Rect } from '../model/types';
import type { ImageLookup } from './context';
import { drawPage, pageContext } from './page';
import type { Palette } from './palette';

export const THUMB_W = 160;
export const THUMB_H = 90;
/** A page narrower than 16:9 (by more than 0.02) gets a thumbnail this high, cropped to the page. */
export const THUMB_TALL_H = 180;
const WIDE = BOARD_W / BOARD_H;

/** The frame that shows the whole page at another width / height ratio, centred. */
export function pageFit(ratio: number): Rect {
  if (!(ratio > 0) || !Number.isFinite(ratio)) return { x: 0, y: 0, w: BOARD_W, h: BOARD_H };
  if (ratio >= WIDE) {
    const w = BOARD_H * ratio;
    return { x: (BOARD_W - w) / 2, y: 0, w, h: BOARD_H };
  }
  const h = BOARD_W / ratio;
  return { x: 0, y: (BOARD_H - h) / 2, w: BOARD_W, h };
}

/**
 * The part of a page that holds its ink, at an image ratio: the bounds of all objects padded by
 * max(24, 8 % of their longer side), widened to the ratio and to at least 40 % of the board width,
 * centred on the ink and kept inside the page when the ink is. None for a page image, an empty
 * page, or a crop of 90 % of the board width or more.
 */
export function inkCrop(page: PageState, ratio: number): Rect | null {
  if (page.bg || page.objects.size === 0 || !(ratio > 0)) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const o of page.objects.values()) {
    const b = bounds(o);
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.w);
    y1 = Math.max(y1, b.y + b.h);
  }
  const pad = Math.max(24, 0.08 * Math.max(x1 - x0, y1 - y0));
  x0 -= pad;
  y0 -= pad;
  x1 += pad;
  y1 += pad;
  let w = x1 - x0;
  let h = y1 - y0;
  if (w / h < ratio) w = h * ratio;
  else h = w / ratio;
  if (w < 0.4 * BOARD_W) {
    w = 0.4 * BOARD_W;
    h = w / ratio;
  }
  if (w >= 0.9 * BOARD_W) return null;
  let x = (x0 + x1) / 2 - w / 2;
  let y = (y0 + y1) / 2 - h / 2;
  const inside = x0 + pad >= 0 && y0 + pad >= 0 && x1 - pad <= BOARD_W && y1 - pad <= BOARD_H;
  if (inside) {
    if (w <= BOARD_W) x = Math.min(Math.max(x, 0), BOARD_W - w);
    if (h <= BOARD_H) y = Math.min(Math.max(y, 0), BOARD_H - h);
  }
  return { x, y, w, h };
}

/** Thumbnail size of a page: 160 × 90, or 180 high for a page whose background is narrower than 16:9. */
export function thumbSize(ratio: number | undefined): { w: number; h: number } {
  if (ratio !== undefined && ratio > 0 && ratio < WIDE - 0.02) return { w: Math.round(THUMB_TALL_H * ratio), h: THUMB_TALL_H };
  return { w: THUMB_W, h: THUMB_H };
}

type SoftCanvas = OffscreenCanvas | HTMLCanvasElement;

function softCanvas(w: number, h: number): { canvas: SoftCanvas; ctx: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D } | null {
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      const canvas = new OffscreenCanvas(w, h);
      // willReadFrequently keeps the canvas in software: no GPU read-back when encoding.
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      return ctx ? { canvas, ctx } : null;
    }
    if (typeof document !== 'undefined') {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      return ctx ? { canvas, ctx } : null;
    }
  } catch {
    /* no canvas here (tests): no thumbnail */
  }
  return null;
}

export interface PaintedPage {
  readonly canvas: SoftCanvas;
  release(): void;
}

/**
 * Paints a page into a software canvas of w × h px showing `crop` (board units; default the whole
 * page, or the page area of a narrow background). None when no canvas can be made.
 */
export function paintPageImage(page: PageState, palette: Palette, images: ImageLookup, w: number, h: number, chalkPalette?: Palette, crop?: Rect | null, thumb = true): PaintedPage | null {
  const made = softCanvas(w, h);
  if (!made) return null;
  const { canvas, ctx } = made;
  const frame = crop ?? pageFit(w / h);
  const scale = w / frame.w;
  // Objects are drawn at canvas px per unit = scale; the frame's corner moves to the origin.
  ctx.setTransform(1, 0, 0, 1, -frame.x * scale, -frame.y * scale);
  const dc = pageContext(ctx, page, scale, { palette, ...(chalkPalette ? { chalkPalette } : {}), image: images, thumb });
  if (frame.x < 0 || frame.y < 0 || frame.w > BOARD_W || frame.h > BOARD_H) {
    ctx.fillStyle = '#FFFFFF';
    ctx.fillRect(frame.x * scale, frame.y * scale, w, h);
  }
  drawPage(dc, page);
  return {
    canvas,
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}

function cropOf(page: PageState, w: number, h: number, ratio: number | undefined, crop: Rect | null | undefined): Rect | null {
  if (crop) return crop;
  if (ratio !== undefined && h === THUMB_TALL_H && ratio < WIDE - 0.02) {
    // The page area of a narrow background: its height, centred.
    const pw = BOARD_H * ratio;
    return { x: (BOARD_W - pw) / 2, y: 0, w: pw, h: BOARD_H };
  }
  void page;
  return null;
}

/** A page thumbnail as a PNG data address, synchronously encoded (tests, small pages); none without a canvas. */
export function thumbnail(page: PageState, palette: Palette, images: ImageLookup, w = THUMB_W, h = THUMB_H, chalkPalette?: Palette, crop?: Rect | null, ratio?: number): string | null {
  const painted = paintPageImage(page, palette, images, w, h, chalkPalette, cropOf(page, w, h, ratio, crop));
  if (!painted) return null;
  try {
    const c = painted.canvas;
    return 'toDataURL' in c ? c.toDataURL('image/png') : null;
  } finally {
    painted.release();
  }
}

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(blob);
  });
}

/** Encodes a painted canvas to PNG, asynchronously where the platform can. */
export async function encodePng(canvas: SoftCanvas): Promise<Blob | null> {
  if ('convertToBlob' in canvas) return canvas.convertToBlob({ type: 'image/png' });
  return new Promise((resolve) => (canvas as HTMLCanvasElement).toBlob((b) => resolve(b), 'image/png'));
}

/** A page thumbnail as a PNG data address, encoded asynchronously; none without a canvas. */
export async function thumbnailAsync(page: PageState, palette: Palette, images: ImageLookup, w = THUMB_W, h = THUMB_H, chalkPalette?: Palette, crop?: Rect | null, ratio?: number): Promise<string | null> {
  const painted = paintPageImage(page, palette, images, w, h, chalkPalette, cropOf(page, w, h, ratio, crop));
  if (!painted) return null;
  try {
    const blob = await encodePng(painted.canvas);
    return blob ? await blobToDataUrl(blob) : null;
  } catch {
    return null;
  } finally {
    painted.release();
  }
}
