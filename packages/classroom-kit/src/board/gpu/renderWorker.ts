/**
 * The render worker's work: it owns the GPU canvas and the renderer module, applies the board's
 * frames and draws. Every frame queued is applied in one microtask and drawn at once, without
 * waiting for an animation frame, so a busy interface thread never delays the board. Text and
 * images become textures rasterised here with the 2-D renderer's own layout; meshes are the
 * module's. Anything that fails is reported once as `error` and the worker does nothing more.
 *
 * Workload: pages of thousands of strokes with a few dozen texts and images; one frame per
 * animation frame while someone writes, a view change per frame while the view moves.
 */
import type { Timers } from '../../logic/timers';
import { BOARD_H, BOARD_W } from '../model/constants';
import { textLines } from '../model/textLayout';
import { textFont, TEXT_LINE } from '../model/textMetrics';
import type { BProps, Rect } from '../model/types';
import { backgroundBox, BG_WAIT_RECT } from '../render/background';
import { BOARD_FONT } from '../render/context';
import { drawImagePlaceholder, drawObject } from '../render/objects';
import { pageContext } from '../render/page';
import { ObjectType } from '../wire';
import {
  BG_HANDLE,
  COMPACT_IDLE_MS,
  FONT_WAIT_MS,
  geometry,
  GPU_TEXT,
  HEALTH_CHECK_MS,
  kindOf,
  RENDER_ABI,
  RERASTER_BUDGET,
  RERASTER_LATER_MS,
  STALE_FACTOR,
  TEXTURE_MAX_PX,
  TIMINGS_KEPT,
  VIEW_STILL_MS,
  type FrameMsg,
  type FromWorker,
  type GpuObject,
  type InitMsg,
  type ToWorker,
} from './protocol';
import { BAND_BYTES } from './renderer';
import type { Renderer, RendererModule } from './rendererTypes';
import { KIND } from './rendererTypes';

const MIB = 1024 * 1024;
const PLACEHOLDER_TEXT = 'rgb(128,128,128)';

export interface WorkerDeps {
  /** Loads the renderer module. */
  readonly load: () => Promise<RendererModule>;
  readonly post: (m: FromWorker) => void;
  readonly timers: Timers;
  /** Registers a font of the worker; resolves when it loaded. */
  readonly addFont?: (family: string, url: string, descriptors: FontFaceDescriptors) => Promise<unknown>;
  /** A monotonic clock for render times (ms). */
  readonly clock?: () => number;
}

/** A texture object: what it was rasterised from and at which density (canvas px per unit). */
interface Texture {
  readonly obj: GpuObject | null;
  density: number;
  stale: boolean;
  /** Board-unit box the texture covers. */
  box: Rect;
}

/** The current frame's pixel density: canvas px per board unit. */
function densityOf(scale: number, zoom: number): number {
  return Math.max(1e-3, scale * zoom);
}

function canvas2d(w: number, h: number): { canvas: OffscreenCanvas; ctx: OffscreenCanvasRenderingContext2D } | null {
  const canvas = new OffscreenCanvas(Math.max(1, w), Math.max(1, h));
  const ctx = canvas.getContext('2d');
  return ctx ? { canvas, ctx } : null;
}

/** Texture pixels for a box at a density, the longer side shrunk to `TEXTURE_MAX_PX`. */
function pixelSize(box: Rect, density: number, cap?: { w: number; h: number }): { w: number; h: number } {
  let w = Math.max(1, Math.ceil(box.w * density));
  let h = Math.max(1, Math.ceil(box.h * density));
  if (cap) {
    w = Math.min(w, Math.max(1, cap.w));
    h = Math.min(h, Math.max(1, cap.h));
  }
  const k = Math.min(1, TEXTURE_MAX_PX / Math.max(w, h));
  return { w: Math.max(1, Math.floor(w * k)), h: Math.max(1, Math.floor(h * k)) };
}

/** The text of a text object as board props again (colours are CSS already). */
function textProps(o: GpuObject): BProps {
  return {
    points: [o.pts[0] ?? 0, o.pts[1] ?? 0],
    text: o.text ?? '',
    color: o.css,
    ...(o.fontSize !== undefined ? { fontSize: o.fontSize } : {}),
    ...(o.bold ? { bold: true } : {}),
    ...(o.italic ? { italic: true } : {}),
    ...(o.runs ? { runs: o.runs.map((r) => ({ ...r })) } : {}),
    ...(o.trace ? { trace: true } : {}),
  };
}

