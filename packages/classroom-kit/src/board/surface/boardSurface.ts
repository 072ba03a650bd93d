/**
 * The board surface: the board frame (16:9, fitted into its host) with two stacked canvases, the
 * static layer (the page) and the live layer (strokes in progress, laser, pointers, chrome), and
 * the paint loop that turns the engine's draw events into paints, coalesced per animation frame.
 *
 * The static layer is repainted whole only when the page changed in a way that needs it; a new
 * object on top is painted onto it (`append`), one under others repaints only its bounds
 * (`region`). While the view moves the static layer is composed from two cached images and the
 * vectors come back 120 ms after it stops. Nothing here enters the page state.
 *
 * Where the platform allows, a GPU board (a worker drawing on its own canvas under the two) takes
 * over the static layer and the ink of the live layer once it drew its first frame; the 2-D live
 * layer keeps effects, drafts and chrome. Any failure of the GPU board writes a console warning
 * and the 2-D layers draw everything again, for the rest of the surface's life.
 *
 * Input attaches to `element` and converts with `toBoard` / `toScreen`.
 */
import type { Timers } from '../../logic/timers';
import { realTimers } from '../../logic/timers';
import type { BoardEngine } from '../engine/boardEngine';
import type { DrawLayer } from '../engine/types';
import { GpuBoard, boardRenderFlag, gpuCapable, pageColours, type BoardRenderFlag } from '../gpu/client';
import { GPU_TEXT } from '../gpu/protocol';
import { BOARD_H, BOARD_W } from '../model/constants';
import { bounds, rotatedFrame, type Frame } from '../model/geometry';
import { newPage, type BObject, type PageState, type Rect } from '../model/types';
import { fitCanvasPx, pixelBox, placeCanvas, type PixelBox } from '../render/canvasBox';
import type { Ctx2D, DrawContext, ImageLookup } from '../render/context';
import { drawSelection } from '../render/marks';
import { drawObject } from '../render/objects';
import { drawPage, drawRegion, pageContext, type PageOptions } from '../render/page';
import { readChalkPalette, readPalette, type Palette } from '../render/palette';
import type { CoreView } from '../view/fitWidth';
import { ImageCache } from './images';
import { liveInk, paintLiveMarks, type LiveWake } from './liveLayer';
import { hasUnderlay, subscribeUnderlay } from './underlaySignal';
import { StaticCache, viewMatrix } from './viewCache';

/** Vectors come back this long after the view stops moving. */
export const SETTLE_MS = 120;
const ZOOMED = 1.001;
const SELECTION_COLOUR = '#4F46E5';

/** Paints on the live layer under the view transform (board units × `dc.scale`). */
export type LivePainter = (dc: DrawContext, view: CoreView, now: number) => void;

export interface SurfaceOptions {
  /** "Đang tải ảnh…" and "Ảnh không còn", translated. */
  readonly waitLabel?: string;
  readonly goneLabel?: string;
  /** Dot pattern (off on screen-share boards). */
  readonly grid?: boolean;
  /** Transparent page (screen share, underlays). */
  readonly transparent?: boolean;
  readonly timers?: Timers;
  /** Next animation frame; returns a cancel. */
  readonly frames?: (run: () => void) => () => void;
  readonly dpr?: () => number;
  readonly palette?: Palette;
  readonly chalkPalette?: Palette;
  /** The tag beside someone else's text being typed, translated ("{{name}} đang gõ…"). */
  readonly typingLabel?: (name: string) => string;
  /** Look-here rings without the pulse (read from the platform when not given). */
  readonly reducedMotion?: () => boolean;
  /** The renderer: `gpu`, `gl` or `2d` (the stored setting when not given). */
  readonly render?: BoardRenderFlag;
  /** Starts the GPU board's worker (benchmarks bring their own build of it). */
  readonly gpuWorker?: () => Worker;
}

