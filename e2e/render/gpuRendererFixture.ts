// Browser side of the GPU renderer module's test: renderers on offscreen canvases (WebGL2 on
// Chromium's software rasteriser), driven through the object interface, their frames read back.
import { GEOM, KIND, loadRenderer, type Renderer, type RendererModule } from '../../packages/classroom-kit/src/board/gpu/renderer';
import { WASM_BYTES_BASE64 as TEST_MODULE } from '../../packages/classroom-kit/src/gen/board_render_test_wasm';
import { base64Bytes } from '../../packages/classroom-kit/src/board/core/load';

/** Canvas of the tests: the page at zoom 1 is 320 × 180 px (scale 0.2). */
const W = 320;
const H = 180;
const SCALE = W / 1600;

export const RED = 0xff2e2ebc;
export const BLUE = 0xffc94724;
export const YELLOW = 0xff00d4ff;
export const WHITE = 0xffffffff;

function geom(over: Partial<Record<keyof typeof GEOM, number>> = {}): Float32Array {
  const g = new Float32Array(GEOM.length);
  g[GEOM.size] = over.size ?? 4;
  g[GEOM.scale] = SCALE;
  for (const [k, v] of Object.entries(over)) g[GEOM[k as keyof typeof GEOM]] = v;
  return g;
}

function line(x0: number, y0: number, x1: number, y1: number, n = 24): Float32Array {
  const p = new Float32Array(2 * n);
  for (let i = 0; i < n; i++) {
    p[2 * i] = x0 + ((x1 - x0) * i) / (n - 1);
    p[2 * i + 1] = y0 + ((y1 - y0) * i) / (n - 1);
  }
  return p;
}

interface Frame {
  w: number;
  h: number;
  data: number[];
}

async function withRenderer<T>(mod: RendererModule, body: (r: Renderer, c: OffscreenCanvas) => T): Promise<Awaited<T>> {
  const canvas = new OffscreenCanvas(W, H);
  const r = await mod.create(canvas, false, true);
  r.resize(W, H);
  r.set_view(0, 0, 1, SCALE, 0);
  r.set_colors(WHITE, 0xff888888, false);
  try {
    return await body(r, canvas);
  } finally {
    r.dispose();
  }
}

/** The frame just drawn, as RGBA bytes. */
function read(canvas: OffscreenCanvas): Frame {
  const bmp = canvas.transferToImageBitmap();
  const c2 = new OffscreenCanvas(bmp.width, bmp.height);
  const ctx = c2.getContext('2d')!;
  ctx.drawImage(bmp, 0, 0);
  const img = ctx.getImageData(0, 0, bmp.width, bmp.height);
  return { w: img.width, h: img.height, data: Array.from(img.data) };
}

/** Pixel (r, g, b) at board point (x, y) of a frame at zoom 1. */
function at(f: Frame, x: number, y: number): [number, number, number] {
  const px = Math.floor(x * SCALE);
  const py = Math.floor(y * SCALE);
  const i = 4 * (py * f.w + px);
  return [f.data[i]!, f.data[i + 1]!, f.data[i + 2]!];
}

function differing(a: Frame, b: Frame, tol: number): number {
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (Math.abs(a.data[i]! - b.data[i]!) > tol || Math.abs(a.data[i + 1]! - b.data[i + 1]!) > tol || Math.abs(a.data[i + 2]! - b.data[i + 2]!) > tol) n++;
  }
  return n;
}

