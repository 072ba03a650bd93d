/**
 * The engine's transient marks on the live layer: the user's stroke in progress and other
 * people's, the writers' pen tips, others' text being typed with its tag, author name tags,
 * laser trails, look-here rings and presenter pointers. Ink and drafts are
 * drawn through the same object drawing as the static layer (same pen model, same ink), so a
 * stroke does not change shape when its committed object replaces it.
 *
 * Drawing is in board units × scale under the view transform. `paintLiveMarks` says when the
 * layer wants painting again: every frame while a mark fades or pulses by time alone, after a
 * while when only pen tips remain (they go stale and then away without any event) or author tags
 * fade, else never — ink and draft changes come as the engine's own redraw requests.
 */
import type { AuthorTag } from '../engine/authorTagRules';
import type { LiveStroke, InkCursor, Effects } from '../engine/liveInk';
import { draftAsProps, type TextDraftView } from '../engine/textDraftRules';
import type { OwnStroke } from '../engine/strokesAndErasing';
import { BOARD_H, BOARD_W } from '../model/constants';
import type { DrawContext } from '../render/context';
import { drawLaser, drawNameTag, drawPointerDot, drawSpotlight, markScale, type TimedPoint, type VisibleFrame } from '../render/marks';
import { colourOf, drawObject } from '../render/objects';
import { ObjectType } from '../wire';
import type { CoreView } from '../view/fitWidth';

/** Ghosts waiting too long for their commit are drawn this much lighter. */
export const UNSAVED_ALPHA = 0.55;
/** A pen tip: radius (board units × mark scale) and its opacity once stale. */
const TIP_R = 4;
const STALE_TIP_ALPHA = 0.35;
/** Pen tips are looked at again this often while any is shown. */
export const TIP_RECHECK_MS = 1000;
/** Fading author tags are repainted this often. */
export const TAG_FADE_FRAME_MS = 100;
/** Author tags: text size and height in board units × mark scale, and the grey behind the name. */
const AUTHOR_TAG_PX = 13;
const AUTHOR_TAG_H = 22;
const AUTHOR_TAG_COLOUR = '#475569';

/** What the live layer reads of the engine. */
export interface LiveSource {
  readonly ownStroke: OwnStroke | null;
  liveStrokes(): LiveStroke[];
  cursors(): InkCursor[];
  /** Group boards: the members' named pen tips, drawn instead of `cursors()`. */
  liveCursors(): InkCursor[];
  textDrafts(): TextDraftView[];
  authorTags(): AuthorTag[];
  authorTagsFading(): boolean;
  effects(): Effects;
  readonly viewer: { readonly id: string };
  getState(): { readonly viewPageId: string; readonly kind: string };
}

export interface LiveLook {
  readonly dpr: number;
  /** The primary colour: look-here rings and presenter pointers. */
  readonly primary: string;
  readonly reducedMotion: boolean;
  /** Ink is drawn here (not when the GPU board draws it). */
  readonly ink?: boolean;
  /** The tag beside someone's text being typed ("… đang gõ…"), translated. */
  readonly typingLabel?: (name: string) => string;
}

/** When the layer wants painting again: next frame, after some ms, or only when asked. */
export type LiveWake = 'frame' | number | null;

/** The part of the board in view, in board units. */
export function visibleArea(view: CoreView): VisibleFrame {
  return { x: view.x, y: view.y, w: BOARD_W / view.zoom, h: BOARD_H / view.zoom };
}

/** Opacity of another person's stroke in progress. */
export function ghostAlpha(s: Pick<LiveStroke, 'alpha' | 'unsaved'>): number {
  return s.alpha * (s.unsaved ? UNSAVED_ALPHA : 1);
}

/** The wake a set of live marks asks for (see the module note). */
export function liveWake(fx: Pick<Effects, 'trails' | 'marks'>, tips: number, tagsFading = false): LiveWake {
  if (fx.trails.length > 0 || fx.marks.length > 0) return 'frame';
  if (tagsFading) return TAG_FADE_FRAME_MS;
  return tips > 0 ? TIP_RECHECK_MS : null;
}

/** A stroke of the live layer at its opacity. */
export interface InkItem {
  readonly id: string;
  readonly type: LiveStroke['type'];
  readonly props: LiveStroke['props'];
  readonly alpha: number;
}