/** The GPU board's life on a surface; `failed` is final. */
export type GpuState = 'none' | 'starting' | 'ready' | 'drawing' | 'failed' | 'disposed';

/** What the paint loop has been asked for since the last frame. */
interface Pending {
  static: boolean;
  live: boolean;
  view: boolean;
  items: { kind: 'append' | 'region'; obj: BObject }[];
}

const browserFrames = (run: () => void) => {
  const id = requestAnimationFrame(() => run());
  return () => cancelAnimationFrame(id);
};

export class BoardSurface {
  /** The board frame: both canvases, the element input attaches to. */
  readonly element: HTMLDivElement;
  readonly staticCanvas: HTMLCanvasElement;
  readonly liveCanvas: HTMLCanvasElement;
  private readonly sctx: CanvasRenderingContext2D | null;
  private readonly lctx: CanvasRenderingContext2D | null;
  private readonly cache = new StaticCache();
  private readonly images: ImageCache;
  private readonly painters = new Set<LivePainter>();
  /** Ids of the objects the static layer holds (as of its last whole repaint, plus those painted on top). */
  private painted = new Set<string>();
  private readonly timers: Timers;
  private readonly frames: (run: () => void) => () => void;
  private readonly palette: Palette;
  private readonly chalkPalette: Palette;
  private box: PixelBox = { w: 0, h: 0, cssW: 0, cssH: 0, dx: 0, dy: 0, dpr: 1 };
  private scaleNow = 0;
  private pending: Pending = { static: true, live: true, view: false, items: [] };
  private cancelFrame: (() => void) | null = null;
  private settleTimer: unknown = null;
  /** A later look at the live layer (pen tips going stale or away). */
  private liveTimer: unknown = null;
  private composed = false;
  private readonly unsubs: (() => void)[] = [];
  private seen: { page: string; selection: readonly string[]; load: string | undefined; bg: string | undefined } = { page: '', selection: [], load: undefined, bg: undefined };
  private disposed = false;
  private underlaid = false;
  private gpu: GpuBoard | null = null;
  private gpuStateNow: GpuState = 'none';
  /** Frames painted and static repaints, for diagnostics and benchmarks. */
  readonly stats = { frames: 0, staticPaints: 0, composes: 0, appends: 0, regions: 0 };

  constructor(
    private readonly host: HTMLElement,
    readonly engine: BoardEngine,
    private readonly options: SurfaceOptions = {},
  ) {
    this.timers = options.timers ?? realTimers;
    this.frames = options.frames ?? browserFrames;
    this.palette = options.palette ?? readPalette();
    this.chalkPalette = options.chalkPalette ?? readChalkPalette(undefined, this.palette);
    const doc = host.ownerDocument;
    this.element = doc.createElement('div');
    this.element.className = 'board-surface__frame';
    this.element.dataset.testid = 'board-frame';
    Object.assign(this.element.style, { position: 'absolute', overflow: 'hidden', touchAction: 'none' });
    this.staticCanvas = doc.createElement('canvas');
    this.liveCanvas = doc.createElement('canvas');
    this.staticCanvas.dataset.layer = 'static';
    this.liveCanvas.dataset.layer = 'live';
    for (const c of [this.staticCanvas, this.liveCanvas]) {
      Object.assign(c.style, { position: 'absolute', left: '0', top: '0', transformOrigin: '0 0' });
      this.element.appendChild(c);
    }
    host.appendChild(this.element);
    this.sctx = this.staticCanvas.getContext('2d');
    this.lctx = this.liveCanvas.getContext('2d');
    this.images = new ImageCache((url, img) => this.imageArrived(url, img));
    this.unsubs.push(engine.subscribeDraw((layer, obj) => this.onDraw(layer, obj)));
    this.unsubs.push(engine.subscribe(() => this.onState()));
    if (typeof ResizeObserver !== 'undefined') {
      const ro = new ResizeObserver(() => this.layout());
      ro.observe(host);
      this.unsubs.push(() => ro.disconnect());
    }
    // An underlay laid under this board's ink: the page turns transparent, both layers repaint.
    this.underlaid = hasUnderlay(host);
    this.unsubs.push(
      subscribeUnderlay(() => {
        const held = hasUnderlay(host);
        if (held === this.underlaid) return;
        this.underlaid = held;
        this.element.style.background = held ? 'transparent' : '';
        // A transparent page is drawn with 2-D only; the GPU board comes back when the hold ends.
        if (held && this.gpu) this.stopGpu('none');
        else if (!held) this.startGpu();
        this.requestAll();
      }),
    );
    this.onState();
    this.startGpu();
    this.layout();
  }

