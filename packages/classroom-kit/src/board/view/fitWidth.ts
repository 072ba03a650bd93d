/**
 * Fit width and page scroll: the views that show a narrow page image (a portrait PDF page, say)
 * across the whole width, and the frames that paging keys scroll through on a zoomed page. Pure
 * rules over board units (a page is 1600 × 900); the class view applies what they return.
 */
import { BOARD_H, BOARD_W } from '../model/constants';

/** A view: the top-left corner of the visible frame in board units, and the zoom (1 = the whole page). */
export interface CoreView {
  readonly x: number;
  readonly y: number;
  readonly zoom: number;
}

export const FIT_VIEW: CoreView = Object.freeze({ x: 0, y: 0, zoom: 1 });
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;
/** The deepest zoom fit width goes to, however narrow the image. */
export const FIT_WIDTH_MAX_ZOOM = 4;
/** An image drawn at least this share of the page width needs no fit-width view. */
const FIT_WIDTH_MIN_SHARE = 0.97;
/** Share of a frame kept in sight when a paging key scrolls by one frame. */
export const SCROLL_OVERLAP = 0.1;
/** Zoom above which a view counts as zoomed (and paging keys scroll first). */
const ZOOMED = 1.001;

/**
 * The view that shows an image of this natural size across the page's width, top edge at the top
 * of the frame; null when the fitted image already spans (almost) the whole width.
 */
export function fitWidthView(width: number, height: number): CoreView | null {
  if (!(width > 0) || !(height > 0)) return null;
  const k = Math.min(BOARD_W / width, BOARD_H / height);
  const drawnW = width * k;
  if (drawnW >= FIT_WIDTH_MIN_SHARE * BOARD_W) return null;
  const zoom = Math.min(FIT_WIDTH_MAX_ZOOM, BOARD_W / drawnW);
  return { x: (BOARD_W - BOARD_W / zoom) / 2, y: (BOARD_H - height * k) / 2, zoom };
}

/** A page opens in fit width by itself only for a portrait image; landscape ones merely offer it. */
export function opensFitWidth(width: number, height: number): boolean {
  return height > width && fitWidthView(width, height) !== null;
}

/** The view shown is the fit-width view (within a hundredth of zoom and a unit of x). */
export function isFitWidth(display: CoreView, fit: CoreView | null): boolean {
  return fit !== null && Math.abs(display.zoom - fit.zoom) <= 0.01 && Math.abs(display.x - fit.x) <= 1;
}

/**
 * The frame a paging key scrolls to: one frame height less the overlap further down (dir > 0) or
 * up, clamped to the page, x and zoom kept. Null when the view is not zoomed or the frame is
 * already within a unit of that edge: the key turns the page instead.
 */
export function pageScrollView(view: CoreView, dir: number): CoreView | null {
  if (view.zoom <= ZOOMED) return null;
  const frameH = BOARD_H / view.zoom;
  const bottom = BOARD_H - frameH;
  const step = frameH * (1 - SCROLL_OVERLAP);
  if (dir > 0) return bottom - view.y <= 1 ? null : { ...view, y: Math.min(bottom, view.y + step) };
  return view.y <= 1 ? null : { ...view, y: Math.max(0, view.y - step) };
}

/** The same zoom and x with the frame at the bottom of the page (arriving by paging backwards). */
export function pageBottomView(view: CoreView): CoreView {
  return { ...view, y: Math.max(0, BOARD_H - BOARD_H / view.zoom) };
}