const fixture = {
  async basics() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      r.put(1, KIND.pen, RED, geom({ size: 20 }), line(200, 450, 1400, 450), null);
      r.put(2, KIND.rect, BLUE, geom({ size: 10, boxX: 300, boxY: 100, boxW: 400, boxH: 200, cx: 500, cy: 200 }), new Float32Array(0), null);
      r.set_order([1, 2]);
      const drew = r.render();
      const f = read(c);
      return {
        abi: mod.abi(),
        backend: r.backend(),
        drew,
        healthy: r.healthy(),
        pen: at(f, 800, 450),
        rectEdge: at(f, 500, 100),
        rectInside: at(f, 500, 200),
        empty: at(f, 100, 800),
        heap: mod.heap_live(),
        moduleBytes: mod.module_bytes,
      };
    });
  },

  /** Zoomed in: the view transform, and objects wholly outside the frame not drawn. */
  async zoomed() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      r.put(1, KIND.pen, RED, geom({ size: 20 }), line(200, 450, 1400, 450), null);
      r.put(2, KIND.rect, BLUE, geom({ size: 10, boxX: 300, boxY: 50, boxW: 400, boxH: 150, cx: 500, cy: 125 }), new Float32Array(0), null);
      r.put(3, KIND.pen, BLUE, geom({ size: 10 }), line(900, 600, 1300, 600), null);
      r.set_order([1, 2, 3]);
      r.render();
      const drawsAtFit = r.last_draws();
      read(c);
      r.set_view(600, 300, 2, SCALE, 0);
      r.render();
      const f = read(c);
      // Board point (x, y) lands at ((x − 600) × 0.4, (y − 300) × 0.4) px.
      const px = (x: number, y: number) => {
        const i = 4 * (Math.floor((y - 300) * 0.4) * f.w + Math.floor((x - 600) * 0.4));
        return [f.data[i]!, f.data[i + 1]!, f.data[i + 2]!] as [number, number, number];
      };
      return { drawsAtFit, draws: r.last_draws(), pen: px(800, 450), blue: px(1100, 600), empty: px(1100, 700) };
    });
  },

  /** Two crossing thick strokes under different orders and skip sets: the colour at the crossing. */
  async order() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      r.put(1, KIND.pen, RED, geom({ size: 40 }), line(200, 450, 1400, 450), null);
      r.put(2, KIND.pen, BLUE, geom({ size: 40 }), line(800, 100, 800, 800), null);
      const probe = () => {
        r.render();
        const f = read(c);
        return { cross: at(f, 800, 450), red: at(f, 400, 450), blue: at(f, 800, 200) };
      };
      r.set_order([1, 2]);
      const redBelow = probe();
      r.set_order([2, 1]);
      const blueBelow = probe();
      r.set_skip([1]);
      const skipped = probe();
      r.set_skip([]);
      r.set_order([2]);
      const unordered = probe();
      r.set_order([2, 1]);
      r.set_xf([1, 0, 0, 1, 0, 200], [1]);
      r.set_skip([1]);
      const dragged = r.render() ? at(read(c), 400, 650) : null;
      return { redBelow, blueBelow, skipped, unordered, dragged };
    });
  },

  /** Highlighter: multiplied over white and over ink, and no darkening where it crosses itself. */
  async highlight() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      r.put(1, KIND.pen, 0xff000000, geom({ size: 30 }), line(1000, 100, 1000, 800), null);
      // Out along y = 450 and back a little lower: the two passes overlap by half their width.
      const pts = new Float32Array([...line(200, 450, 1200, 450), ...line(1200, 459, 200, 459)]);
      r.put(2, KIND.highlight, YELLOW, geom(), pts, null);
      r.put(3, KIND.highlightOver, YELLOW, geom(), line(200, 700, 800, 700), null);
      r.set_order([1, 2, 3]);
      r.render();
      const f = read(c);
      return { single: at(f, 600, 447), double: at(f, 600, 452), overInk: at(f, 1000, 452), over: at(f, 500, 700) };
    });
  },

  /** A half-transparent red image over white (the module premultiplies), rotated by 90°. */
  async image() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      const accepted = r.put_image(7, 2, 2, 400, 300, 400, 200, Math.PI / 2, 600, 400);
      const refused = r.put_image(8, 5000, 10, 0, 0, 10, 10, 0, 0, 0);
      const px = new Uint8Array([255, 0, 0, 128, 255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255]);
      r.image_rows(7, 0, px);
      r.set_order([7]);
      r.render();
      const f = read(c);
      // Turned about its centre, the 400 × 200 box stands 200 wide and 400 tall.
      return { accepted, refused, left: at(f, 510, 350), right: at(f, 690, 350), outside: at(f, 450, 400) };
    });
  },

  /** A pen stroke growing over frames in the live layer: tail-only meshing, same look as committed. */
  async live() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      const full = line(200, 300, 1400, 600, 200);
      const meshed: number[] = [];
      for (let n = 20; n <= 200; n += 20) {
        r.begin_live();
        r.put_live(9, KIND.ink, BLUE, 1, geom({ size: 12 }), full.slice(0, 2 * n), null);
        meshed.push(r.last_live_meshed());
        r.end_live();
      }
      r.render();
      const liveFrame = read(c);
      // The same stroke meshed from scratch.
      r.begin_live();
      r.put_live(10, KIND.ink, BLUE, 1, geom({ size: 12 }), full, null);
      const whole = r.last_live_meshed();
      r.end_live();
      r.render();
      const fresh = read(c);
      r.begin_live();
      r.end_live();
      r.put(11, KIND.ink, BLUE, geom({ size: 12 }), full, null);
      r.set_order([11]);
      r.render();
      const committed = read(c);
      return { meshed, whole, liveVsFresh: differing(liveFrame, fresh, 0), liveVsCommitted: differing(liveFrame, committed, 0) };
    });
  },

  /** Removals and a scattered z order cost draws until the storage is compacted. */
  async compaction() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      const order: number[] = [];
      for (let i = 1; i <= 400; i++) {
        const y = 20 + (i % 40) * 21;
        const x = 40 + Math.floor(i / 40) * 150;
        r.put(i, KIND.pen, i % 2 ? RED : BLUE, geom({ size: 6 }), line(x, y, x + 120, y + 8, 12), null);
        order.push(i);
      }
      for (let i = 2; i <= 400; i += 4) r.remove(i);
      const kept = order.filter((h) => h % 4 !== 2);
      // Interleave the order: every neighbour pair lies apart in storage.
      const scattered = [...kept.filter((_, k) => k % 2 === 0), ...kept.filter((_, k) => k % 2 === 1)];
      r.set_order(scattered);
      r.render();
      const before = read(c);
      const drawsBefore = r.last_draws();
      const compacted = r.compact_idle();
      r.render();
      const after = read(c);
      const drawsAfter = r.last_draws();
      const again = r.compact_idle();
      return { drawsBefore, drawsAfter, compacted, again, changed: differing(before, after, 0) };
    });
  },

  /** A trap inside the module (the test build traps on a put of kind 250). */
  async trap() {
    const mod = await loadRenderer(base64Bytes(TEST_MODULE));
    return withRenderer(mod, (r) => {
      r.put(1, KIND.pen, RED, geom(), line(0, 0, 100, 100), null);
      let thrown = '';
      try {
        r.put(2, 250 as never, RED, geom(), line(0, 0, 100, 100), null);
      } catch (e) {
        thrown = e instanceof WebAssembly.RuntimeError ? 'RuntimeError' : String(e);
      }
      let after = '';
      try {
        r.render();
      } catch (e) {
        after = String(e);
      }
      return { thrown, healthy: r.healthy(), after };
    });
  },

  /** The context lost under the renderer. */
  async lose() {
    const mod = await loadRenderer();
    return withRenderer(mod, (r, c) => {
      r.put(1, KIND.pen, RED, geom(), line(0, 0, 100, 100), null);
      r.set_order([1]);
      const first = r.render() && r.healthy();
      const gl = c.getContext('webgl2') as WebGL2RenderingContext;
      gl.getExtension('WEBGL_lose_context')!.loseContext();
      return { first, drew: r.render(), healthy: r.healthy() };
    });
  },
};

declare global {
  interface Window {
    gpuFixture: typeof fixture;
    fixtureReady: boolean;
  }
}
window.gpuFixture = fixture;
window.fixtureReady = true;
