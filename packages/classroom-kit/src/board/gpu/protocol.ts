/**
 * The GPU board renderer's messages between the board (main thread) and its render worker, the
 * objects they carry, and the pure rules both sides share: mesh kinds, the ten-float geometry of
 * an object, colours as RGBA8, and how changes merge into a frame that is still waiting to go.
 *
 * One frame message per animation frame at most, changes only. Point arrays, ink copies, z orders
 * and bitmaps are transferred, never copied: the main side keeps no use of them once sent.
 */
import { DEFAULT_STROKE_PX } from '../model/constants';
import type { BRun, Rect } from '../model/types';
import { ObjectType } from '../wire';
import { parseAlpha, parseRgb } from '../render/palette';
import { TRACE_ALPHA } from '../render/objects';
import { GEOM, KIND, type Kind } from './rendererTypes';

export { KIND, RENDER_ABI, type Kind } from './rendererTypes';

/** A frame still unacknowledged this long is followed by the next one anyway. */
export const INFLIGHT_MAX_MS = 3000;
/** The first frame after `ready` must be drawn within this, else the GPU path gives up. */
export const FIRST_DRAW_MS = 4000;
/** `stats()` answers none when the worker has not replied within this. */
export const STATS_WAIT_MS = 1000;
/** The worker asks the renderer whether it is healthy this often. */
export const HEALTH_CHECK_MS = 1000;
/** Fonts that have not loaded by then are replaced by the system font. */
export const FONT_WAIT_MS = 1000;
/** Textures re-rasterised per frame; the rest follow in later tasks this far apart. */
export const RERASTER_BUDGET = 12;
export const RERASTER_LATER_MS = 16;
/** Textures are looked at for staleness once the view has stood still this long … */
export const VIEW_STILL_MS = 150;
/** … and are stale when their density differs from the current one by this factor or more. */
export const STALE_FACTOR = 1.5;
/** Quiet time after the last page change before the module may compact its storage. */
export const COMPACT_IDLE_MS = 300;
/** Longest side of any texture or bitmap sent to the worker. */
export const TEXTURE_MAX_PX = 4096;
/** Render times kept for the statistics. */
export const TIMINGS_KEPT = 600;
/** At most this many GPU boards at once (one worker each). */
export const GPU_BOARDS_MAX = 3;
/** The background is the renderer's handle 0; objects count from 1. */
export const BG_HANDLE = 0;

/** The reasons the GPU path gives up, as the worker and the client report them. */
export const GPU_TEXT = Object.freeze({
  failed: '[bảng] bộ vẽ GPU hỏng, dùng Canvas 2D:',
  cannotOpen: '[bảng] không mở được bộ vẽ GPU:',
  firstDrawLate: 'khung đầu chưa vẽ xong sau',
  contextLost: 'mất context WebGL',
  unhealthy: 'GPU hỏng (mất thiết bị / lỗi)',
  render: 'render:',
  init: 'khởi tạo:',
  worker: 'worker:',
  abi: 'board-render ABI',
});

/** A laid-out formula of a text box (thousandths of a unit), painted by the worker as given. */
export interface GpuMath {
  readonly latex: string;
  readonly fontSize: number;
  readonly bold: boolean;
  readonly width: number;
  readonly ascent: number;
  readonly descent: number;
  readonly items: unknown;
}

/** One board object as the worker gets it. */
export interface GpuObject {
  /** Handle given on the main side per object id. */
  readonly h: number;
  readonly type: ObjectType;
  /** RGBA8, red in the low byte (its alpha carries the tracing-model faintness). */
  readonly color: number;
  /** The same colour as CSS (texts). */
  readonly css: string;
  readonly size: number;
  readonly pts: Float32Array;
  /** [x, y, w, h] in board units, when the object has a box. */
  readonly box: readonly [number, number, number, number] | null;
  /** Radians. */
  readonly rot: number;
  readonly text?: string;
  readonly fontSize?: number;
  readonly bold?: boolean;
  readonly italic?: boolean;
  /** Runs of multi-style text, colours already CSS. */
  readonly runs?: readonly BRun[];
  readonly trace?: boolean;
  /** A highlighter on a chalk page: normal blending. */
  readonly over?: boolean;
  readonly dash?: boolean;
  /** Pen ink bytes, a copy. */
  readonly ink?: Uint8Array;
  readonly assetId?: string;
  readonly math?: readonly GpuMath[];
  /** Frame colour of a formula drawn as text because the formula module failed. */
  readonly mathFallback?: string;
}

