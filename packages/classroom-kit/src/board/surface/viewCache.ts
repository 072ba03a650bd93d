/**
 * The static layer's image cache for moving views: a page image (the whole page painted at the
 * fit view) and a sharp snapshot (the layer as last painted with vectors, with its view). While
 * the view moves, a frame is composed from the two instead of redrawing thousands of strokes:
 * the page image under the new view (blurred when zoomed in), the sharp snapshot over it where it
 * still applies. Objects painted on top of the layer are painted on both images too.
 */
import { BOARD_H, BOARD_W } from '../model/constants';
import type { CoreView } from '../view/fitWidth';

/** A snapshot is used for views between half and twice its zoom. */
export const SNAP_MIN_K = 0.5;
export const SNAP_MAX_K = 2;

/** The fit view (zoom ≤ 1.001, corner within 0.01 of the origin). */
export function isFitView(v: CoreView): boolean {
  return v.zoom <= 1.001 && Math.abs(v.x) <= 0.01 && Math.abs(v.y) <= 0.01;
}

/** The 2-D transform of a view: board px (units × scale) to canvas px. */
export function viewMatrix(v: CoreView, scale: number): [number, number, number, number, number, number] {
  return [v.zoom, 0, 0, v.zoom, -v.x * scale * v.zoom, -v.y * scale * v.zoom];
}

/**
 * Where a snapshot taken at `snap` lands in a frame at `view`: its scale k and offset in canvas
 * px; none when k is outside [0.5, 2] (too blurred or too small to be worth it).
 */
export function snapshotPlacement(view: CoreView, snap: CoreView, scale: number): { k: number; dx: number; dy: number } | null {
  const k = view.zoom / snap.zoom;
  if (!(k >= SNAP_MIN_K && k <= SNAP_MAX_K)) return null;
  return { k, dx: (snap.x - view.x) * scale * view.zoom, dy: (snap.y - view.y) * scale * view.zoom };
}

type Canvas = HTMLCanvasElement | OffscreenCanvas;
type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export interface CacheImage {
  readonly canvas: Canvas;
  readonly ctx: Ctx;
  readonly view: CoreView;
}

export type CanvasMaker = (w: number, h: number) => { canvas: Canvas; ctx: Ctx } | null;

export const makeCanvas: CanvasMaker = (w, h) => {
  if (typeof OffscreenCanvas !== 'undefined') {
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d');
    return ctx ? { canvas, ctx } : null;
  }
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  return ctx ? { canvas, ctx } : null;
};

export class StaticCache {
  private page: CacheImage | null = null;
  private snap: CacheImage | null = null;

  constructor(private readonly make: CanvasMaker = makeCanvas) {}

  get hasPageImage(): boolean {
    return this.page !== null;
  }

  get snapshotView(): CoreView | null {
    return this.snap?.view ?? null;
  }

  /** Content changed: both images are stale. */
  invalidate(): void {
    this.page = null;
    this.snap = null;
  }

  /** Keeps the layer as last painted with vectors; at the fit view it is also the page image. */
  capture(layer: Canvas, view: CoreView): void {
    const snap = this.copy(layer, view, this.snap);
    this.snap = snap;
    if (snap && isFitView(view)) this.page = this.copy(layer, view, this.page);
  }

  /** Sets the page image from a canvas painted at the fit view. */
  setPageImage(canvas: Canvas): void {
    this.page = this.copy(canvas, { x: 0, y: 0, zoom: 1 }, this.page);
  }

  /**
   * Composes the layer at `view`: the page image (painted at the fit view by `paintFit` when
   * missing), then the sharp snapshot where it applies.
   */
  compose(target: Ctx, view: CoreView, scale: number, paintFit: (ctx: Ctx) => void): void {
    const { width, height } = target.canvas;
    if (!this.page) {
      const made = this.make(width, height);
      if (made) {
        made.ctx.setTransform(1, 0, 0, 1, 0, 0);
        paintFit(made.ctx);
        this.page = { ...made, view: { x: 0, y: 0, zoom: 1 } };
      }
    }
    target.save();
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.clearRect(0, 0, width, height);
    if (this.page) {
      target.setTransform(...viewMatrix(view, scale));
      target.imageSmoothingEnabled = true;
      target.drawImage(this.page.canvas, 0, 0, BOARD_W * scale, BOARD_H * scale);
    }
    const at = this.snap ? snapshotPlacement(view, this.snap.view, scale) : null;
    if (this.snap && at) {
      target.setTransform(1, 0, 0, 1, 0, 0);
      const w = this.snap.canvas.width * at.k;
      const h = this.snap.canvas.height * at.k;
      target.clearRect(at.dx, at.dy, w, h);
      target.drawImage(this.snap.canvas, at.dx, at.dy, w, h);
    }
    target.restore();
  }

  /** Paints something on top of both images, each under its own view. */
  paintOnTop(paint: (ctx: Ctx, view: CoreView) => void): void {
    for (const img of [this.page, this.snap]) {
      if (!img) continue;
      img.ctx.save();
      paint(img.ctx, img.view);
      img.ctx.restore();
    }
  }

  private copy(from: Canvas, view: CoreView, reuse: CacheImage | null): CacheImage | null {
    let img = reuse;
    if (!img || img.canvas.width !== from.width || img.canvas.height !== from.height) {
      const made = this.make(from.width, from.height);
      if (!made) return null;
      img = { ...made, view };
    } else img = { ...img, view };
    img.ctx.setTransform(1, 0, 0, 1, 0, 0);
    img.ctx.clearRect(0, 0, from.width, from.height);
    img.ctx.drawImage(from, 0, 0);
    return img;
  }
}