export class RenderWorker {
  private module: RendererModule | null = null;
  private r: Renderer | null = null;
  private dead = false;
  private family = BOARD_FONT;
  private queue: FrameMsg[] = [];
  private draining = false;
  private seq = 0;
  private scale = 1;
  private view = { x: 0, y: 0, zoom: 1 };
  private colours = { bg: 0xffffffff, grid: 0, text: PLACEHOLDER_TEXT };
  private labels = { wait: '', gone: '' };
  /** Mesh objects by handle; only arrows keep their object (their head is sized in pixels). */
  private readonly meshes = new Map<number, GpuObject | null>();
  private readonly textures = new Map<number, Texture>();
  /** Images by asset id (null: the file is gone); those asked for once; who uses which. */
  private readonly bitmaps = new Map<string, ImageBitmap | null>();
  private readonly asked = new Set<string>();
  private bgKey: string | null = null;
  private order: Uint32Array = new Uint32Array(0);
  private readonly times: number[] = [];
  private frames = 0;
  private viewMovedAt = -Infinity;
  private stillTimer: unknown = null;
  private rerasterTimer: unknown = null;
  private compactTimer: unknown = null;
  private healthTimer: unknown = null;
  private canvas: OffscreenCanvas | null = null;

  constructor(private readonly deps: WorkerDeps) {}

  private now(): number {
    return this.deps.clock?.() ?? this.deps.timers.now();
  }

  receive(m: ToWorker): void {
    if (this.dead) return;
    switch (m.t) {
      case 'init':
        void this.init(m);
        break;
      case 'frame':
        this.queue.push(m);
        this.schedule();
        break;
      case 'stats':
        this.postStats();
        break;
      case 'lose':
        this.lose();
        break;
    }
  }

  // ---- start ----------------------------------------------------------------------------------

  private async init(m: InitMsg): Promise<void> {
    try {
      if (m.family) this.family = m.family;
      await this.loadFonts(m);
      const mod = await this.deps.load();
      const abi = mod.abi();
      if (abi !== RENDER_ABI) throw new Error(`${GPU_TEXT.abi} ${abi} ≠ ${RENDER_ABI}`);
      this.module = mod;
      this.canvas = m.canvas;
      m.canvas.addEventListener('webglcontextlost', (e) => {
        e.preventDefault();
        this.fail(GPU_TEXT.contextLost);
      });
      this.r = await mod.create(m.canvas, m.preferWebGpu, m.msaa);
    } catch (e) {
      this.fail(`${GPU_TEXT.init} ${e instanceof Error ? e.message : String(e)}`);
      return;
    }
    if (this.dead) return;
    this.deps.post({ t: 'ready', backend: this.r.backend() });
    this.armHealth();
    this.schedule();
  }

