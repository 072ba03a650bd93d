/**
 * The GPU board on the main thread (`GpuBoard`): a canvas put first into the board frame and
 * handed to a render worker, fed with the changes of the page, the view, the colours, the live
 * layer and the images the worker asks for. It never draws itself and never throws after its
 * constructor: anything that goes wrong is reported once through `onFail`, after which the board
 * draws with the 2-D renderer for good.
 *
 * Also here: the renderer choice (`norvanta.boardRender`), what the platform must offer, and the
 * diagnostics hook `norvantaBoardGpu`.
 */
import type { Timers } from '../../logic/timers';
import { realTimers } from '../../logic/timers';
import { pageQuery, pageSettingStore, setting, type SettingStore } from '../inkSettings';
import { bgPatternOf, isChalk, type Background } from '../model/backgrounds';
import type { BProps, PageState } from '../model/types';
import { ruledImage } from '../render/background';
import type { ImageLookup } from '../render/context';
import { chalkSurface, ruleColours, type Palette } from '../render/palette';
import type { ObjectType } from '../wire';
import type { CoreView } from '../view/fitWidth';
import { backgroundKey, PageDiff } from './diff';
import { FrameFlow } from './flow';
import { gpuLive, lookOf, type GpuLook } from './objects';
import { GPU_BOARDS_MAX, GPU_TEXT, rgba8, STATS_WAIT_MS, TEXTURE_MAX_PX, transferables, type FromWorker, type GpuLive, type GpuStats, type InitMsg, type ToWorker } from './protocol';

export type BoardRenderFlag = 'gpu' | 'gl' | '2d';
export const BOARD_RENDER_KEY = 'norvanta.boardRender';
export const BOARD_RENDER_QUERY = 'boardRender';

/** The renderer the user chose (`gpu` unless stored or asked otherwise in the page address). */
export function boardRenderFlag(store: SettingStore | null = pageSettingStore(), query: URLSearchParams = pageQuery()): BoardRenderFlag {
  const v = setting(store, query, BOARD_RENDER_KEY, BOARD_RENDER_QUERY);
  return v === 'gl' || v === '2d' ? v : 'gpu';
}

/** Workers and canvases that can be handed to them. */
export function gpuCapable(): boolean {
  return (
    typeof Worker === 'function' &&
    typeof OffscreenCanvas === 'function' &&
    typeof HTMLCanvasElement === 'function' &&
    typeof HTMLCanvasElement.prototype.transferControlToOffscreen === 'function'
  );
}

/** A WebKit-based web view: AppleWebKit/ without Chrome/ or Chromium/. */
export function webKitEngine(userAgent: string): boolean {
  return /AppleWebKit\//.test(userAgent) && !/(?:Chrome|Chromium)\//.test(userAgent);
}

/**
 * The page surface and the dot colour of a page as the GPU board gets them (no dot colour: no
 * dots, as on a page image, a ruled pattern, a plain page or a board without the grid).
 */
export function pageColours(page: Pick<PageState, 'bg' | 'background'>, grid: boolean, chalkPalette: Palette): { bg: string; grid: string | null } {
  const chalk = isChalk(page.background);
  const dots = grid && !page.bg && bgPatternOf(page.background) === 'dots';
  return { bg: (chalk ? chalkSurface(page.background) : null) ?? '#FFFFFF', grid: dots ? ruleColours(chalk, chalkPalette).dots : null };
}

/** A stroke on the live layer at its opacity. */
export interface LiveItem {
  readonly id: string;
  readonly type: ObjectType;
  readonly props: BProps;
  readonly alpha: number;
}

/** Objects being dragged: the matrix (board units) and their ids. */
export interface DragPreview {
  readonly matrix: readonly [number, number, number, number, number, number];
  readonly ids: readonly string[];
}

