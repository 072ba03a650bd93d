// Loading the board renderer module and wrapping it as renderer objects. The module is compiled
// once; each renderer is an instance of its own (one canvas, one GPU back end behind the module's
// "gpu" import table). Arguments travel through one scratch block in the instance's memory.
// A trap inside the module makes that renderer unhealthy for good and is thrown to the caller,
// which gives way to 2-D drawing.
import { base64Bytes } from '../core/load';
import { RENDER_ABI, type Handles, type Kind, type LoadRenderer, type Renderer, type RendererModule } from './rendererTypes';
import { webgl2Backend, type GpuBackend } from './webgl2';

export { RENDER_ABI, KIND, GEOM } from './rendererTypes';
export type { Kind, Handles, Renderer, RendererModule, LoadRenderer } from './rendererTypes';

/** Pixels go to the module in bands of at most this many bytes. */
export const BAND_BYTES = 4 * 1024 * 1024;

interface RenderExports {
  memory: WebAssembly.Memory;
  br_abi(): number;
  br_alloc(n: number): number;
  br_free(p: number): void;
  br_new(): number;
  br_dispose(): void;
  br_heap_live(): number;
  br_heap_peak(): number;
  br_resize(w: number, h: number): void;
  br_set_view(x: number, y: number, zoom: number, scale: number, dot: number): void;
  br_set_colors(bg: number, grid: number, on: number): void;
  br_put(h: number, kind: number, rgba: number, geom: number, nGeom: number, pts: number, nPts: number, ink: number, nInk: number): void;
  br_put_image(h: number, pxW: number, pxH: number, x: number, y: number, w: number, hh: number, rot: number, px: number, py: number): number;
  br_image_rows(h: number, y0: number, rgba: number, bytes: number): void;
  br_remove(h: number): void;
  br_clear(): void;
  br_set_order(handles: number, n: number): void;
  br_set_skip(handles: number, n: number): void;
  br_set_xf(matrix: number, nMatrix: number, handles: number, n: number): void;
  br_begin_live(): void;
  br_put_live(h: number, kind: number, rgba: number, alpha: number, geom: number, nGeom: number, pts: number, nPts: number, ink: number, nInk: number): void;
  br_end_live(): void;
  br_render(): number;
  br_healthy(): number;
  br_compact_idle(): number;
  br_last_draws(): number;
  br_last_live_meshed(): number;
}

/** The import table needs the memory before the instance exists: it reads it through this. */
class Memory {
  instance: WebAssembly.Memory | null = null;
  buffer(): ArrayBuffer {
    return this.instance ? this.instance.buffer : new ArrayBuffer(0);
  }
}

const align8 = (n: number) => (n + 7) & ~7;

class ModuleRenderer implements Renderer {
  private scratch = 0;
  private scratchLen = 0;
  private broken = false;
  private disposed = false;
  /** Texture widths in px by handle, to cut pixel rows into bands. */
  private readonly widths = new Map<number, number>();

  constructor(
    private readonly ex: RenderExports,
    private readonly gpu: GpuBackend,
    private readonly onDispose: () => void,
  ) {}

  /** Runs a module call; a trap breaks this renderer for good and is rethrown. */
  private call<T>(fn: () => T): T {
    if (this.disposed) throw new Error('board-render: renderer disposed');
    if (this.broken) throw new Error('board-render: module faulted');
    try {
      return fn();
    } catch (e) {
      if (e instanceof WebAssembly.RuntimeError) this.broken = true;
      throw e;
    }
  }

