// Browser side of the GPU board benchmark (board-render-gpu.mjs): the 5,000-stroke page drawn by
// the GPU board (render worker + compiled renderer module, WebGL2) and by the 2-D renderer on the
// same canvas size, each timed to finished pixels.
import { startBoardCore } from '../packages/classroom-kit/src/board/core/index';
import { GpuBoard } from '../packages/classroom-kit/src/board/gpu/client';
import type { GpuStats } from '../packages/classroom-kit/src/board/gpu/protocol';
import type { PageState } from '../packages/classroom-kit/src/board/model/types';
import { drawObject, drawPage, pageContext, pixelBox, placeCanvas, BOARD_INKS, CHALK_INKS } from '../packages/classroom-kit/src/board/render/index';
import { StaticCache } from '../packages/classroom-kit/src/board/surface/viewCache';
import type { CoreView } from '../packages/classroom-kit/src/board/view/fitWidth';
import { pageOf, type Stroke } from './board-page';
import { median, quantile } from './timings';

const settle = (ctx: CanvasRenderingContext2D) => ctx.getImageData(0, 0, 1, 1);

/** Frames of the pan/zoom gesture and strokes appended (a CPU rasteriser takes its time). */
const GESTURE_FRAMES = 60;
const APPENDS = 20;

/** A gesture: zooming 1 → 3 about a point over half its frames, then panning right. */
function gesture(): CoreView[] {
  const out: CoreView[] = [];
  let view = { x: 0, y: 0, zoom: 1 };
  const half = GESTURE_FRAMES / 2;
  for (let i = 0; i < GESTURE_FRAMES; i++) {
    if (i < half) {
      const zoom = 1 + (2 * (i + 1)) / half;
      view = { x: 600 - 600 / zoom, y: 300 - 300 / zoom, zoom };
    } else view = { ...view, x: Math.min(1600 - 1600 / view.zoom, view.x + 12) };
    out.push(view);
  }
  return out;
}

function twoD(page: PageState, spare: PageState['objects'] extends Map<string, infer O> ? O[] : never, width: number, rounds: number) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = Math.round((width * 9) / 16);
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  const scale = width / 1600;
  const dc = pageContext(ctx, page, scale, { palette: BOARD_INKS });
  drawPage(dc, page);
  settle(ctx);
  const full: number[] = [];
  for (let r = 0; r < rounds; r++) {
    const t = performance.now();
    drawPage(dc, page);
    settle(ctx);
    full.push(performance.now() - t);
  }
  const append: number[] = [];
  for (const o of spare) {
    const t = performance.now();
    drawObject(dc, o);
    settle(ctx);
    append.push(performance.now() - t);
  }
  const cache = new StaticCache();
  drawPage(dc, page);
  cache.capture(canvas, { x: 0, y: 0, zoom: 1 });
  const pan: number[] = [];
  for (const v of gesture()) {
    const t = performance.now();
    cache.compose(ctx, v, scale, (c) => drawPage(pageContext(c, page, scale, { palette: BOARD_INKS }), page));
    settle(ctx);
    pan.push(performance.now() - t);
  }
  return { full: median(full), append: median(append), panP50: median(pan), panP99: quantile(pan, 0.99) };
}

async function gpu(page: PageState, spare: PageState['objects'] extends Map<string, infer O> ? O[] : never, width: number, rounds: number) {
  const host = document.createElement('div');
  Object.assign(host.style, { position: 'absolute', left: '0', top: '0', width: `${width}px`, height: `${(width * 9) / 16}px` });
  document.body.append(host);
  let waiting: ((ms: number) => void) | null = null;
  let sentAt = 0;
  let failed: string | null = null;
  let ready!: () => void;
  const first = new Promise<void>((r) => (ready = r));
  const board = new GpuBoard(host, {
    mode: 'gl',
    onFail: (reason) => {
      failed = reason;
      ready();
    },
    onFirstDraw: () => ready(),
    // Every frame is timed from its sending to the worker's report that the GPU finished it.
    onDrawn: () => {
      const w = waiting;
      waiting = null;
      w?.(performance.now() - sentAt);
    },
    worker: () => new Worker(new URL('./board-render-gpu.worker.ts', import.meta.url), { type: 'module', name: 'board-render' }),
  });
  const frame = (change: () => void) =>
    new Promise<number>((resolve) => {
      waiting = resolve;
      change();
      sentAt = performance.now();
      board.flush();
    });
  const r = host.getBoundingClientRect();
  const box = pixelBox({ left: r.left, top: r.top, width: r.width, height: r.height }, 1);
  placeCanvas(board.canvas, box);
  board.resize(box.w, box.h, box.w / 1600);
  board.colors('#FFFFFF', null, BOARD_INKS, { wait: '', gone: '' }, CHALK_INKS);
  const firstMs = await frame(() => {
    board.page('p', page, new Set());
    board.view({ x: 0, y: 0, zoom: 1 });
  });
  await first;
  if (failed) throw new Error(failed);
  const full: number[] = [];
  for (let i = 0; i < rounds; i++) full.push(await frame(() => board.view({ x: 0, y: 0, zoom: 1 })));
  const append: number[] = [];
  for (const o of spare) {
    page.objects.set(o.id, o);
    append.push(await frame(() => board.page('p', page, new Set())));
  }
  const pan: number[] = [];
  for (const v of gesture()) pan.push(await frame(() => board.view(v)));
  const stats = (await board.stats()) as GpuStats;
  board.dispose();
  host.remove();
  return { firstMs, full: median(full), append: median(append), panP50: median(pan), panP99: quantile(pan, 0.99), stats };
}

async function run(strokes: Stroke[], opts: { count: number; width: number; rounds: number }) {
  const { page, spare: all } = pageOf(strokes, opts.count, 7);
  const spare = all.slice(0, APPENDS);
  const points = [...page.objects.values()].reduce((n, o) => n + o.props.points.length / 2, 0);
  const d2 = twoD(page, spare, opts.width, opts.rounds);
  const g = await gpu(page, spare, opts.width, opts.rounds);
  return { objects: opts.count, points, canvas: [opts.width, Math.round((opts.width * 9) / 16)], d2, g };
}

declare global {
  interface Window {
    bench: { run: typeof run };
    fixtureReady: boolean;
  }
}

void startBoardCore().then((ok) => {
  if (!ok) throw new Error('board core did not load');
  window.bench = { run };
  window.fixtureReady = true;
});