export interface GpuBoardOptions {
  /** `gpu` prefers WebGPU, `gl` uses WebGL2 only. */
  readonly mode: 'gpu' | 'gl';
  readonly onFail: (reason: string) => void;
  readonly onReady?: (backend: string) => void;
  readonly onFirstDraw?: () => void;
  /** Every frame the worker reports drawn (diagnostics and benchmarks). */
  readonly onDrawn?: (seq: number) => void;
  /** 4× multisampling (default on). */
  readonly msaa?: boolean;
  readonly timers?: Timers;
  /** Font addresses for the worker and the family texts are drawn in. */
  readonly fonts?: InitMsg['fonts'];
  readonly family?: string;
  /** Starts the worker (tests and benchmarks may bring their own build of it). */
  readonly worker?: () => Worker;
}

/** The diagnostics hook while a GPU board is open. */
export interface GpuDiagnostics {
  readonly mode: 'gpu' | 'gl';
  backend(): string;
  stats(): Promise<GpuStats | null>;
  lose(): void;
  /** Frames sent to the worker and changes merged into waiting frames. */
  readonly counts: { readonly sent: number; readonly merged: number };
}

declare global {
  // eslint-disable-next-line no-var
  var norvantaBoardGpu: GpuDiagnostics | undefined;
}

let openBoards = 0;

function startWorker(): Worker {
  return new Worker(new URL('./render.worker.ts', import.meta.url), { type: 'module', name: 'board-render' });
}

/** Makes a bitmap of an image, its longer side at most `TEXTURE_MAX_PX`. */
async function bitmapOf(src: CanvasImageSource): Promise<ImageBitmap> {
  const { width, height } = src as { width: number; height: number };
  const w = Number((src as HTMLImageElement).naturalWidth ?? width);
  const h = Number((src as HTMLImageElement).naturalHeight ?? height);
  const k = Math.min(1, TEXTURE_MAX_PX / Math.max(w, h, 1));
  if (k >= 1) return createImageBitmap(src as ImageBitmapSource);
  return createImageBitmap(src as ImageBitmapSource, { resizeWidth: Math.max(1, Math.round(w * k)), resizeHeight: Math.max(1, Math.round(h * k)), resizeQuality: 'high' });
}

export class GpuBoard {
  /** Fewer than `GPU_BOARDS_MAX` GPU boards are open. */
  static available(): boolean {
    return openBoards < GPU_BOARDS_MAX;
  }

  readonly canvas: HTMLCanvasElement;
  private worker: Worker | null = null;
  private readonly flow: FrameFlow;
  private readonly diff = new PageDiff();
  private readonly timers: Timers;
  private alive = true;
  private backendName = '';
  private scale = 0;
  private palette: Palette = {};
  private chalkPalette: Palette = {};
  private look: GpuLook | null = null;
  private colourKey = '';
  private lookup: ImageLookup | null = null;
  /** Images the worker asked for and has not got, those on their way, and those it holds. */
  private readonly wanted = new Set<string>();
  private readonly converting = new Set<string>();
  private readonly held = new Set<string>();
  private readonly statWaiters: ((s: GpuStats | null) => void)[] = [];
  private readonly diagnostics: GpuDiagnostics;

