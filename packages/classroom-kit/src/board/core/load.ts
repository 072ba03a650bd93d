// Loading and calling the board core, the interface's compiled module. Loaded once per loaded
// interface; one runtime holds the instance, a scratch buffer inside the module reused for every
// call's arguments, the fault count and the epoch. A trap inside the module rebuilds only the
// instance (new epoch); nothing is ever thrown to a caller: a failed call answers null.
//
// The module's bytes come from a generated module (base64) rather than a fetch of the .wasm file:
// the desktop host serves the interface from a custom scheme that refuses fetch() of the page's
// own files (Qt 6.4), while an inlined module loads the same way in the host, in browsers, in
// workers and in Node. The cost is a third more bytes in the bundle, paid once per load.

export const ABI_VERSION = 5;
export const CALL_FAILED = 0xffffffff;
export const OUTLINE_UNKNOWN_BRUSH = 0x80000000;

export const OP = {
  OWN_BEGIN: 1,
  OWN_POINT: 2,
  OWN_TICK: 3,
  OWN_END: 4,
  OWN_CANCEL: 5,
  OWN_PUSH: 6,
  RECV: 10,
  COMMIT: 11,
  CANCEL: 12,
  REVOKE: 13,
  CLEAR_PAGE: 14,
  CLEAR_ALL: 15,
  VIEW_PAGE: 16,
  RTT: 17,
  TICK: 18,
  STATS: 19,
  SET_PERM: 20,
  BUCKET: 40,
  SAMPLE_HASH: 50,
  TEXT: 51,
  VERSION: 52,
  VS_ROLE: 60,
  VS_REMOTE: 61,
  VS_LOCK: 62,
  VS_INPUT: 63,
  VS_GESTURE_END: 64,
  VS_BACK: 65,
  VS_PAGE: 66,
  VS_HOLD: 67,
  VS_RESEND: 68,
  VS_TICK: 69,
  XF_HIT: 80,
  XF_BEGIN: 81,
  XF_UPDATE: 82,
  XF_END: 83,
  XF_APPLY: 84,
  IC_BEGIN: 90,
  IC_PUSH: 91,
  IC_TICK: 92,
  IC_END: 93,
  IC_CANCEL: 94,
  PEN_INK: 100,
  PEN_PIECE: 101,
  PEN_SHAPE: 102,
} as const;

export const FAULT_WARNING = 'board-core: lõi lỗi, dựng lại';
export const CALL_WARNING = 'board-core: lời gọi lỗi';

interface CoreExports {
  memory: WebAssembly.Memory;
  bc_alloc(length: number): number;
  bc_free(address: number, length: number): void;
  bc_out_ptr(): number;
  bc_core_new(): number;
  bc_core_drop(handle: number): void;
  bc_call(handle: number, op: number, address: number, length: number): number;
  bc_outline(brush: number, size: number, address: number, count: number): number;
}

import { Reader } from './wire';

export type Warn = (message: string, detail?: unknown) => void;

export class CoreRuntime {
  /** Rebuilds so far; a handle taken in an older epoch is gone. */
  epoch = 0;
  faults = 0;
  private ex!: CoreExports;
  private scratch = 0;
  private scratchLen = 0;
  // Views of the module's memory, renewed when the memory grows (its buffer is then replaced).
  private heap = new Uint8Array(0);
  private heapView = new DataView(new ArrayBuffer(0));

  constructor(
    private readonly module: WebAssembly.Module,
    private readonly warn: Warn = (m, d) => console.warn(m, d),
  ) {
    this.build();
  }

  private build(): void {
    const instance = new WebAssembly.Instance(this.module, {});
    this.ex = instance.exports as unknown as CoreExports;
    this.scratch = 0;
    this.scratchLen = 0;
  }

  /** Runs fn; a trap rebuilds the instance, any other exception is logged; both give null. */
  private guard<T>(fn: () => T): T | null {
    try {
      return fn();
    } catch (e) {
      if (e instanceof WebAssembly.RuntimeError) {
        this.faults += 1;
        this.epoch += 1;
        this.warn(FAULT_WARNING, e);
        try {
          this.build();
        } catch (again) {
          this.warn(CALL_WARNING, again);
        }
      } else {
        this.warn(CALL_WARNING, e);
      }
      return null;
    }
  }

