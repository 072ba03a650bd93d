/**
 * Drawing one board object (or a live stroke) on a 2-D canvas. Coordinates are board units under
 * a transform of `scale` (canvas px per unit) on top of the view's; widths given in pixels are
 * divided by the scale. Pen ink comes from cached outlines (ink.ts).
 */
import { DASH_OFF, DASH_ON, DEFAULT_STROKE_PX, HIGHLIGHT_ALPHA, HIGHLIGHT_PX } from '../model/constants';
import { textLines, lineBaselines } from '../model/textLayout';
import { textFont } from '../model/textMetrics';
import { textStyleOf } from '../model/runs';
import type { BObject, BProps, Rect } from '../model/types';
import { cdegToRad } from '../model/wireUnits';
import { ObjectType } from '../wire';
import type { Ctx2D, DrawContext } from './context';
import { inkPaths } from './ink';
import { inkColor, parseRgb } from './palette';

/** Tracing models on writing-practice pages are drawn this faint. */
export const TRACE_ALPHA = 0.3;
/** Arrow heads: sides at least this many px (or 3 × the line width), ±30° from the line. */
const ARROW_MIN_PX = 10;
const ARROW_ANGLE = Math.PI / 6;
const PLACEHOLDER_FILL = 'rgba(128,128,128,0.08)';
const PLACEHOLDER_STROKE = 'rgb(128,128,128)';

/** Anything drawable as an object: a board object, or a live stroke with its type and props. */
export interface Drawable {
  readonly type: ObjectType;
  readonly props: BProps;
}

/** The colour of an ink name on this page (chalk inks on a chalkboard). */
export function colourOf(dc: DrawContext, name: string | undefined): string {
  return inkColor(dc.chalk ? dc.chalkPalette : dc.palette, name);
}

/** Points of an object as drawn: a single point becomes a tiny segment so that it shows. */
function drawnPoints(points: readonly number[]): readonly number[] {
  if (points.length === 2) return [points[0]!, points[1]!, points[0]! + 0.01, points[1]!];
  return points;
}

function polyline(ctx: Ctx2D, pts: readonly number[], close = false): void {
  ctx.beginPath();
  ctx.moveTo(pts[0]!, pts[1]!);
  for (let i = 2; i + 1 < pts.length; i += 2) ctx.lineTo(pts[i]!, pts[i + 1]!);
  if (close) ctx.closePath();
}