  /** The board font (weights 200 to 1000), its italic subset and the formula font; at most a second. */
  private async loadFonts(m: InitMsg): Promise<void> {
    const add = this.deps.addFont;
    if (!add) return;
    const family = (m.family || BOARD_FONT).split(',')[0]!.replace(/"/g, '').trim();
    const loads: Promise<unknown>[] = [];
    if (m.fonts.board) loads.push(add(family, m.fonts.board, { weight: '200 1000' }));
    if (m.fonts.italic) loads.push(add(family, m.fonts.italic, { weight: '200 1000', style: 'italic' }));
    if (m.fonts.formula) loads.push(add('Norvanta Math', m.fonts.formula, {}));
    if (loads.length === 0) return;
    // A font that does not come in time is replaced by the system font; positions stay right.
    await Promise.race([Promise.allSettled(loads), new Promise((r) => this.deps.timers.setTimeout(() => r(null), FONT_WAIT_MS))]);
  }

  private armHealth(): void {
    this.healthTimer = this.deps.timers.setTimeout(() => {
      this.healthTimer = null;
      if (this.dead || !this.r) return;
      let ok = false;
      try {
        ok = this.r.healthy();
      } catch {
        ok = false;
      }
      if (!ok) this.fail(GPU_TEXT.unhealthy);
      else this.armHealth();
    }, HEALTH_CHECK_MS);
  }

  private lose(): void {
    const gl = this.canvas?.getContext('webgl2') as WebGL2RenderingContext | null | undefined;
    const ext = gl?.getExtension('WEBGL_lose_context');
    if (ext) ext.loseContext();
    else this.fail(GPU_TEXT.contextLost);
  }

  private fail(message: string): void {
    if (this.dead) return;
    this.dead = true;
    for (const t of [this.stillTimer, this.rerasterTimer, this.compactTimer, this.healthTimer]) if (t !== null) this.deps.timers.clearTimeout(t);
    this.deps.post({ t: 'error', message });
  }

  // ---- frames ---------------------------------------------------------------------------------

  private schedule(): void {
    if (this.draining || !this.r || this.queue.length === 0) return;
    this.draining = true;
    queueMicrotask(() => {
      this.draining = false;
      this.drain();
    });
  }

  private drain(): void {
    if (this.dead || !this.r) return;
    const frames = this.queue;
    this.queue = [];
    try {
      for (const f of frames) this.apply(this.r, f);
      this.reraster(RERASTER_BUDGET);
    } catch (e) {
      this.fail(`${GPU_TEXT.render} ${e instanceof Error ? e.message : String(e)}`);
      return;
    }
    this.draw();
  }

  /** Draws and reports the latest frame drawn. */
  private draw(): void {
    const r = this.r;
    if (this.dead || !r) return;
    const t0 = this.now();
    try {
      r.render();
    } catch (e) {
      this.fail(`${GPU_TEXT.render} ${e instanceof Error ? e.message : String(e)}`);
      return;
    }
    this.times.push(this.now() - t0);
    if (this.times.length > TIMINGS_KEPT) this.times.shift();
    this.frames += 1;
    this.deps.post({ t: 'drawn', seq: this.seq });
  }

  private apply(r: Renderer, f: FrameMsg): void {
    this.seq = Math.max(this.seq, f.seq);
    if (f.label && (f.label.wait !== this.labels.wait || f.label.gone !== this.labels.gone)) {
      this.labels = { ...f.label };
      for (const t of this.textures.values()) if (!t.obj || t.obj.type === ObjectType.IMAGE) t.stale = true;
    }
    if (f.colors) this.colours = { ...f.colors };
    if (f.resize) {
      r.resize(f.resize.w, f.resize.h);
      if (f.resize.scale !== this.scale) {
        this.scale = f.resize.scale;
        for (const t of this.textures.values()) t.stale = true;
        for (const o of this.meshes.values()) if (o && o.type === ObjectType.ARROW) this.putMesh(r, o);
      }
      this.setView(r);
    }
    if (f.view) {
      this.view = { ...f.view };
      this.setView(r);
      this.viewMoved();
    }
    if (f.images) for (const im of f.images) this.image(r, im.assetId, im.bitmap);
    if (f.page) this.page(r, f);
    r.set_colors(this.colours.bg, this.colours.grid, this.colours.grid !== 0 && this.bgKey === null);
    if (f.skip) r.set_skip(f.skip);
    if (f.xf !== undefined) {
      if (f.xf) r.set_xf(f.xf.matrix, f.xf.handles);
      else r.set_xf([], []);
    }
    if (f.live) {
      r.begin_live();
      for (const l of f.live) {
        const kind = kindOf(l);
        if (kind === null) continue;
        r.put_live(l.h, kind, l.color, l.alpha, geometry(l, this.scale), l.pts, l.ink ?? null);
      }
      r.end_live();
    }
  }

  private setView(r: Renderer): void {
    const { x, y, zoom } = this.view;
    r.set_view(x, y, zoom, this.scale, Math.max(0.8, 1.6 * this.scale) * zoom);
  }

  private page(r: Renderer, f: FrameMsg): void {
    const p = f.page!;
    if (p.reset) {
      r.clear();
      this.meshes.clear();
      this.textures.clear();
      this.bgKey = null;
    }
    for (const h of p.dels) {
      r.remove(h);
      this.meshes.delete(h);
      this.textures.delete(h);
    }
    let ups = p.ups;
    if (p.reset) {
      // After a reset, additions go in z order so that storage starts out in drawing order.
      const rank = new Map<number, number>();
      p.order.forEach((h, i) => rank.set(h, i));
      ups = [...ups].sort((a, b) => (rank.get(a.h) ?? 0) - (rank.get(b.h) ?? 0));
    }
    for (const o of ups) {
      if (kindOf(o) !== null) {
        this.textures.delete(o.h);
        this.putMesh(r, o);
      } else {
        this.meshes.delete(o.h);
        const t: Texture = { obj: o, density: 0, stale: true, box: { x: 0, y: 0, w: 0, h: 0 } };
        this.textures.set(o.h, t);
        this.rasterise(r, o.h, t);
      }
    }
    if (p.bg !== undefined && p.bg !== this.bgKey) {
      this.bgKey = p.bg;
      r.remove(BG_HANDLE);
      this.textures.delete(BG_HANDLE);
      if (p.bg !== null) {
        const t: Texture = { obj: null, density: 0, stale: true, box: { x: 0, y: 0, w: BOARD_W, h: BOARD_H } };
        this.textures.set(BG_HANDLE, t);
        this.rasterise(r, BG_HANDLE, t);
      }
    }
    this.closeUnused();
    this.order = p.order;
    const order = new Uint32Array(p.order.length + (this.bgKey !== null ? 1 : 0));
    if (this.bgKey !== null) order[0] = BG_HANDLE;
    order.set(p.order, this.bgKey !== null ? 1 : 0);
    r.set_order(order);
    this.armCompact();
  }

  private putMesh(r: Renderer, o: GpuObject): void {
    const kind = kindOf(o)!;
    r.put(o.h, kind, o.color, geometry(o, this.scale), o.pts, o.ink ?? null);
    // Point arrays are dropped once uploaded, but arrows are rebuilt when the scale changes.
    this.meshes.set(o.h, kind === KIND.arrow ? o : null);
  }

  // ---- images ---------------------------------------------------------------------------------

  private image(r: Renderer, assetId: string, bitmap: ImageBitmap | null): void {
    const old = this.bitmaps.get(assetId);
    if (old && old !== bitmap) old.close();
    this.bitmaps.set(assetId, bitmap);
    for (const [h, t] of this.textures) {
      if ((h === BG_HANDLE && this.bgKey === assetId) || t.obj?.assetId === assetId) this.rasterise(r, h, t);
    }
  }

  /** Bitmaps no object uses any more are closed and reported, so the board may send them again. */
  private closeUnused(): void {
    const used = new Set<string>();
    if (this.bgKey) used.add(this.bgKey);
    for (const t of this.textures.values()) if (t.obj?.assetId) used.add(t.obj.assetId);
    const dropped: string[] = [];
    for (const [id, bmp] of this.bitmaps) {
      if (used.has(id)) continue;
      bmp?.close();
      this.bitmaps.delete(id);
      this.asked.delete(id);
      dropped.push(id);
    }
    for (const id of this.asked) if (!used.has(id)) this.asked.delete(id);
    if (dropped.length > 0) this.deps.post({ t: 'drop', assetIds: dropped });
  }

  /** The image of an asset, asking the board for it once; null while it has not come. */
  private bitmap(assetId: string): ImageBitmap | 'gone' | null {
    if (this.bitmaps.has(assetId)) return this.bitmaps.get(assetId) ?? 'gone';
    if (!this.asked.has(assetId)) {
      this.asked.add(assetId);
      this.deps.post({ t: 'need', assetId });
    }
    return null;
  }

  // ---- textures -------------------------------------------------------------------------------

  /** Rasterises one texture object at the current density and hands its pixels to the module. */
  private rasterise(r: Renderer, h: number, t: Texture): void {
    const density = densityOf(this.scale, this.view.zoom);
    const made = h === BG_HANDLE ? this.backgroundPixels(density) : t.obj?.type === ObjectType.TEXT ? this.textPixels(t.obj, density) : t.obj ? this.imagePixels(t.obj, density) : null;
    t.stale = false;
    t.density = density;
    if (!made) return;
    t.box = made.box;
    const { canvas, ctx, box, rot, pivot } = made;
    const accepted = r.put_image(h, canvas.width, canvas.height, box.x, box.y, box.w, box.h, rot, pivot[0], pivot[1]);
    if (!accepted) return;
    const rows = Math.max(1, Math.floor(BAND_BYTES / (canvas.width * 4)));
    for (let y0 = 0; y0 < canvas.height; y0 += rows) {
      const n = Math.min(rows, canvas.height - y0);
      r.image_rows(h, y0, ctx.getImageData(0, y0, canvas.width, n).data);
    }
  }

  private textPixels(o: GpuObject, density: number): Made | null {
    const props = textProps(o);
    const layout = textLines(props);
    const probe = canvas2d(1, 1);
    if (!probe) return null;
    let width = 0;
    let largest = layout.base;
    for (const line of layout.lines) {
      let w = 0;
      for (const seg of line.segs) {
        const style = seg.style;
        probe.ctx.font = textFont(style ?? {}, style?.fontSize ?? layout.base, this.family);
        w += seg.box ? seg.box.width : probe.ctx.measureText(seg.text).width;
      }
      width = Math.max(width, w);
      largest = Math.max(largest, line.size);
    }
    const height = layout.lines.reduce((s, l) => s + TEXT_LINE * l.size, 0);
    const pad = 0.3 * largest;
    const ax = props.points[0]!;
    const ay = props.points[1]!;
    const box = { x: ax - pad, y: ay - pad, w: width + 2 * pad, h: height + 2 * pad };
    return this.paint(box, density, o.rot, [ax, ay], undefined, (dc) => drawObject(dc, { type: ObjectType.TEXT, props }), this.paletteOf(o));
  }

  private imagePixels(o: GpuObject, density: number): Made | null {
    if (!o.box) return null;
    const box = { x: o.box[0], y: o.box[1], w: o.box[2], h: o.box[3] };
    const pivot: [number, number] = [box.x + box.w / 2, box.y + box.h / 2];
    const bmp = o.assetId ? this.bitmap(o.assetId) : 'gone';
    const alpha = o.trace ? (o.color >>> 24) / 255 : 1;
    if (bmp && bmp !== 'gone') {
      return this.paint(box, density, o.rot, pivot, { w: bmp.width, h: bmp.height }, (dc) => {
        dc.ctx.globalAlpha = alpha;
        dc.ctx.imageSmoothingQuality = 'high';
        dc.ctx.drawImage(bmp, box.x * dc.scale, box.y * dc.scale, box.w * dc.scale, box.h * dc.scale);
      });
    }
    return this.paint(box, density, o.rot, pivot, undefined, (dc) => {
      dc.ctx.scale(dc.scale, dc.scale);
      drawImagePlaceholder(dc, box, bmp === 'gone' ? this.labels.gone : this.labels.wait);
    });
  }

  private backgroundPixels(density: number): Made | null {
    const key = this.bgKey;
    if (key === null) return null;
    const bmp = this.bitmap(key);
    if (bmp && bmp !== 'gone') {
      // A ruled pattern is drawn at the board's own width; a page image fits inside the page.
      const ruled = key.startsWith('ruled:');
      const box = ruled ? { x: 0, y: 0, w: BOARD_W, h: BOARD_H } : backgroundBox(bmp.width, bmp.height);
      const d = ruled ? bmp.width / BOARD_W : density;
      return this.paint(box, d, 0, [0, 0], { w: bmp.width, h: bmp.height }, (dc) => {
        dc.ctx.imageSmoothingQuality = 'high';
        dc.ctx.drawImage(bmp, box.x * dc.scale, box.y * dc.scale, box.w * dc.scale, box.h * dc.scale);
      });
    }
    const box = BG_WAIT_RECT;
    return this.paint(box, density, 0, [0, 0], undefined, (dc) => {
      dc.ctx.scale(dc.scale, dc.scale);
      drawImagePlaceholder(dc, box, bmp === 'gone' ? this.labels.gone : this.labels.wait);
    });
  }

  /** A palette in which the object's own CSS colours name themselves (they are resolved already). */
  private paletteOf(o: GpuObject): Record<string, string> {
    const p: Record<string, string> = { black: o.css, [o.css]: o.css };
    for (const r of o.runs ?? []) p[r.color] = r.color;
    return p;
  }

  /** Paints into a texture covering `box` (board units) at a density, drawing in board units × scale. */
  private paint(box: Rect, density: number, rot: number, pivot: [number, number], cap: { w: number; h: number } | undefined, draw: (dc: ReturnType<typeof pageContext>) => void, palette?: Record<string, string>): Made | null {
    const size = pixelSize(box, density, cap);
    const c = canvas2d(size.w, size.h);
    if (!c) return null;
    const kx = size.w / box.w;
    const ky = size.h / box.h;
    // Board units × k with the box's corner at the origin; x and y may differ by a pixel's rounding.
    c.ctx.setTransform(kx / density, 0, 0, ky / density, -box.x * kx, -box.y * ky);
    const dc = pageContext(c.ctx, null, density, { font: this.family, ...(palette ? { palette, chalkPalette: palette } : {}), waitLabel: this.labels.wait, goneLabel: this.labels.gone });
    c.ctx.save();
    draw(dc);
    c.ctx.restore();
    return { canvas: c.canvas, ctx: c.ctx, box, rot, pivot };
  }

  // ---- staleness and compaction ---------------------------------------------------------------

  private viewMoved(): void {
    this.viewMovedAt = this.now();
    if (this.stillTimer !== null) this.deps.timers.clearTimeout(this.stillTimer);
    this.stillTimer = this.deps.timers.setTimeout(() => {
      this.stillTimer = null;
      this.markStale();
    }, VIEW_STILL_MS);
  }

  /**
   * Textures whose density is off by `STALE_FACTOR` or more from the view's are stale; out of
   * sight (beyond half a frame around the visible one) only those denser than needed are redone.
   */
  private markStale(): void {
    if (this.dead || !this.r) return;
    const d = densityOf(this.scale, this.view.zoom);
    const fw = BOARD_W / this.view.zoom;
    const fh = BOARD_H / this.view.zoom;
    const near = { x: this.view.x - fw / 2, y: this.view.y - fh / 2, w: 2 * fw, h: 2 * fh };
    let any = false;
    for (const t of this.textures.values()) {
      const ratio = t.density / d;
      if (ratio < STALE_FACTOR && 1 / ratio < STALE_FACTOR) continue;
      const inSight = t.box.x <= near.x + near.w && near.x <= t.box.x + t.box.w && t.box.y <= near.y + near.h && near.y <= t.box.y + t.box.h;
      if (!inSight && ratio < 1) continue;
      t.stale = true;
      any = true;
    }
    if (any) this.laterReraster();
  }

  /** Re-rasterises up to `budget` stale textures; true when some are left. */
  private reraster(budget: number): boolean {
    const r = this.r;
    if (!r) return false;
    let done = 0;
    for (const [h, t] of this.textures) {
      if (!t.stale) continue;
      if (done >= budget) {
        this.laterReraster();
        return true;
      }
      this.rasterise(r, h, t);
      done += 1;
    }
    return false;
  }

  private laterReraster(): void {
    if (this.rerasterTimer !== null || this.dead) return;
    this.rerasterTimer = this.deps.timers.setTimeout(() => {
      this.rerasterTimer = null;
      if (this.dead || !this.r) return;
      try {
        this.reraster(RERASTER_BUDGET);
        this.r.render();
      } catch (e) {
        this.fail(`${GPU_TEXT.render} ${e instanceof Error ? e.message : String(e)}`);
      }
    }, RERASTER_LATER_MS);
  }

  private armCompact(): void {
    if (this.compactTimer !== null) this.deps.timers.clearTimeout(this.compactTimer);
    this.compactTimer = this.deps.timers.setTimeout(() => {
      this.compactTimer = null;
      if (this.dead || !this.r) return;
      try {
        if (this.r.compact_idle()) this.r.render();
      } catch (e) {
        this.fail(`${GPU_TEXT.render} ${e instanceof Error ? e.message : String(e)}`);
      }
    }, COMPACT_IDLE_MS);
  }

  // ---- statistics -----------------------------------------------------------------------------

  private postStats(): void {
    const sorted = [...this.times].sort((a, b) => a - b);
    const at = (q: number) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]! : 0);
    const mod = this.module;
    let draws = 0;
    try {
      draws = this.r?.last_draws() ?? 0;
    } catch {
      draws = 0;
    }
    this.deps.post({
      t: 'stats',
      backend: this.r?.backend() ?? '',
      frames: this.frames,
      p50: at(0.5),
      p99: at(0.99),
      max: sorted.length ? sorted[sorted.length - 1]! : 0,
      draws,
      objects: this.meshes.size + this.textures.size,
      moduleMiB: mod ? mod.memory_bytes() / MIB : 0,
      heapMiB: mod ? mod.heap_live() / MIB : 0,
      peakMiB: mod ? mod.heap_peak() / MIB : 0,
    });
  }
}

interface Made {
  readonly canvas: OffscreenCanvas;
  readonly ctx: OffscreenCanvasRenderingContext2D;
  readonly box: Rect;
  readonly rot: number;
  readonly pivot: [number, number];
}