  // ---- the GPU board ----------------------------------------------------------------------------

  get gpuState(): GpuState {
    return this.gpuStateNow;
  }

  /** The GPU board, while one is open. */
  get gpuBoard(): GpuBoard | null {
    return this.gpu;
  }

  /**
   * Tries the GPU board: not chosen off, not on a transparent page (screen share, underlay), the
   * platform can, fewer than three are open, and it has not failed on this surface before.
   */
  private startGpu(): void {
    if (this.gpu || this.gpuStateNow === 'failed' || this.disposed) return;
    const flag = this.options.render ?? boardRenderFlag();
    if (flag === '2d' || this.options.transparent || this.underlaid || !gpuCapable() || !GpuBoard.available()) return;
    try {
      this.gpu = new GpuBoard(this.element, {
        mode: flag,
        onFail: (reason) => this.gpuFailed(reason),
        onReady: () => {
          if (this.gpuStateNow === 'starting') this.gpuStateNow = 'ready';
        },
        onFirstDraw: () => {
          this.gpuStateNow = 'drawing';
          // Only now: the board never flashes empty.
          this.staticCanvas.style.visibility = 'hidden';
          this.requestLive();
        },
        ...(this.options.gpuWorker ? { worker: this.options.gpuWorker } : {}),
      });
      this.gpuStateNow = 'starting';
      this.gpu.images(this.lookup());
    } catch (e) {
      console.warn(GPU_TEXT.cannotOpen, e);
      this.gpu = null;
      this.gpuStateNow = 'failed';
    }
  }

  private gpuFailed(reason: string): void {
    console.warn(GPU_TEXT.failed, reason);
    this.stopGpu('failed');
  }

  private stopGpu(state: GpuState): void {
    this.gpu?.dispose();
    this.gpu = null;
    this.gpuStateNow = state;
    this.staticCanvas.style.visibility = '';
    this.requestAll();
  }

  /** The GPU board gets what the static layer and the ink of the live layer would have painted. */
  private feedGpu(gpu: GpuBoard, p: Pending, view: CoreView): void {
    const page = this.pageNow();
    const c = pageColours(page, this.options.grid ?? true, this.chalkPalette);
    gpu.colors(c.bg, c.grid, this.palette, { wait: this.options.waitLabel ?? '', gone: this.options.goneLabel ?? '' }, this.chalkPalette);
    if (p.static || p.items.length > 0) gpu.page(this.engine.getState().viewPageId, page, this.engine.staticSkip());
    if (p.view || p.static) gpu.view(view);
    if (p.live || p.view || p.static) gpu.live(liveInk(this.engine), null, page);
    gpu.flush();
  }

  // ---- what input and overlays use --------------------------------------------------------------

  /** Canvas px per board unit at zoom 1. */
  get scale(): number {
    return this.scaleNow;
  }

  /** CSS px per board unit at zoom 1. */
  get cssScale(): number {
    return this.box.cssW / BOARD_W;
  }

  get view(): CoreView {
    return this.engine.display;
  }

  /** A point on screen (client px) on the board, in board units. */
  toBoard(clientX: number, clientY: number): { x: number; y: number } {
    const r = this.element.getBoundingClientRect();
    const v = this.view;
    const u = r.width > 0 ? (clientX - r.left) / r.width : 0;
    const w = r.height > 0 ? (clientY - r.top) / r.height : 0;
    return { x: v.x + (u * BOARD_W) / v.zoom, y: v.y + (w * BOARD_H) / v.zoom };
  }