  /** Places byte blocks one after another (8-byte aligned) in the scratch block; their addresses. */
  private place(blocks: readonly (ArrayBufferView | null)[]): number[] {
    let total = 0;
    for (const b of blocks) total += align8(b ? b.byteLength : 0);
    if (total > this.scratchLen) {
      if (this.scratch) this.ex.br_free(this.scratch);
      let size = 4096;
      while (size < total) size *= 2;
      this.scratch = this.ex.br_alloc(size);
      this.scratchLen = size;
    }
    const heap = new Uint8Array(this.ex.memory.buffer);
    const at: number[] = [];
    let o = this.scratch;
    for (const b of blocks) {
      at.push(o);
      if (b) heap.set(new Uint8Array(b.buffer, b.byteOffset, b.byteLength), o);
      o += align8(b ? b.byteLength : 0);
    }
    return at;
  }

  backend(): string {
    return this.gpu.name;
  }

  resize(w: number, h: number): void {
    this.call(() => {
      this.gpu.resize(w, h);
      this.ex.br_resize(Math.max(1, Math.floor(w)), Math.max(1, Math.floor(h)));
    });
  }

  set_view(x: number, y: number, zoom: number, scale: number, dotRadius: number): void {
    this.call(() => this.ex.br_set_view(x, y, zoom, scale, dotRadius));
  }

  set_colors(bg: number, grid: number, gridOn: boolean): void {
    this.call(() => this.ex.br_set_colors(bg >>> 0, grid >>> 0, gridOn ? 1 : 0));
  }

  put(h: number, kind: Kind, rgba: number, geom: Float32Array, pts: Float32Array, ink: Uint8Array | null): void {
    this.call(() => {
      const [g, p, i] = this.place([geom, pts, ink]);
      this.ex.br_put(h >>> 0, kind, rgba >>> 0, g!, geom.length, p!, pts.length, i!, ink ? ink.length : 0);
    });
  }

  put_image(h: number, pxW: number, pxH: number, x: number, y: number, w: number, hh: number, rot: number, px: number, py: number): boolean {
    return this.call(() => {
      const ok = this.ex.br_put_image(h >>> 0, pxW >>> 0, pxH >>> 0, x, y, w, hh, rot, px, py) !== 0;
      if (ok) this.widths.set(h >>> 0, pxW >>> 0);
      else this.widths.delete(h >>> 0);
      return ok;
    });
  }

  image_rows(h: number, y0: number, rgba: Uint8Array | Uint8ClampedArray): void {
    this.call(() => {
      const width = this.widths.get(h >>> 0);
      if (!width) return;
      // Whole rows, in bands of at most BAND_BYTES.
      const rowBytes = width * 4;
      const bandRows = Math.max(1, Math.floor(BAND_BYTES / rowBytes));
      const rows = Math.floor(rgba.byteLength / rowBytes);
      for (let r = 0; r < rows; r += bandRows) {
        const n = Math.min(bandRows, rows - r) * rowBytes;
        const [at] = this.place([new Uint8Array(rgba.buffer, rgba.byteOffset + r * rowBytes, n)]);
        this.ex.br_image_rows(h >>> 0, y0 + r, at!, n);
      }
    });
  }

  remove(h: number): void {
    this.widths.delete(h >>> 0);
    this.call(() => this.ex.br_remove(h >>> 0));
  }

  clear(): void {
    this.widths.clear();
    this.call(() => this.ex.br_clear());
  }

  private handles(list: Handles): Uint32Array {
    return list instanceof Uint32Array ? list : Uint32Array.from(list);
  }

  set_order(handles: Handles): void {
    this.call(() => {
      const hs = this.handles(handles);
      const [at] = this.place([hs]);
      this.ex.br_set_order(at!, hs.length);
    });
  }

  set_skip(handles: Handles): void {
    this.call(() => {
      const hs = this.handles(handles);
      const [at] = this.place([hs]);
      this.ex.br_set_skip(at!, hs.length);
    });
  }

  set_xf(matrix: ArrayLike<number>, handles: Handles): void {
    this.call(() => {
      const m = Float32Array.from(matrix);
      const hs = this.handles(handles);
      const [a, b] = this.place([m, hs]);
      this.ex.br_set_xf(a!, m.length, b!, hs.length);
    });
  }