  constructor(
    host: HTMLElement,
    private readonly options: GpuBoardOptions,
  ) {
    this.timers = options.timers ?? realTimers;
    this.flow = new FrameFlow(this.timers, {
      send: (frame) => this.post(frame, transferables(frame)),
      late: (ms) => this.fail(`${GPU_TEXT.firstDrawLate} ${Math.round(ms)} ms (${this.backendName || options.mode})`),
    });
    this.canvas = host.ownerDocument.createElement('canvas');
    this.canvas.dataset.layer = 'gpu';
    Object.assign(this.canvas.style, { position: 'absolute', left: '0', top: '0', transformOrigin: '0 0' });
    host.insertBefore(this.canvas, host.firstChild);
    openBoards += 1;
    try {
      const offscreen = this.canvas.transferControlToOffscreen();
      const worker = (options.worker ?? startWorker)();
      this.worker = worker;
      worker.onmessage = (e: MessageEvent<FromWorker>) => this.onMessage(e.data);
      worker.onerror = (e: ErrorEvent) => {
        e.preventDefault();
        this.fail(`${GPU_TEXT.worker} ${e.message || 'error'}`);
      };
      worker.onmessageerror = () => this.fail(`${GPU_TEXT.worker} messageerror`);
      const preferWebGpu = options.mode === 'gpu' && !webKitEngine(typeof navigator === 'object' ? navigator.userAgent : '');
      const init: InitMsg = { t: 'init', canvas: offscreen, preferWebGpu, msaa: options.msaa ?? true, fonts: options.fonts ?? {}, family: options.family ?? '' };
      worker.postMessage(init, [offscreen]);
    } catch (e) {
      this.release();
      throw e;
    }
    this.diagnostics = {
      mode: options.mode,
      backend: () => this.backendName,
      stats: () => this.stats(),
      lose: () => this.loseContext(),
      counts: this.flow.counts,
    };
    globalThis.norvantaBoardGpu = this.diagnostics;
  }

  /** Still usable: not failed and not disposed. */
  get ok(): boolean {
    return this.alive;
  }

  get backend(): string {
    return this.backendName;
  }

  /** Canvas size in device px and its scale (canvas px per board unit at zoom 1). */
  resize(w: number, h: number, scale: number): void {
    if (!this.alive) return;
    this.scale = scale;
    this.flow.add({ resize: { w, h, scale } });
  }

  /**
   * The page surface and dot colours (CSS; no grid colour: no dots), the ink palettes and the
   * placeholder labels. Sent only when something changed.
   */
  colors(bg: string, grid: string | null, palette: Palette, label: { wait: string; gone: string }, chalkPalette: Palette): void {
    if (!this.alive) return;
    this.palette = palette;
    this.chalkPalette = chalkPalette;
    const key = `${bg}|${grid ?? ''}|${label.wait}|${label.gone}`;
    if (key === this.colourKey) return;
    this.colourKey = key;
    this.flow.add({ colors: { bg: rgba8(bg), grid: grid === null ? 0 : rgba8(grid), text: '#808080' }, label: { ...label } });
  }

  /** The page in view: what changed since the last call, the z order and the skip set. */
  page(pageId: string, page: PageState, skip: ReadonlySet<string>): void {
    if (!this.alive) return;
    this.look = lookOf(page.background, this.palette, this.chalkPalette);
    const changes = this.diff.page(pageId, page, this.look, backgroundKey(page, this.scale));
    const skipped = this.diff.handlesOf(skip);
    this.flow.add({ ...(changes ? { page: changes } : {}), skip: skipped });
  }

  view(view: CoreView): void {
    if (!this.alive) return;
    this.flow.add({ view: { x: view.x, y: view.y, zoom: view.zoom } });
  }

  /** Ghosts and the own stroke (kinds with a mesh only) and, during a drag, its matrix and handles. */
  live(items: readonly LiveItem[], xf: DragPreview | null, page: Pick<PageState, 'background'>): void {
    if (!this.alive) return;
    const look = this.look ?? lookOf(page.background, this.palette, this.chalkPalette);
    const out: GpuLive[] = [];
    for (const it of items) {
      const l = gpuLive(it, this.diff.handles.handle(`live:${it.id}`), it.alpha, look);
      if (l) out.push(l);
    }
    this.flow.add({ live: out, xf: xf && xf.ids.length > 0 ? { matrix: xf.matrix, handles: this.diff.handlesOf(xf.ids) } : null });
  }

  /** Where images come from; asks again for those the worker is still waiting for. */
  images(lookup: ImageLookup): void {
    this.lookup = lookup;
    for (const id of [...this.wanted]) this.answer(id);
  }

  /** Sends the pending frame unless one is still in flight. */
  flush(): void {
    if (this.alive) this.flow.flush();
  }