  /** A board point on screen (client px). */
  toScreen(x: number, y: number): { x: number; y: number } {
    const r = this.element.getBoundingClientRect();
    const v = this.view;
    return { x: r.left + ((x - v.x) * v.zoom * r.width) / BOARD_W, y: r.top + ((y - v.y) * v.zoom * r.height) / BOARD_H };
  }

  /** A painter of the live layer (strokes in progress, ghosts, laser…); returns its removal. */
  addLivePainter(paint: LivePainter): () => void {
    this.painters.add(paint);
    this.requestLive();
    return () => {
      this.painters.delete(paint);
      this.requestLive();
    };
  }

  requestLive(): void {
    this.pending.live = true;
    this.schedule();
  }

  requestAll(): void {
    this.cache.invalidate();
    this.pending.static = true;
    this.pending.live = true;
    this.schedule();
  }

  /** The host changed size (also watched by itself where the platform can). */
  layout(): void {
    if (this.disposed) return;
    const hw = this.host.clientWidth;
    const hh = this.host.clientHeight;
    const w = Math.min(hw, (hh * BOARD_W) / BOARD_H);
    const h = (w * BOARD_H) / BOARD_W;
    Object.assign(this.element.style, { left: `${(hw - w) / 2}px`, top: `${(hh - h) / 2}px`, width: `${w}px`, height: `${h}px` });
    const r = this.element.getBoundingClientRect();
    const dpr = this.options.dpr?.() ?? (typeof devicePixelRatio === 'number' ? devicePixelRatio : 1);
    this.box = pixelBox({ left: r.left, top: r.top, width: r.width, height: r.height }, dpr);
    this.scaleNow = fitCanvasPx(this.staticCanvas, this.box);
    fitCanvasPx(this.liveCanvas, this.box);
    if (this.gpu) {
      placeCanvas(this.gpu.canvas, this.box);
      this.gpu.resize(this.box.w, this.box.h, this.scaleNow);
    }
    if (this.box.cssW > 0) this.engine.setPixelScale(BOARD_W / this.box.cssW);
    this.requestAll();
  }

