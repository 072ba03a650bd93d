// Browser side of the board rendering benchmark (board-render.mjs): a page of 5,000 pen strokes
// from the handwriting fixture (bold-thin ink from the board core), drawn by the board renderer.
import { startBoardCore } from '../packages/classroom-kit/src/board/core/index';
import { drawObject, drawPage, inkPaths, pageContext, BOARD_INKS } from '../packages/classroom-kit/src/board/render/index';
import { StaticCache, viewMatrix } from '../packages/classroom-kit/src/board/surface/viewCache';
import { pageOf, type Stroke } from './board-page';
import { median, quantile } from './timings';

/** Canvas work is deferred until something reads the pixels: one pixel read ends every timing. */
const settle = (ctx: CanvasRenderingContext2D) => ctx.getImageData(0, 0, 1, 1);

async function run(strokes: Stroke[], opts: { count: number; width: number; rounds: number }) {
  const { page, spare } = pageOf(strokes, opts.count, 7);
  const canvas = document.createElement('canvas');
  canvas.width = opts.width;
  canvas.height = Math.round((opts.width * 9) / 16);
  document.body.appendChild(canvas);
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  const scale = canvas.width / 1600;
  const dc = pageContext(ctx, page, scale, { palette: BOARD_INKS });
  const points = [...page.objects.values()].reduce((n, o) => n + o.props.points.length / 2, 0);

  // Outlines built once (the renderer caches them per stroke); the first redraw pays for that.
  let t = performance.now();
  drawPage(dc, page);
  settle(ctx);
  const firstMs = performance.now() - t;

  const full: number[] = [];
  const floor: number[] = [];
  const paths = [...page.objects.values()].map((o) => ({ p: inkPaths(o.props, scale), color: BOARD_INKS[o.props.color ?? 'black']! }));
  for (let r = 0; r < opts.rounds; r++) {
    // Peer: the same outlines as plain Path2D fills in a tight loop on a cleared white canvas.
    t = performance.now();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    for (const { p, color } of paths) {
      ctx.fillStyle = color;
      ctx.fill(p.body);
      if (p.tail) ctx.fill(p.tail);
    }
    settle(ctx);
    floor.push(performance.now() - t);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    t = performance.now();
    drawPage(dc, page);
    settle(ctx);
    full.push(performance.now() - t);
  }

  // Appending one committed stroke (new points: its ink shape and outline are built, then filled).
  const append: number[] = [];
  for (const o of spare) {
    t = performance.now();
    drawObject(dc, o);
    settle(ctx);
    append.push(performance.now() - t);
  }

  // A pan/zoom gesture through the view cache: 180 frames zooming 1 → 3 about a point, then panning.
  const cache = new StaticCache();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  drawPage(dc, page);
  cache.capture(canvas, { x: 0, y: 0, zoom: 1 });
  const frames: number[] = [];
  let view = { x: 0, y: 0, zoom: 1 };
  for (let i = 0; i < 180; i++) {
    if (i < 90) {
      const zoom = 1 + (2 * (i + 1)) / 90;
      view = { x: 600 - 600 / zoom, y: 300 - 300 / zoom, zoom };
    } else {
      view = { ...view, x: Math.min(1600 - 1600 / view.zoom, view.x + 4) };
    }
    t = performance.now();
    cache.compose(ctx, view, scale, (c) => drawPage(pageContext(c, page, scale, { palette: BOARD_INKS }), page));
    settle(ctx);
    frames.push(performance.now() - t);
  }
  // Vectors after the gesture stops, zoomed in (objects outside the frame skipped).
  ctx.setTransform(...viewMatrix(view, scale));
  t = performance.now();
  drawPage(dc, page, { area: { x: view.x, y: view.y, w: 1600 / view.zoom, h: 900 / view.zoom } });
  settle(ctx);
  const settledMs = performance.now() - t;

  return {
    objects: page.objects.size,
    points,
    canvas: [canvas.width, canvas.height],
    firstMs,
    fullMs: median(full),
    floorMs: median(floor),
    appendMs: median(append),
    appendP99: quantile(append, 0.99),
    panP50: quantile(frames, 0.5),
    panP99: quantile(frames, 0.99),
    panMax: Math.max(...frames),
    panWorst: frames.map((ms, i) => [i, Math.round(ms)]).sort((a, b) => b[1]! - a[1]!).slice(0, 6),
    appendWorst: append.map((ms, i) => [i, Math.round(ms)]).sort((a, b) => b[1]! - a[1]!).slice(0, 4),
    settledMs,
  };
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