  /** The worker's statistics, none when it does not answer within a second. */
  stats(): Promise<GpuStats | null> {
    if (!this.alive) return Promise.resolve(null);
    return new Promise((resolve) => {
      let done = false;
      const finish = (s: GpuStats | null) => {
        if (done) return;
        done = true;
        resolve(s);
      };
      this.statWaiters.push(finish);
      this.timers.setTimeout(() => finish(null), STATS_WAIT_MS);
      this.post({ t: 'stats' });
    });
  }

  /** Diagnostics: the worker loses its GPU context (the board then falls back to 2-D). */
  loseContext(): void {
    if (this.alive) this.post({ t: 'lose' });
  }

  dispose(): void {
    if (!this.alive) return;
    this.alive = false;
    this.release();
  }

  // ---- inside -------------------------------------------------------------------------------------

  private post(msg: ToWorker, transfer: Transferable[] = []): void {
    try {
      this.worker?.postMessage(msg, transfer);
    } catch (e) {
      this.fail(`${GPU_TEXT.worker} ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  private onMessage(m: FromWorker): void {
    if (!this.alive) return;
    switch (m.t) {
      case 'ready':
        this.backendName = m.backend;
        this.flow.ready();
        this.options.onReady?.(m.backend);
        break;
      case 'drawn':
        if (this.flow.drawn(m.seq)) this.options.onFirstDraw?.();
        this.options.onDrawn?.(m.seq);
        break;
      case 'error':
        this.fail(m.message);
        break;
      case 'need':
        this.wanted.add(m.assetId);
        this.answer(m.assetId);
        break;
      case 'drop':
        for (const id of m.assetIds) this.held.delete(id);
        break;
      case 'stats': {
        const { t: _t, ...stats } = m;
        for (const w of this.statWaiters.splice(0)) w(stats);
        break;
      }
    }
  }

  /** The source of an image the worker wants: a ruled background drawn here, else the engine's image. */
  private source(id: string): CanvasImageSource | 'gone' | null | undefined {
    if (!id.startsWith('ruled:')) return this.lookup?.(id);
    const background = /^ruled:([a-z_]+)/.exec(id)?.[1] as Background | undefined;
    const width = Number(/@(\d+)$/.exec(id)?.[1] ?? 0);
    if (!background || !(width > 0)) return 'gone';
    const chalk = isChalk(background);
    return ruledImage(id, ruleColours(chalk, this.chalkPalette), chalk ? chalkSurface(background) : '#FFFFFF', width);
  }

  /** Sends an image the worker asked for once it can be had; a need between frames goes at once. */
  private answer(id: string): void {
    if (!this.alive || this.converting.has(id) || this.held.has(id)) return;
    const src = this.source(id);
    if (!src) return;
    this.wanted.delete(id);
    if (src === 'gone') {
      this.held.add(id);
      this.flow.add({ images: [{ assetId: id, bitmap: null }] });
      this.flow.flush();
      return;
    }
    this.converting.add(id);
    bitmapOf(src).then(
      (bitmap) => {
        this.converting.delete(id);
        if (!this.alive) {
          bitmap.close();
          return;
        }
        this.held.add(id);
        this.flow.add({ images: [{ assetId: id, bitmap }] });
        this.flow.flush();
      },
      // An image that cannot be decoded keeps its placeholder.
      () => this.converting.delete(id),
    );
  }

  private fail(reason: string): void {
    if (!this.alive) return;
    this.alive = false;
    this.release();
    this.options.onFail(reason);
  }

  private release(): void {
    this.flow.stop();
    for (const w of this.statWaiters.splice(0)) w(null);
    this.worker?.terminate();
    this.worker = null;
    this.canvas.remove();
    openBoards = Math.max(0, openBoards - 1);
    if (globalThis.norvantaBoardGpu === this.diagnostics) globalThis.norvantaBoardGpu = undefined;
  }
}

