// The object interface of the GPU board renderer, the compiled module `board_render` as the render
// worker sees it. The module meshes every object kind, keeps the meshes in GPU storage and draws
// the page, the live layer and the drag preview; text and images reach it as textures the worker
// rasterised. One renderer per canvas; it works the same on an OffscreenCanvas inside a worker.

/** Interface version of the module; the worker refuses any other. */
export const RENDER_ABI = 9;

/** Mesh kinds (`put` / `put_live`). Text and images have no kind: they are textures. */
export const KIND = {
  pen: 0,
  highlight: 1,
  line: 2,
  arrow: 3,
  rect: 4,
  ellipse: 5,
  polygon: 6,
  highlightOver: 7,
  ink: 8,
} as const;
export type Kind = (typeof KIND)[keyof typeof KIND];

/**
 * Geometry of one object, ten floats: size, box x, box y, box w, box h, rotation (radians), box
 * centre x, box centre y, scale (canvas px per unit at zoom 1), dashed (1 or 0).
 */
export const GEOM = {
  size: 0,
  boxX: 1,
  boxY: 2,
  boxW: 3,
  boxH: 4,
  rot: 5,
  cx: 6,
  cy: 7,
  scale: 8,
  dashed: 9,
  length: 10,
} as const;

/** Handles are unsigned 32-bit numbers; handle 0 is the page background. */
export type Handles = Uint32Array | readonly number[];

export interface Renderer {
  /** For example "webgl2 msaa4" or "webgpu msaa4". */
  backend(): string;
  /** Canvas size in device pixels. */
  resize(w: number, h: number): void;
  /** View (board units, zoom 1..4), canvas px per unit at zoom 1, and the dot radius in px. */
  set_view(x: number, y: number, zoom: number, scale: number, dotRadius: number): void;
  /** Colours as RGBA8 numbers (red in the low byte); the dot grid is drawn when gridOn. */
  set_colors(bg: number, grid: number, gridOn: boolean): void;
  /**
   * A coloured mesh object, replacing the same handle. `pts` are x, y pairs in board units; `rgba`
   * is the ink colour with the object's own opacity (a tracing model's 0.3); the highlighter kinds
   * take their 35 % and 18-unit width inside the module. Rect and ellipse use the box of `geom`, or
   * the box of their first two points when the box is empty (while being drawn).
   */
  put(h: number, kind: Kind, rgba: number, geom: Float32Array, pts: Float32Array, ink: Uint8Array | null): void;
  /**
   * A texture object of pxW × pxH pixels whose box (x, y, w, h, board units) is rotated by rot
   * about (px, py); false when the size is refused (empty or beyond 4096 px a side).
   */
  put_image(h: number, pxW: number, pxH: number, x: number, y: number, w: number, hh: number, rot: number, px: number, py: number): boolean;
  /** Rows of straight-alpha RGBA pixels of a texture object from row y0 (at most 4 MiB a call). */
  image_rows(h: number, y0: number, rgba: Uint8Array | Uint8ClampedArray): void;
  remove(h: number): void;
  /** Removes every object and the live layer. */
  clear(): void;
  /** Bottom to top; an object absent from it is not drawn on the static layer. */
  set_order(handles: Handles): void;
  /** Objects not drawn on the static layer (being dragged or edited elsewhere). */
  set_skip(handles: Handles): void;
  /** Drag preview: the matrix a b c d e f (board units) applied to handles; empty = no drag. */
  set_xf(matrix: ArrayLike<number>, handles: Handles): void;
  /** The live layer of this frame: `begin_live`, each item with `put_live`, `end_live`. */
  begin_live(): void;
  put_live(h: number, kind: Kind, rgba: number, alpha: number, geom: Float32Array, pts: Float32Array, ink: Uint8Array | null): void;
  end_live(): void;
  /** Draws a frame; false when nothing could be drawn (context lost). */
  render(): boolean;
  /** False once the device or context is lost or the back end reported an error. */
  healthy(): boolean;
  /** Rebuilds the storage in z order when it is fragmented; true = a frame must be drawn. */
  compact_idle(): boolean;
  /** Draw calls of the last frame. */
  last_draws(): number;
  /** Vertices meshed by the last `put_live` (a growing pen stroke re-meshes only its tail). */
  last_live_meshed(): number;
  /** Releases every GPU resource; the renderer is unusable afterwards. */
  dispose(): void;
}

/** The loaded module: its version, the renderer factory and heap figures (bytes). */
export interface RendererModule {
  abi(): number;
  /** Tries WebGPU first when asked and offered, else WebGL2; rejects when neither works. */
  create(canvas: OffscreenCanvas | HTMLCanvasElement, preferWebGpu: boolean, msaa: boolean): Promise<Renderer>;
  heap_live(): number;
  heap_peak(): number;
  /** Size of the module's linear memory in bytes. */
  memory_bytes(): number;
  /** Size of the compiled module file in bytes. */
  readonly module_bytes: number;
}

/**
 * Loads the module (its bytes are part of the interface bundle). Tests may pass their own bytes:
 * the test build (`gen/board_render_test_wasm`) traps on a `put` of kind 250, as a fault inside
 * the module would.
 */
export type LoadRenderer = (bytes?: Uint8Array) => Promise<RendererModule>;