/** One item of the live layer: another user's stroke in progress or the user's own. */
export interface GpuLive {
  /** Handle of "live:" + stroke id, stable across frames. */
  readonly h: number;
  readonly type: ObjectType;
  readonly color: number;
  readonly size: number;
  readonly pts: Float32Array;
  readonly box: readonly [number, number, number, number] | null;
  readonly rot: number;
  readonly alpha: number;
  readonly over?: boolean;
  readonly dash?: boolean;
  readonly ink?: Uint8Array;
}

export interface GpuView {
  readonly x: number;
  readonly y: number;
  readonly zoom: number;
}

export interface PageChanges {
  /** Clear everything first. */
  readonly reset: boolean;
  readonly ups: GpuObject[];
  readonly dels: number[];
  /** Handles bottom to top. */
  readonly order: Uint32Array;
  /** Background image key, none for the dot grid or a plain page; absent = unchanged. */
  readonly bg?: string | null;
}

/** A drag of objects: matrix a b c d e f in board units and the dragged handles in z order. */
export interface GpuDrag {
  readonly matrix: readonly [number, number, number, number, number, number];
  readonly handles: Uint32Array;
}

export interface FrameMsg {
  readonly t: 'frame';
  readonly seq: number;
  readonly resize?: { readonly w: number; readonly h: number; readonly scale: number };
  readonly colors?: { readonly bg: number; readonly grid: number; readonly text: string };
  readonly label?: { readonly wait: string; readonly gone: string };
  readonly page?: PageChanges;
  readonly skip?: Uint32Array;
  readonly view?: GpuView;
  readonly live?: GpuLive[];
  /** A drag in progress, or null when none. */
  readonly xf?: GpuDrag | null;
  readonly images?: { readonly assetId: string; readonly bitmap: ImageBitmap | null }[];
}

export interface InitMsg {
  readonly t: 'init';
  readonly canvas: OffscreenCanvas;
  readonly preferWebGpu: boolean;
  readonly msaa: boolean;
  /** Addresses of the fonts to register (none when the page has none of its own). */
  readonly fonts: { readonly board?: string; readonly italic?: string; readonly formula?: string };
  readonly family: string;
}

export type ToWorker = InitMsg | FrameMsg | { readonly t: 'stats' } | { readonly t: 'lose' };

export interface GpuStats {
  readonly backend: string;
  readonly frames: number;
  readonly p50: number;
  readonly p99: number;
  readonly max: number;
  readonly draws: number;
  readonly objects: number;
  readonly moduleMiB: number;
  readonly heapMiB: number;
  readonly peakMiB: number;
}

export type FromWorker =
  | { readonly t: 'ready'; readonly backend: string }
  | { readonly t: 'error'; readonly message: string }
  | { readonly t: 'need'; readonly assetId: string }
  | { readonly t: 'drop'; readonly assetIds: string[] }
  | ({ readonly t: 'stats' } & GpuStats)
  | { readonly t: 'drawn'; readonly seq: number };

// ---- shared rules ---------------------------------------------------------------------------------

/**
 * A CSS colour as RGBA8 with red in the low byte, its own opacity times `alpha`; an unreadable
 * colour is opaque black.
 */
export function rgba8(css: string, alpha = 1): number {
  const rgb = parseRgb(css) ?? [0, 0, 0];
  const a = Math.round(Math.min(1, Math.max(0, alpha * parseAlpha(css))) * 255);
  return (rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) | (a << 24)) >>> 0;
}

/** The opacity byte of an RGBA8 colour, 0..1. */
export function alphaOf(color: number): number {
  return (color >>> 24) / 255;
}

/**
 * The mesh kind of an object, none for text and images. A pen stroke with ink bytes is the
 * bold-thin pen; a highlighter on a chalk page blends normally.
 */
export function kindOf(o: { readonly type: ObjectType; readonly over?: boolean; readonly ink?: Uint8Array }): Kind | null {
  switch (o.type) {
    case ObjectType.STROKE:
      return o.ink && o.ink.length > 0 ? KIND.ink : KIND.pen;
    case ObjectType.HIGHLIGHT:
      return o.over ? KIND.highlightOver : KIND.highlight;
    case ObjectType.LINE:
      return KIND.line;
    case ObjectType.ARROW:
      return KIND.arrow;
    case ObjectType.RECT:
      return KIND.rect;
    case ObjectType.ELLIPSE:
      return KIND.ellipse;
    case ObjectType.POLYGON:
      return KIND.polygon;
    default:
      return null;
  }
}