  /** Paints now whatever is pending (tests and benchmarks; the loop does it per frame). */
  flush(): void {
    this.cancelFrame?.();
    this.cancelFrame = null;
    this.frame();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const u of this.unsubs) u();
    this.cancelFrame?.();
    if (this.settleTimer !== null) this.timers.clearTimeout(this.settleTimer);
    if (this.liveTimer !== null) this.timers.clearTimeout(this.liveTimer);
    this.gpu?.dispose();
    this.gpu = null;
    this.gpuStateNow = 'disposed';
    this.images.clear();
    this.cache.invalidate();
    this.element.remove();
  }

  // ---- events -----------------------------------------------------------------------------------

  private onDraw(layer: DrawLayer, obj?: BObject): void {
    switch (layer) {
      case 'static':
        this.cache.invalidate();
        this.pending.static = true;
        break;
      case 'live':
        this.pending.live = true;
        break;
      case 'append':
      case 'region':
        if (obj) this.pending.items.push({ kind: layer, obj });
        else this.pending.static = true;
        break;
      case 'view':
        this.pending.view = true;
        break;
    }
    this.schedule();
  }

  /** Full repaints after a change of the page in view, its loading or background, or the selection. */
  private onState(): void {
    const st = this.engine.getState();
    const info = st.pages.find((p) => p.id === st.viewPageId);
    const bg = this.engine.page()?.background ?? info?.background;
    const next = { page: st.viewPageId, selection: st.selection, load: info?.load, bg };
    const s = this.seen;
    if (next.page !== s.page || next.load !== s.load || next.bg !== s.bg) this.requestAll();
    else if (next.selection !== s.selection) this.requestLive();
    this.seen = next;
  }

  private imageArrived(url: string, img: HTMLImageElement | null): void {
    if (this.disposed) return;
    const pageId = this.engine.getState().viewPageId;
    if (img && url === this.engine.pageImageUrl(pageId)) this.engine.noteImageSize(pageId, img.naturalWidth, img.naturalHeight);
    this.gpu?.images(this.lookup());
    this.requestAll();
  }

  private schedule(): void {
    if (this.cancelFrame || this.disposed) return;
    this.cancelFrame = this.frames(() => {
      this.cancelFrame = null;
      this.frame();
    });
  }

  // ---- painting ---------------------------------------------------------------------------------

  private lookup(): ImageLookup {
    const pageId = this.engine.getState().viewPageId;
    const bgKey = this.engine.page()?.bg;
    return (id) => this.images.get(id === bgKey ? this.engine.pageImageUrl(pageId) : this.engine.imageUrl(id));
  }

  private pageNow(): PageState {
    const page = this.engine.page();
    if (page) return page;
    const info = this.engine.pageInfo();
    const empty = newPage();
    if (info?.background) empty.background = info.background;
    return empty;
  }

  private context(ctx: Ctx2D, page: PageState): DrawContext {
    return pageContext(ctx, page, this.scaleNow, {
      palette: this.palette,
      chalkPalette: this.chalkPalette,
      image: this.lookup(),
      waitLabel: this.options.waitLabel ?? '',
      goneLabel: this.options.goneLabel ?? '',
    });
  }

  private pageOptions(view: CoreView | null): PageOptions {
    const area: Rect | undefined = view && view.zoom > ZOOMED ? { x: view.x, y: view.y, w: BOARD_W / view.zoom, h: BOARD_H / view.zoom } : undefined;
    return { grid: this.options.grid ?? true, transparent: (this.options.transparent ?? false) || this.underlaid, skip: this.engine.staticSkip(), ...(area ? { area } : {}) };
  }

  private frame(): void {
    if (this.disposed || !this.sctx || !this.lctx || this.box.w === 0) return;
    const p = this.pending;
    this.pending = { static: false, live: false, view: false, items: [] };
    this.stats.frames += 1;
    const view = this.view;
    if (this.gpu) this.feedGpu(this.gpu, p, view);
    if (this.gpuStateNow === 'drawing') {
      // The GPU board draws the page and the ink; the 2-D live layer keeps effects, drafts and chrome.
      if (p.live || p.view || p.static) this.paintLive(view);
      return;
    }
    let whole = false;
    if (p.view && !p.static) {
      const page = this.pageNow();
      this.cache.compose(this.sctx, view, this.scaleNow, (ctx) => drawPage(this.context(ctx, page), page, this.pageOptions(null)));
      this.composed = true;
      this.stats.composes += 1;
      this.armSettle();
      this.paintLive(view);
    } else {
      if (p.static) {
        this.paintStatic(view);
        whole = true;
      }
      if (p.live || p.view) this.paintLive(view);
    }
    if (!whole) for (const item of p.items) this.paintItem(item.kind, item.obj, view);
  }

  private paintStatic(view: CoreView): void {
    const ctx = this.sctx as CanvasRenderingContext2D;
    if (this.settleTimer !== null) this.timers.clearTimeout(this.settleTimer);
    this.settleTimer = null;
    const page = this.pageNow();
    this.painted = new Set(page.objects.keys());
    ctx.setTransform(...viewMatrix(view, this.scaleNow));
    drawPage(this.context(ctx, page), page, this.pageOptions(view));
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.cache.capture(this.staticCanvas, view);
    this.composed = false;
    this.stats.staticPaints += 1;
  }

  /** A new object on top, or the bounds of one under others, on the layer and on both cached images. */
  private paintItem(asked: 'append' | 'region', obj: BObject, view: CoreView): void {
    const page = this.pageNow();
    // Painting an object on top twice darkens its soft edges: one the layer already holds (an own
    // stroke the server confirmed) has its bounds repainted instead.
    const kind = asked === 'append' && this.painted.has(obj.id) ? 'region' : asked;
    this.painted.add(obj.id);
    const paint = (ctx: Ctx2D, v: CoreView) => {
      ctx.setTransform(...viewMatrix(v, this.scaleNow));
      const dc = this.context(ctx, page);
      if (kind === 'append') drawObject(dc, obj);
      else drawRegion(dc, page, bounds(obj), this.pageOptions(v));
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    };
    const ctx = this.sctx as CanvasRenderingContext2D;
    ctx.save();
    paint(ctx, view);
    ctx.restore();
    this.cache.paintOnTop(paint);
    if (kind === 'append') this.stats.appends += 1;
    else this.stats.regions += 1;
  }

  private armSettle(): void {
    if (this.settleTimer !== null) this.timers.clearTimeout(this.settleTimer);
    this.settleTimer = this.timers.setTimeout(() => {
      this.settleTimer = null;
      if (!this.composed || this.disposed) return;
      this.pending.static = true;
      this.schedule();
    }, SETTLE_MS);
  }

  /**
   * The live layer, cleared and repainted: the engine's ink and marks, then the painters added
   * from outside, then the selection chrome. Time-driven marks keep the layer repainting every
   * frame while they last; the frame after the last one leaves it clear.
   */
  private paintLive(view: CoreView): void {
    const ctx = this.lctx as CanvasRenderingContext2D;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.liveCanvas.width, this.liveCanvas.height);
    const page = this.pageNow();
    const dc = this.context(ctx, page);
    const now = this.timers.now();
    ctx.save();
    ctx.setTransform(...viewMatrix(view, this.scaleNow));
    const wake = paintLiveMarks(dc, this.engine, view, {
      dpr: this.box.dpr,
      primary: SELECTION_COLOUR,
      reducedMotion: this.reducedMotion(),
      ink: this.gpuStateNow !== 'drawing',
      ...(this.options.typingLabel ? { typingLabel: this.options.typingLabel } : {}),
    });
    ctx.restore();
    for (const paint of this.painters) {
      ctx.save();
      ctx.setTransform(...viewMatrix(view, this.scaleNow));
      paint(dc, view, now);
      ctx.restore();
    }
    this.paintChrome(ctx, view);
    this.wakeLive(wake);
  }

  private wakeLive(wake: LiveWake): void {
    if (this.liveTimer !== null) this.timers.clearTimeout(this.liveTimer);
    this.liveTimer = null;
    if (wake === 'frame') this.requestLive();
    else if (wake !== null)
      this.liveTimer = this.timers.setTimeout(() => {
        this.liveTimer = null;
        this.requestLive();
      }, wake);
  }

  private reducedMotion(): boolean {
    if (this.options.reducedMotion) return this.options.reducedMotion();
    const view = this.host.ownerDocument.defaultView;
    return view?.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  }

  /** Selection frames and handles, in canvas pixels. */
  private paintChrome(ctx: CanvasRenderingContext2D, view: CoreView): void {
    const selected = this.engine.selectedObjects();
    if (selected.length === 0) return;
    const k = this.scaleNow * view.zoom;
    const toPx = (f: Frame): Frame => ({ cx: (f.cx - view.x) * k, cy: (f.cy - view.y) * k, w: f.w * k, h: f.h * k, angle: f.angle });
    const frames = selected.map((o) => {
      const rf = rotatedFrame(o);
      if (rf) return toPx(rf);
      const b = bounds(o);
      return toPx({ cx: b.x + b.w / 2, cy: b.y + b.h / 2, w: b.w, h: b.h, angle: 0 });
    });
    drawSelection(ctx, { frames, handles: frames.length === 1, colour: SELECTION_COLOUR, dpr: this.box.dpr });
  }
}
