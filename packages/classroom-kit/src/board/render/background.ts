/**
 * Page backgrounds: a page image (a material page) fitted inside the page, the dot pattern, the
 * chalk surfaces and the ruled patterns (writing-practice ruling, lines, grid). Ruled lines are
 * whole device pixels wide and sit on device pixel rows, so thin lines keep full contrast.
 */
import { bgPatternOf, isChalk, type Background } from '../model/backgrounds';
import { BOARD_H, BOARD_W } from '../model/constants';
import type { Rect } from '../model/types';
import { ruleWidth, snapLine } from './canvasBox';
import type { Ctx2D, DrawContext } from './context';
import { drawImagePlaceholder } from './objects';
import { chalkSurface, ruleColours, type RuleColours } from './palette';

/** Writing-practice ruling: thin lines every 16 units, thick cells every 64. */
export const RULE_LI = 16;
export const RULE_CELL = 64;
/** Lined paper: a line every 76.8 units. */
export const RULE_LINE = 76.8;
export const OLI_ALPHA = Object.freeze({ light: 0.6, strong: 0.5 });
/** Dots every 64 units, starting at 32. */
export const DOT_STEP = 64;
export const DOT_START = 32;
/** Where a loading page image's placeholder goes. */
export const BG_WAIT_RECT: Rect = { x: 8, y: 8, w: 1584, h: 884 };

/** A page image of this natural size fitted inside the page, keeping its ratio, centred. */
export function backgroundBox(width: number, height: number): Rect {
  if (!(width > 0) || !(height > 0)) return { x: 0, y: 0, w: BOARD_W, h: BOARD_H };
  const k = Math.min(BOARD_W / width, BOARD_H / height);
  const w = width * k;
  const h = height * k;
  return { x: (BOARD_W - w) / 2, y: (BOARD_H - h) / 2, w, h };
}

/** A ruled background drawn `width` px wide, for renderers that take it as an image. */
export function ruledWidth(boardPx: number): number {
  return Math.min(4096, Math.max(320, Math.round(boardPx)));
}

export function ruledKey(background: Background, width: number): string {
  return `ruled:${background}@${ruledWidth(width)}`;
}

/** The dot pattern: radius max(0.8, 1.6 × scale) canvas px. */
export function drawGrid(ctx: Ctx2D, scale: number, colour: string): void {
  const r = Math.max(0.8, 1.6 * scale);
  ctx.save();
  ctx.fillStyle = colour;
  ctx.beginPath();
  for (let y = DOT_START; y < BOARD_H; y += DOT_STEP) {
    for (let x = DOT_START; x < BOARD_W; x += DOT_STEP) {
      ctx.moveTo(x * scale + r, y * scale);
      ctx.arc(x * scale, y * scale, r, 0, 2 * Math.PI);
    }
  }
  ctx.fill();
  ctx.restore();
}

interface RuleSet {
  readonly step: number;
  readonly thick: boolean;
  readonly colour: string;
  readonly alpha: number;
  readonly vertical: boolean;
  /** Skip positions where this other step also falls (thin lines under thick ones). */
  readonly skipEvery?: number;
}

function rulesOf(pattern: string, c: RuleColours): RuleSet[] {
  switch (pattern) {
    case 'oli':
      return [false, true].flatMap((vertical) => [
        { step: RULE_LI, thick: false, colour: c.light, alpha: OLI_ALPHA.light, vertical, skipEvery: RULE_CELL },
        { step: RULE_CELL, thick: true, colour: c.strong, alpha: OLI_ALPHA.strong, vertical },
      ]);
    case 'lines':
      return [{ step: RULE_LINE, thick: false, colour: c.strong, alpha: 1, vertical: false }];
    case 'grid':
      return [false, true].map((vertical) => ({ step: DOT_STEP, thick: false, colour: c.light, alpha: 1, vertical }));
    default:
      return [];
  }
}

/**
 * The ruled patterns under the current transform (board units × scale). With an axis-aligned
 * transform lines are drawn in device pixels, snapped; a rotated or skewed one draws unsnapped.
 */
