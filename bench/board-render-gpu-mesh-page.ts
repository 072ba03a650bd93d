// Browser side of the GPU renderer's meshing benchmark (board-render-gpu-mesh.mjs): the 5,000-stroke
// page meshed and uploaded by the board_render module beside the 2-D renderer building the same
// outlines; one committed stroke appended; a stroke in progress growing frame by frame, meshed
// from its tail against meshed whole; module size and heap figures.
import { startBoardCore } from '../packages/classroom-kit/src/board/core/index';
import { loadRenderer, GEOM, KIND } from '../packages/classroom-kit/src/board/gpu/renderer';
import type { BObject } from '../packages/classroom-kit/src/board/model/types';
import { drawObject, inkPaths, pageContext, parseRgb, BOARD_INKS } from '../packages/classroom-kit/src/board/render/index';
import { resetInkCache } from '../packages/classroom-kit/src/board/render/ink';
import { pageOf, type Stroke } from './board-page';
import { mean, median, quantile } from './timings';

function rgbaOf(color: string | undefined): number {
  const rgb = parseRgb(BOARD_INKS[color ?? 'black'] ?? '#000000') ?? [0, 0, 0];
  return (rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) | (255 << 24)) >>> 0;
}

async function run(strokes: Stroke[], opts: { count: number; width: number }) {
  const { page, spare } = pageOf(strokes, opts.count, 7);
  const objects = [...page.objects.values()];
  const w = opts.width;
  const h = Math.round((w * 9) / 16);
  const scale = w / 1600;
  const geom = (o: BObject) => {
    const g = new Float32Array(GEOM.length);
    g[GEOM.size] = o.props.size ?? 4;
    g[GEOM.scale] = scale;
    return g;
  };
  const args = (o: BObject) => ({ rgba: rgbaOf(o.props.color), geom: geom(o), pts: Float32Array.from(o.props.points), ink: o.props.ink ?? null });

  const mod = await loadRenderer();
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  document.body.appendChild(canvas);
  const r = await mod.create(canvas, false, true);
  const gl = canvas.getContext('webgl2') as WebGL2RenderingContext;
  const px = new Uint8Array(4);
  const settleGl = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  r.resize(w, h);
  r.set_view(0, 0, 1, scale, Math.max(0.8, 1.6 * scale));
  r.set_colors(0xffffffff, 0xff999999, false);

  // The page meshed and uploaded (the arrays converted beforehand, as the worker receives them).
  const prepared = objects.map(args);
  let t = performance.now();
  prepared.forEach((a, i) => r.put(i + 1, KIND.ink, a.rgba, a.geom, a.pts, a.ink));
  r.set_order(prepared.map((_, i) => i + 1));
  settleGl();
  const meshMs = performance.now() - t;
  t = performance.now();
  r.render();
  settleGl();
  const firstFrameMs = performance.now() - t;
  const draws = r.last_draws();

  // Peer: the 2-D renderer building the same outlines: the first time with the ink shapes from
  // the board core (as the module computes them), then again from its cached shapes.
  const outlines: number[] = [];
  for (let k = 0; k < 3; k++) {
    resetInkCache();
    t = performance.now();
    for (const o of objects) inkPaths(o.props, scale);
    outlines.push(performance.now() - t);
  }

  // Appending one committed stroke: meshing and upload alone, and with the frame that shows it.
  const appendPut: number[] = [];
  const appendFrame: number[] = [];
  const order = prepared.map((_, i) => i + 1);
  let next = prepared.length + 1;
  for (const o of spare) {
    const a = args(o);
    t = performance.now();
    r.put(next, KIND.ink, a.rgba, a.geom, a.pts, a.ink);
    appendPut.push(performance.now() - t);
    order.push(next++);
    r.set_order(order);
    r.render();
    settleGl();
    appendFrame.push(performance.now() - t);
  }
  // Peer: the 2-D renderer's append (ink shape, outline and fill on top of the static layer).
  const c2 = document.createElement('canvas');
  c2.width = w;
  c2.height = h;
  const ctx = c2.getContext('2d') as CanvasRenderingContext2D;
  const dc = pageContext(ctx, page, scale, { palette: BOARD_INKS });
  const append2d: number[] = [];
  resetInkCache();
  for (const o of spare) {
    t = performance.now();
    drawObject(dc, o);
    ctx.getImageData(0, 0, 1, 1);
    append2d.push(performance.now() - t);
  }

  // A stroke in progress: 600 points arriving 5 per frame, meshed from the tail (one handle) and
  // meshed whole (a new handle every frame, as without tail meshing).
  const growing: number[] = [];
  for (let k = 0; growing.length < 1200; k++) {
    const p = strokes[k % strokes.length]!.points;
    const dx = (growing.length ? growing[growing.length - 2]! : 400) - p[0]!;
    const dy = (growing.length ? growing[growing.length - 1]! : 400) - p[1]!;
    for (let i = 0; i + 1 < p.length && growing.length < 1200; i += 2) growing.push(p[i]! + dx, p[i + 1]! + dy);
  }
  const grow = Float32Array.from(growing);
  const liveGeom = new Float32Array(GEOM.length);
  liveGeom[GEOM.size] = 3;
  liveGeom[GEOM.scale] = scale;
  const tail: number[] = [];
  const whole: number[] = [];
  let tailVerts = 0;
  let wholeVerts = 0;
  // Both ways twice, alternating; the second round counts (the first warms the code paths up).
  for (let round = 0; round < 2; round++) {
    if (round) {
      tail.length = 0;
      whole.length = 0;
      tailVerts = 0;
      wholeVerts = 0;
    }
    for (let n = 10; n <= 600; n += 5) {
      const pts = grow.subarray(0, 2 * n);
      t = performance.now();
      r.begin_live();
      r.put_live(1, KIND.ink, 0xff0000ff, 1, liveGeom, pts, null);
      r.end_live();
      tail.push(performance.now() - t);
      tailVerts += r.last_live_meshed();
    }
    for (let n = 10; n <= 600; n += 5) {
      const pts = grow.subarray(0, 2 * n);
      t = performance.now();
      r.begin_live();
      r.put_live(100000 + n, KIND.ink, 0xff0000ff, 1, liveGeom, pts, null);
      r.end_live();
      whole.push(performance.now() - t);
      wholeVerts += r.last_live_meshed();
    }
  }
  r.begin_live();
  r.end_live();

  // Storage after removing every third stroke, then compacted.
  for (let i = 3; i <= prepared.length; i += 3) r.remove(i);
  const left = order.filter((hh) => hh > prepared.length || hh % 3 !== 0);
  r.set_order(left);
  r.render();
  settleGl();
  const drawsHoles = r.last_draws();
  t = performance.now();
  const compacted = r.compact_idle();
  settleGl();
  const compactMs = performance.now() - t;
  r.render();
  const drawsCompacted = r.last_draws();

  const figures = {
    objects: objects.length,
    points: objects.reduce((n, o) => n + o.props.points.length / 2, 0),
    canvas: [w, h],
    backend: r.backend(),
    meshMs,
    outlineMs: outlines[0]!,
    outlineCachedMs: median(outlines.slice(1)),
    firstFrameMs,
    draws,
    appendPutMs: mean(appendPut),
    appendPutP99: quantile(appendPut, 0.99),
    appendFrameMs: median(appendFrame),
    append2dMs: mean(append2d),
    liveTailMs: mean(tail),
    liveWholeMs: mean(whole),
    liveTailVerts: tailVerts,
    liveWholeVerts: wholeVerts,
    drawsHoles,
    drawsCompacted,
    compacted,
    compactMs,
    moduleKiB: mod.module_bytes / 1024,
    memoryMiB: mod.memory_bytes() / 2 ** 20,
    heapMiB: mod.heap_live() / 2 ** 20,
    peakMiB: mod.heap_peak() / 2 ** 20,
  };
  r.dispose();

  // The same first frame without multisampling (on a software rasteriser MSAA costs the most).
  const plain = document.createElement('canvas');
  plain.width = w;
  plain.height = h;
  const r1 = await mod.create(plain, false, false);
  const gl1 = plain.getContext('webgl2') as WebGL2RenderingContext;
  r1.resize(w, h);
  r1.set_view(0, 0, 1, scale, Math.max(0.8, 1.6 * scale));
  prepared.forEach((a, i) => r1.put(i + 1, KIND.ink, a.rgba, a.geom, a.pts, a.ink));
  r1.set_order(prepared.map((_, i) => i + 1));
  gl1.readPixels(0, 0, 1, 1, gl1.RGBA, gl1.UNSIGNED_BYTE, px);
  t = performance.now();
  r1.render();
  gl1.readPixels(0, 0, 1, 1, gl1.RGBA, gl1.UNSIGNED_BYTE, px);
  const plainFrameMs = performance.now() - t;
  r1.dispose();
  return { ...figures, plainFrameMs, plainBackend: r1.backend() };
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