/**
 * The opacity in an object's colour: a tracing model is faint. The highlighter's own opacity is
 * the module's (it blends a stroke's coverage once, so a stroke does not darken where it crosses).
 */
export function objectAlpha(trace: boolean | undefined): number {
  return trace ? TRACE_ALPHA : 1;
}

/** The line width in board units (the highlighter's own width is the module's). */
export function meshSize(size: number | undefined): number {
  return size ?? DEFAULT_STROKE_PX;
}

/** The box of a rect or ellipse: its `box`, or while dragged the box of its first two points. */
export function boxOfPoints(box: readonly [number, number, number, number] | null, pts: ArrayLike<number>): [number, number, number, number] | null {
  if (box) return [box[0], box[1], box[2], box[3]];
  if (pts.length < 4) return null;
  const x0 = pts[0]!;
  const y0 = pts[1]!;
  const x1 = pts[2]!;
  const y1 = pts[3]!;
  return [Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0)];
}

export function rectTuple(r: Rect): [number, number, number, number] {
  return [r.x, r.y, r.w, r.h];
}

/**
 * The geometry array of a mesh object: size, box x, y, w, h, rotation, box centre x, y, scale
 * (canvas px per unit at zoom 1: pixel minimums such as the arrow head), dashed.
 */
export function geometry(o: Pick<GpuObject, 'size' | 'box' | 'rot' | 'pts' | 'dash'>, scale: number, out = new Float32Array(GEOM.length)): Float32Array {
  const b = boxOfPoints(o.box, o.pts) ?? [0, 0, 0, 0];
  out[GEOM.size] = o.size;
  out[GEOM.boxX] = b[0];
  out[GEOM.boxY] = b[1];
  out[GEOM.boxW] = b[2];
  out[GEOM.boxH] = b[3];
  out[GEOM.rot] = o.rot;
  out[GEOM.cx] = b[0] + b[2] / 2;
  out[GEOM.cy] = b[1] + b[3] / 2;
  out[GEOM.scale] = scale;
  out[GEOM.dashed] = o.dash ? 1 : 0;
  return out;
}

// ---- merging a pending frame ----------------------------------------------------------------------

function mergePage(a: PageChanges | undefined, b: PageChanges): PageChanges {
  if (!a || b.reset) return b;
  const gone = new Set(b.dels);
  const fresh = new Set(b.ups.map((o) => o.h));
  // Removals cancel pending additions of the same handle; newer versions replace older ones.
  const ups = a.ups.filter((o) => !gone.has(o.h) && !fresh.has(o.h)).concat(b.ups);
  // After a reset nothing older is left to remove.
  const dels = a.reset ? [] : [...new Set([...a.dels, ...b.dels])];
  return {
    reset: a.reset,
    ups,
    dels,
    order: b.order,
    ...(b.bg !== undefined ? { bg: b.bg } : a.bg !== undefined ? { bg: a.bg } : {}),
  };
}

/**
 * A frame waiting to go with later changes merged in: the newest of every setting, page changes
 * combined (a reset replaces everything), images added.
 */
export function mergeFrames(a: FrameMsg | null, b: FrameMsg): FrameMsg {
  if (!a) return b;
  const images = a.images || b.images ? [...(a.images ?? []).filter((i) => !b.images?.some((j) => j.assetId === i.assetId)), ...(b.images ?? [])] : undefined;
  const page = b.page ? mergePage(a.page, b.page) : a.page;
  const merged: Record<string, unknown> = { ...a, ...b, t: 'frame', seq: b.seq };
  if (page) merged.page = page;
  if (images) merged.images = images;
  return merged as unknown as FrameMsg;
}

/** What a frame hands over to the worker rather than copies. */
export function transferables(f: FrameMsg): Transferable[] {
  const out = new Set<Transferable>();
  const add = (a: ArrayBufferView | undefined) => {
    if (a && a.buffer instanceof ArrayBuffer && a.buffer.byteLength > 0) out.add(a.buffer);
  };
  for (const o of f.page?.ups ?? []) {
    add(o.pts);
    add(o.ink);
  }
  add(f.page?.order);
  add(f.skip);
  for (const l of f.live ?? []) {
    add(l.pts);
    add(l.ink);
  }
  if (f.xf) add(f.xf.handles);
  for (const i of f.images ?? []) if (i.bitmap) out.add(i.bitmap);
  return [...out];
}
