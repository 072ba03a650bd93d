/**
 * Board objects and live strokes as the GPU worker gets them: colours resolved from the page's
 * palette, points as fresh 32-bit float arrays (they are transferred), ink bytes copied (the
 * document keeps its own), rotation in radians.
 */
import { isChalk, type Background } from '../model/backgrounds';
import type { BObject, BProps, BRun } from '../model/types';
import { cdegToRad } from '../model/wireUnits';
import { strokeInk } from '../pen';
import { BRUSH_INK } from '../render/ink';
import { inkColor, type Palette } from '../render/palette';
import { ObjectType } from '../wire';
import { kindOf, meshSize, objectAlpha, rectTuple, rgba8, type GpuLive, type GpuObject } from './protocol';

/** The colours an object is resolved with. */
export interface GpuLook {
  readonly palette: Palette;
  readonly chalkPalette: Palette;
  readonly chalk: boolean;
}

export function lookOf(background: Background | undefined, palette: Palette, chalkPalette: Palette): GpuLook {
  return { palette, chalkPalette, chalk: isChalk(background) };
}

function cssOf(look: GpuLook, name: string | undefined): string {
  return inkColor(look.chalk ? look.chalkPalette : look.palette, name);
}

/** Ink bytes of a bold-thin pen stroke (a copy), none for every other object. */
function inkOf(type: ObjectType, p: BProps): Uint8Array | undefined {
  if (type !== ObjectType.STROKE || p.brush !== BRUSH_INK) return undefined;
  const ink = strokeInk(p);
  return ink && ink.length > 0 ? ink.slice() : undefined;
}

export function gpuObject(o: BObject, h: number, look: GpuLook): GpuObject {
  const p = o.props;
  const css = cssOf(look, p.color);
  const out: Record<string, unknown> = {
    h,
    type: o.type,
    color: rgba8(css, objectAlpha(p.trace)),
    css,
    size: meshSize(p.size),
    pts: Float32Array.from(p.points),
    box: p.box ? rectTuple(p.box) : null,
    rot: p.rotation ? cdegToRad(p.rotation) : 0,
  };
  if (p.trace) out.trace = true;
  if (p.dashed) out.dash = true;
  if (o.type === ObjectType.HIGHLIGHT && look.chalk) out.over = true;
  const ink = inkOf(o.type, p);
  if (ink) out.ink = ink;
  if (o.type === ObjectType.TEXT) {
    out.text = p.text ?? '';
    if (p.fontSize !== undefined) out.fontSize = p.fontSize;
    if (p.bold) out.bold = true;
    if (p.italic) out.italic = true;
    if (p.runs) out.runs = p.runs.map((r): BRun => ({ ...r, color: cssOf(look, r.color) }));
  }
  if (p.assetId) out.assetId = p.assetId;
  return out as unknown as GpuObject;
}

/** A stroke in progress at an opacity; none for what has no mesh. */
export function gpuLive(s: { type: ObjectType; props: BProps }, h: number, alpha: number, look: GpuLook): GpuLive | null {
  const p = s.props;
  const over = s.type === ObjectType.HIGHLIGHT && look.chalk;
  const ink = inkOf(s.type, p);
  if (kindOf({ type: s.type, over, ...(ink ? { ink } : {}) }) === null || p.points.length < 2) return null;
  const css = cssOf(look, p.color);
  return {
    h,
    type: s.type,
    color: rgba8(css, objectAlpha(p.trace)),
    size: meshSize(p.size),
    pts: Float32Array.from(p.points),
    box: p.box ? rectTuple(p.box) : null,
    rot: p.rotation ? cdegToRad(p.rotation) : 0,
    alpha,
    ...(over ? { over } : {}),
    ...(p.dashed ? { dash: true } : {}),
    ...(ink ? { ink } : {}),
  };
}