  begin_live(): void {
    this.call(() => this.ex.br_begin_live());
  }

  put_live(h: number, kind: Kind, rgba: number, alpha: number, geom: Float32Array, pts: Float32Array, ink: Uint8Array | null): void {
    this.call(() => {
      const [g, p, i] = this.place([geom, pts, ink]);
      this.ex.br_put_live(h >>> 0, kind, rgba >>> 0, alpha, g!, geom.length, p!, pts.length, i!, ink ? ink.length : 0);
    });
  }

  end_live(): void {
    this.call(() => this.ex.br_end_live());
  }

  render(): boolean {
    return this.call(() => this.ex.br_render() !== 0);
  }

  healthy(): boolean {
    if (this.broken || this.disposed) return false;
    return this.call(() => this.ex.br_healthy() !== 0);
  }

  compact_idle(): boolean {
    return this.call(() => this.ex.br_compact_idle() !== 0);
  }

  last_draws(): number {
    return this.call(() => this.ex.br_last_draws());
  }

  /** Vertices re-meshed by the last `put_live` (a growing pen stroke re-meshes only its tail). */
  last_live_meshed(): number {
    return this.call(() => this.ex.br_last_live_meshed());
  }

  dispose(): void {
    if (this.disposed) return;
    try {
      if (!this.broken) this.ex.br_dispose();
    } catch {
      // a faulted instance is dropped as it is
    }
    this.gpu.dispose();
    this.disposed = true;
    this.onDispose();
  }
}

export type RendererObject = ModuleRenderer;

/** Compiles the module; renderers are its instances. */
export async function rendererModule(bytes: Uint8Array): Promise<RendererModule> {
  const module = await WebAssembly.compile(bytes as BufferSource);
  // The version is read from an instance without a back end: `br_abi` touches no import.
  const probeImports = { gpu: new Proxy({}, { get: () => () => 0 }) } as unknown as WebAssembly.Imports;
  const probe = (await WebAssembly.instantiate(module, probeImports)).exports as unknown as RenderExports;
  const abi = probe.br_abi();
  const open = new Set<RenderExports>();
  let retiredPeak = 0;
  return {
    abi: () => abi,
    module_bytes: bytes.byteLength,
    heap_live: () => [...open].reduce((s, ex) => s + (ex.br_heap_live() >>> 0), 0),
    heap_peak: () => Math.max(retiredPeak, [...open].reduce((s, ex) => s + (ex.br_heap_peak() >>> 0), 0)),
    memory_bytes: () => [...open].reduce((s, ex) => s + ex.memory.buffer.byteLength, 0),
    async create(canvas, preferWebGpu, msaa) {
      void preferWebGpu; // WebGPU back end: not offered yet; WebGL2 serves every engine here
      const memory = new Memory();
      const gpu = webgl2Backend(canvas, msaa, memory);
      if (!gpu) throw new Error('board-render: không có WebGL2');
      const instance = await WebAssembly.instantiate(module, { gpu: gpu.imports } as WebAssembly.Imports);
      const ex = instance.exports as unknown as RenderExports;
      memory.instance = ex.memory;
      if (!ex.br_new()) throw new Error('board-render: không tạo được bộ vẽ');
      open.add(ex);
      const r = new ModuleRenderer(ex, gpu, () => {
        retiredPeak = Math.max(retiredPeak, ex.br_heap_peak() >>> 0);
        open.delete(ex);
      });
      r.resize(canvas.width, canvas.height);
      return r;
    },
  };
}

let loaded: Promise<RendererModule> | null = null;

/** The board renderer module of this interface (its bytes are in the bundle), or the given bytes. */
export const loadRenderer: LoadRenderer = (bytes) => {
  if (bytes) return rendererModule(bytes);
  loaded ??= import('../../gen/board_render_wasm').then(({ WASM_BYTES_BASE64 }) => rendererModule(base64Bytes(WASM_BYTES_BASE64)));
  return loaded;
};