  private memory(): Uint8Array {
    const buffer = this.ex.memory.buffer;
    if (this.heap.buffer !== buffer) {
      this.heap = new Uint8Array(buffer);
      this.heapView = new DataView(buffer);
    }
    return this.heap;
  }

  private place(bytes: Uint8Array): number {
    if (bytes.length > this.scratchLen) {
      if (this.scratch) this.ex.bc_free(this.scratch, this.scratchLen);
      let size = 1024;
      while (size < bytes.length) size *= 2;
      this.scratch = this.ex.bc_alloc(size);
      this.scratchLen = size;
    }
    this.memory().set(bytes, this.scratch);
    return this.scratch;
  }

  newHandle(): number | null {
    return this.guard(() => this.ex.bc_core_new());
  }

  dropHandle(handle: number): void {
    this.guard(() => this.ex.bc_core_drop(handle));
  }

  /** One operation: the result bytes (a copy), or null when the call failed or trapped. */
  call(handle: number, op: number, args: Uint8Array): Uint8Array | null {
    return this.callWith(handle, op, args, (r) => r.rest());
  }

  /**
   * One operation whose result `read` decodes straight from the module's memory, before any other
   * call can move it (decoded arrays are copies); null when the call failed or trapped, or when
   * the result is shorter than `read` expects (logged).
   */
  callWith<T>(handle: number, op: number, args: Uint8Array, read: (r: Reader) => T): T | null {
    return this.guard(() => {
      const at = this.place(args);
      const n = this.ex.bc_call(handle, op, at, args.length) >>> 0;
      if (n === CALL_FAILED) return null;
      const out = this.ex.bc_out_ptr();
      const heap = this.memory();
      return read(new Reader(heap, this.heapView, out, n));
    });
  }

  /** Closed outline polygon of a pen stroke, or null (call failed or brush unknown). */
  outline(brush: number, size: number, points: Float32Array): Float32Array | null {
    return this.guard(() => {
      const bytes = new Uint8Array(points.buffer, points.byteOffset, points.byteLength);
      const at = this.place(bytes);
      const r = this.ex.bc_outline(brush, size, at, points.length) >>> 0;
      if (r & OUTLINE_UNKNOWN_BRUSH) return null;
      const out = this.ex.bc_out_ptr();
      return new Float32Array(this.ex.memory.buffer.slice(out, out + r * 4));
    });
  }
}

function base64Bytes(b64: string): Uint8Array {
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** Compiles module bytes into a runtime whose `VERSION` answers 5, or null. */
export async function runtimeFrom(bytes: Uint8Array, warn?: Warn): Promise<CoreRuntime | null> {
  const module = await WebAssembly.compile(bytes as BufferSource);
  const rt = new CoreRuntime(module, warn);
  const h = rt.newHandle();
  if (h === null) return null;
  const v = rt.call(h, OP.VERSION, new Uint8Array(0));
  rt.dropHandle(h);
  if (!v || v.length < 4 || new DataView(v.buffer, v.byteOffset).getUint32(0, true) !== ABI_VERSION) return null;
  return rt;
}

let loading: Promise<CoreRuntime | null> | null = null;
let loaded: CoreRuntime | null = null;

/** The board core once loaded (null while loading or when absent). */
export function loadedBoardCore(): CoreRuntime | null {
  return loaded;
}

/** The board core of this interface: loaded at the first request, null when absent for good. */
export function loadBoardCore(): Promise<CoreRuntime | null> {
  loading ??= (async () => {
    if (typeof WebAssembly !== 'object') return null;
    try {
      const { WASM_BYTES_BASE64 } = await import('../../gen/board_core_wasm');
      loaded = await runtimeFrom(base64Bytes(WASM_BYTES_BASE64));
      return loaded;
    } catch (e) {
      console.warn('board-core: không tải được', e);
      return null;
    }
  })();
  return loading;
}

export { base64Bytes };