/** The ink of the live layer in drawing order: others' strokes in progress, then the user's own. */
export function liveInk(src: Pick<LiveSource, 'ownStroke' | 'liveStrokes' | 'getState'>): InkItem[] {
  const pageId = src.getState().viewPageId;
  const out: InkItem[] = [];
  for (const s of src.liveStrokes()) {
    const a = ghostAlpha(s);
    if (a > 0) out.push({ id: s.id, type: s.type, props: s.props, alpha: a });
  }
  const own = src.ownStroke;
  if (own && own.pageId === pageId) out.push({ id: own.id, type: own.type, props: own.props, alpha: 1 });
  return out;
}

/** Ink first (ghosts, then the user's own stroke), then pen tips, laser, look-here and pointers. */
export function paintLiveMarks(dc: DrawContext, src: LiveSource, view: CoreView, look: LiveLook): LiveWake {
  const { ctx, scale } = dc;
  if (look.ink !== false) for (const s of liveInk(src)) drawObject(dc, s, s.alpha);

  const k = markScale(scale, look.dpr);
  const area = visibleArea(view);
  const visible: VisibleFrame = { x: area.x * scale, y: area.y * scale, w: area.w * scale, h: area.h * scale };
  for (const d of src.textDrafts()) {
    drawObject(dc, { type: ObjectType.TEXT, props: draftAsProps(d) });
    if (!d.ended && look.typingLabel) drawNameTag(ctx, d.x * scale, d.y * scale, look.typingLabel(d.name), colourOf(dc, d.color), k, visible);
  }
  for (const t of src.authorTags()) paintAuthorTag(dc, t, k);
  const tips = src.getState().kind === 'group' ? src.liveCursors() : src.cursors();
  for (const c of tips) paintPenTip(dc, c, k, visible);

  const fx = src.effects();
  for (const t of fx.trails) drawLaser(ctx, timed(t.points), fx.now, scale, t.uid === src.viewer.id ? null : t.name, area, k);
  for (const m of fx.marks) drawSpotlight(ctx, m.x * scale, m.y * scale, fx.now - m.at, k, look.primary, look.reducedMotion);
  for (const p of fx.pointers) drawPointerDot(ctx, p.x * scale, p.y * scale, k, look.primary, p.label, visible);
  return liveWake(fx, tips.length, src.authorTagsFading());
}

/** An author's name in a small grey pill whose top-left corner is the tag's place. */
function paintAuthorTag(dc: DrawContext, t: AuthorTag, k: number): void {
  const { ctx, scale } = dc;
  const px = AUTHOR_TAG_PX * k;
  const h = AUTHOR_TAG_H * k;
  ctx.save();
  ctx.font = `600 ${px}px system-ui, sans-serif`;
  const w = ctx.measureText(t.name).width + 10 * k;
  const x = t.x * scale;
  const y = t.y * scale;
  ctx.globalAlpha = 0.85 * t.alpha;
  ctx.fillStyle = AUTHOR_TAG_COLOUR;
  ctx.fillRect(x, y, w, h);
  ctx.globalAlpha = t.alpha;
  ctx.fillStyle = '#FFFFFF';
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.fillText(t.name, x + 5 * k, y + h / 2);
  ctx.restore();
}

/** A writer's pen tip: a dot in their ink with a white rim, faded once stale, and their name. */
function paintPenTip(dc: DrawContext, c: InkCursor, k: number, visible: VisibleFrame): void {
  const { ctx, scale } = dc;
  const colour = colourOf(dc, c.color);
  const alpha = c.stale ? STALE_TIP_ALPHA : 1;
  const x = c.x * scale;
  const y = c.y * scale;
  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.fillStyle = colour;
  ctx.strokeStyle = '#FFFFFF';
  ctx.lineWidth = 1.5 * k;
  ctx.beginPath();
  ctx.arc(x, y, TIP_R * k, 0, 2 * Math.PI);
  ctx.fill();
  ctx.stroke();
  ctx.restore();
  if (c.name) drawNameTag(ctx, x, y, c.name, colour, k, visible, alpha);
}

function timed(points: readonly number[]): TimedPoint[] {
  const out: TimedPoint[] = [];
  for (let i = 0; i + 2 < points.length; i += 3) out.push({ x: points[i]!, y: points[i + 1]!, t: points[i + 2]! });
  return out;
}