export function drawRuled(ctx: Ctx2D, scale: number, background: Background, colours: RuleColours): void {
  const sets = rulesOf(bgPatternOf(background), colours);
  if (sets.length === 0) return;
  const m = ctx.getTransform();
  const straight = Math.abs(m.b) < 1e-9 && Math.abs(m.c) < 1e-9;
  const kx = Math.abs(m.a);
  const ky = Math.abs(m.d);
  ctx.save();
  if (straight) ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const s of sets) {
    const k = s.vertical ? kx : ky;
    const width = straight ? ruleWidth(scale * k, s.thick) : s.thick ? Math.max(2, 1.5 * scale) : Math.max(1, scale);
    ctx.globalAlpha = s.alpha;
    ctx.strokeStyle = s.colour;
    ctx.lineWidth = width;
    ctx.beginPath();
    const extent = s.vertical ? BOARD_W : BOARD_H;
    for (let i = 1; i * s.step < extent - 1e-6; i++) {
      const pos = i * s.step;
      if (s.skipEvery && Math.abs(pos / s.skipEvery - Math.round(pos / s.skipEvery)) < 1e-9) continue;
      if (straight) {
        if (s.vertical) {
          const x = snapLine(m.a * pos * scale + m.e, width);
          ctx.moveTo(x, m.f);
          ctx.lineTo(x, m.d * BOARD_H * scale + m.f);
        } else {
          const y = snapLine(m.d * pos * scale + m.f, width);
          ctx.moveTo(m.e, y);
          ctx.lineTo(m.a * BOARD_W * scale + m.e, y);
        }
      } else if (s.vertical) {
        ctx.moveTo(pos * scale, 0);
        ctx.lineTo(pos * scale, BOARD_H * scale);
      } else {
        ctx.moveTo(0, pos * scale);
        ctx.lineTo(BOARD_W * scale, pos * scale);
      }
    }
    ctx.stroke();
  }
  ctx.restore();
}

/** A ruled background as an image `width` px wide (for renderers that draw it as a texture). */
export function ruledImage(key: string, colours: RuleColours, surface: string | null, width: number): OffscreenCanvas | null {
  if (typeof OffscreenCanvas === 'undefined') return null;
  const bg = /^ruled:([a-z_]+)/.exec(key)?.[1] as Background | undefined;
  if (!bg) return null;
  const w = ruledWidth(width);
  const canvas = new OffscreenCanvas(w, Math.round((w * BOARD_H) / BOARD_W));
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  if (surface) {
    ctx.fillStyle = surface;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
  }
  drawRuled(ctx, w / BOARD_W, bg, colours);
  return canvas;
}

export interface BackgroundOptions {
  /** Draw the dot pattern (not on screen-share boards). */
  readonly grid?: boolean;
  /** A transparent page (screen share, underlay): no surface colour. */
  readonly transparent?: boolean;
}

/**
 * Paints a page's background under the current view transform: the page image, else the surface
 * (white or chalk) and its pattern.
 */
export function paintBackground(dc: DrawContext, page: { bg?: string; background?: Background }, options: BackgroundOptions = {}): void {
  const { ctx, scale } = dc;
  const chalk = isChalk(page.background);
  const surface = chalk ? chalkSurface(page.background) : options.transparent ? null : '#FFFFFF';
  if (surface) {
    ctx.fillStyle = surface;
    ctx.fillRect(0, 0, BOARD_W * scale, BOARD_H * scale);
  }
  if (page.bg) {
    const img = dc.image(page.bg);
    if (img && img !== 'gone') {
      const { width, height } = img as { width: number; height: number };
      const r = backgroundBox(Number(width), Number(height));
      ctx.drawImage(img, r.x * scale, r.y * scale, r.w * scale, r.h * scale);
    } else {
      ctx.save();
      ctx.scale(scale, scale);
      drawImagePlaceholder(dc, BG_WAIT_RECT, img === 'gone' ? dc.goneLabel : dc.waitLabel);
      ctx.restore();
    }
    return;
  }
  const pattern = bgPatternOf(page.background);
  const colours = ruleColours(chalk, dc.chalkPalette);
  if (pattern === 'dots') {
    if (options.grid !== false) drawGrid(ctx, scale, colours.dots);
  } else if (pattern !== 'plain') {
    drawRuled(ctx, scale, page.background ?? 'plain', colours);
  }
}