/** The shape's box: its `box`, or while being dragged the box of its first two points. */
function boxOf(p: BProps): Rect | null {
  if (p.box) return p.box;
  if (p.points.length < 4) return null;
  const [x0, y0, x1, y1] = p.points as [number, number, number, number];
  return { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
}

/** Turns the context about a point by centidegrees. */
function rotateAbout(ctx: Ctx2D, cx: number, cy: number, cdeg: number | undefined): void {
  if (!cdeg) return;
  ctx.translate(cx, cy);
  ctx.rotate(cdegToRad(cdeg));
  ctx.translate(-cx, -cy);
}

function fillPen(dc: DrawContext, p: BProps, colour: string): void {
  const { ctx } = dc;
  const paths = inkPaths(p, dc.scale);
  ctx.fillStyle = colour;
  ctx.fill(paths.body);
  if (!paths.tail || !paths.chord || !paths.stops) return;
  const rgb = parseRgb(colour);
  if (!rgb) {
    ctx.fill(paths.tail);
    return;
  }
  const [x0, y0, x1, y1] = paths.chord;
  const g = ctx.createLinearGradient(x0, y0, x1, y1);
  const s = paths.stops;
  for (let i = 0; i + 1 < s.length; i += 2) g.addColorStop(Math.min(1, Math.max(0, s[i]!)), `rgba(${rgb[0]},${rgb[1]},${rgb[2]},${s[i + 1]!})`);
  ctx.fillStyle = g;
  ctx.fill(paths.tail);
}

function drawArrowHead(ctx: Ctx2D, x0: number, y0: number, x1: number, y1: number, width: number, scale: number): void {
  const len = Math.max(ARROW_MIN_PX / scale, 3 * width);
  const a = Math.atan2(y1 - y0, x1 - x0);
  ctx.setLineDash([]);
  ctx.beginPath();
  ctx.moveTo(x1, y1);
  ctx.lineTo(x1 - len * Math.cos(a - ARROW_ANGLE), y1 - len * Math.sin(a - ARROW_ANGLE));
  ctx.lineTo(x1 - len * Math.cos(a + ARROW_ANGLE), y1 - len * Math.sin(a + ARROW_ANGLE));
  ctx.closePath();
  ctx.fill();
}

function roundRect(ctx: Ctx2D, r: Rect, radius: number): void {
  const k = Math.min(radius, r.w / 2, r.h / 2);
  ctx.beginPath();
  ctx.moveTo(r.x + k, r.y);
  ctx.arcTo(r.x + r.w, r.y, r.x + r.w, r.y + r.h, k);
  ctx.arcTo(r.x + r.w, r.y + r.h, r.x, r.y + r.h, k);
  ctx.arcTo(r.x, r.y + r.h, r.x, r.y, k);
  ctx.arcTo(r.x, r.y, r.x + r.w, r.y, k);
  ctx.closePath();
}

/** The waiting (or gone) placeholder of an image, in board units. */
export function drawImagePlaceholder(dc: DrawContext, r: Rect, label: string): void {
  const { ctx, scale } = dc;
  ctx.save();
  ctx.globalAlpha *= 0.6;
  roundRect(ctx, r, 8);
  ctx.fillStyle = PLACEHOLDER_FILL;
  ctx.fill();
  ctx.setLineDash([8, 6]);
  ctx.lineWidth = Math.max(1, 1.5 * scale) / scale;
  ctx.strokeStyle = PLACEHOLDER_STROKE;
  ctx.stroke();
  ctx.setLineDash([]);
  if (label) {
    ctx.fillStyle = PLACEHOLDER_STROKE;
    ctx.font = `500 16px ${dc.font}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(label, r.x + r.w / 2, r.y + r.h / 2);
  }
  ctx.restore();
}

function drawText(dc: DrawContext, p: BProps): void {
  const { ctx } = dc;
  const ax = p.points[0] ?? 0;
  const ay = p.points[1] ?? 0;
  rotateAbout(ctx, ax, ay, p.rotation);
  const layout = textLines(p);
  const baselines = lineBaselines(layout);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  const base = textStyleOf(p);
  layout.lines.forEach((line, i) => {
    let x = ax;
    const y = ay + baselines[i]!;
    for (const seg of line.segs) {
      const style = seg.style ?? base;
      ctx.font = textFont(style, style.fontSize, dc.font);
      ctx.fillStyle = colourOf(dc, style.color);
      ctx.fillText(seg.text, x, y);
      x += seg.box ? seg.box.width : ctx.measureText(seg.text).width;
    }
  });
}

function drawImage(dc: DrawContext, p: BProps): void {
  const box = p.box;
  if (!box) return;
  const { ctx } = dc;
  rotateAbout(ctx, box.x + box.w / 2, box.y + box.h / 2, p.rotation);
  const img = p.assetId ? dc.image(p.assetId) : null;
  if (img && img !== 'gone') ctx.drawImage(img, box.x, box.y, box.w, box.h);
  else drawImagePlaceholder(dc, box, img === 'gone' ? dc.goneLabel : dc.waitLabel);
}

/** Draws one object or live stroke under the current transform (board units × scale). */
export function drawObject(dc: DrawContext, o: Drawable, alpha = 1): void {
  const { ctx, scale } = dc;
  const p = o.props;
  if (p.points.length < 2 && !p.box) return;
  ctx.save();
  ctx.scale(scale, scale);
  ctx.globalAlpha = alpha * (p.trace ? TRACE_ALPHA : 1);
  const colour = colourOf(dc, p.color);
  const width = p.size ?? DEFAULT_STROKE_PX;
  ctx.strokeStyle = colour;
  ctx.fillStyle = colour;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.lineWidth = width;
  const dash = p.dashed ? [DASH_ON * width, DASH_OFF * width] : null;
  switch (o.type) {
    case ObjectType.STROKE: {
      if (dc.thumb) {
        ctx.lineWidth = Math.max(0.75 / scale, width);
        polyline(ctx, drawnPoints(p.points));
        ctx.stroke();
      } else if (p.points.length >= 2) fillPen(dc, p, colour);
      break;
    }
    case ObjectType.HIGHLIGHT: {
      ctx.globalAlpha *= HIGHLIGHT_ALPHA;
      if (!dc.chalk) ctx.globalCompositeOperation = 'multiply';
      ctx.lineWidth = HIGHLIGHT_PX;
      ctx.lineCap = 'butt';
      polyline(ctx, drawnPoints(p.points));
      ctx.stroke();
      break;
    }
    case ObjectType.LINE:
    case ObjectType.ARROW: {
      if (p.points.length < 4) break;
      const [x0, y0, x1, y1] = p.points as [number, number, number, number];
      if (dash) ctx.setLineDash(dash);
      ctx.beginPath();
      ctx.moveTo(x0, y0);
      ctx.lineTo(x1, y1);
      ctx.stroke();
      if (o.type === ObjectType.ARROW) drawArrowHead(ctx, x0, y0, x1, y1, width, scale);
      break;
    }
    case ObjectType.RECT:
    case ObjectType.ELLIPSE: {
      const box = boxOf(p);
      if (!box) break;
      rotateAbout(ctx, box.x + box.w / 2, box.y + box.h / 2, p.rotation);
      if (dash) ctx.setLineDash(dash);
      ctx.beginPath();
      if (o.type === ObjectType.RECT) {
        ctx.lineJoin = 'miter';
        ctx.rect(box.x, box.y, box.w, box.h);
      } else {
        ctx.ellipse(box.x + box.w / 2, box.y + box.h / 2, box.w / 2, box.h / 2, 0, 0, 2 * Math.PI);
      }
      ctx.stroke();
      break;
    }
    case ObjectType.POLYGON: {
      const closed = p.points.length >= 6;
      if (closed) ctx.lineJoin = 'miter';
      if (dash) ctx.setLineDash(dash);
      polyline(ctx, drawnPoints(p.points), closed);
      ctx.stroke();
      break;
    }
    case ObjectType.TEXT:
      drawText(dc, p);
      break;
    case ObjectType.IMAGE:
      drawImage(dc, p);
      break;
    default:
      break;
  }
  ctx.restore();
}
