/**
 * Whole pages: background then every object in z order, optionally skipping some and those
 * outside an area; the same clipped to a rectangle for repairs under a new object.
 */
import { isChalk } from '../model/backgrounds';
import { BOARD_H, BOARD_W } from '../model/constants';
import { bounds, overlap } from '../model/geometry';
import type { PageState, Rect } from '../model/types';
import { ordered } from '../model/zOrder';
import { paintBackground } from './background';
import { BOARD_FONT, type Ctx2D, type DrawContext, type ImageLookup } from './context';
import { drawObject } from './objects';
import { BOARD_INKS, CHALK_INKS, type Palette } from './palette';

export interface PageOptions {
  /** Dot pattern on (off on screen-share boards). */
  readonly grid?: boolean;
  /** Transparent page: no surface colour (screen share, underlays). */
  readonly transparent?: boolean;
  readonly skip?: ReadonlySet<string>;
  /** Board-unit area: objects whose bounds miss it are not drawn. */
  readonly area?: Rect;
}

/** A draw context for a page. */
export function pageContext(
  ctx: Ctx2D,
  page: Pick<PageState, 'background'> | null,
  scale: number,
  extra: { palette?: Palette; chalkPalette?: Palette; image?: ImageLookup; waitLabel?: string; goneLabel?: string; font?: string; thumb?: boolean } = {},
): DrawContext {
  return {
    ctx,
    scale,
    palette: extra.palette ?? BOARD_INKS,
    chalkPalette: extra.chalkPalette ?? CHALK_INKS,
    chalk: isChalk(page?.background),
    image: extra.image ?? (() => null),
    waitLabel: extra.waitLabel ?? '',
    goneLabel: extra.goneLabel ?? '',
    font: extra.font ?? BOARD_FONT,
    thumb: extra.thumb ?? false,
  };
}

/** Clears the page under the current transform and paints background and objects. */
export function drawPage(dc: DrawContext, page: PageState, options: PageOptions = {}): void {
  const { ctx, scale } = dc;
  ctx.clearRect(0, 0, BOARD_W * scale, BOARD_H * scale);
  paintBackground(dc, page, options);
  const { skip, area } = options;
  for (const o of ordered(page)) {
    if (skip?.has(o.id)) continue;
    if (area && !overlap(bounds(o), area)) continue;
    drawObject(dc, o);
  }
}

/** A rectangle in board units grown to whole canvas pixels under the current transform. */
export function pixelRect(dc: DrawContext, rect: Rect): { x: number; y: number; w: number; h: number } {
  const m = dc.ctx.getTransform();
  const k = dc.scale;
  const x0 = Math.floor(m.a * rect.x * k + m.e);
  const y0 = Math.floor(m.d * rect.y * k + m.f);
  const x1 = Math.ceil(m.a * (rect.x + rect.w) * k + m.e);
  const y1 = Math.ceil(m.d * (rect.y + rect.h) * k + m.f);
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** `drawPage` clipped to `rect` (board units) rounded outwards to whole canvas pixels. */
export function drawRegion(dc: DrawContext, page: PageState, rect: Rect, options: PageOptions = {}): void {
  const { ctx } = dc;
  const px = pixelRect(dc, rect);
  const m = ctx.getTransform();
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.beginPath();
  ctx.rect(px.x, px.y, px.w, px.h);
  ctx.clip();
  ctx.clearRect(px.x, px.y, px.w, px.h);
  ctx.setTransform(m);
  // Objects wholly outside the repaired area do not need drawing.
  const inv = m.a !== 0 && m.d !== 0 ? { x: (px.x - m.e) / m.a / dc.scale, y: (px.y - m.f) / m.d / dc.scale, w: px.w / m.a / dc.scale, h: px.h / m.d / dc.scale } : rect;
  drawPage(dc, page, { ...options, area: options.area ? intersect(options.area, inv) : inv });
  ctx.restore();
}

function intersect(a: Rect, b: Rect): Rect {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  return { x, y, w: Math.max(0, Math.min(a.x + a.w, b.x + b.w) - x), h: Math.max(0, Math.min(a.y + a.h, b.y + b.h) - y) };
}
