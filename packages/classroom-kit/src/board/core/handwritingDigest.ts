// Determinism probe of the board core: runs the module on the shared handwriting strokes and
// hashes (64-bit FNV-1a) the raw result bytes of PEN_INK and PEN_SHAPE for every stroke, plus
// SAMPLE_HASH. The native tests compute the same over the same strokes; equal digests mean
// byte-identical ink and shape. Self-contained (no imports, no closures) so that a browser test can
// run this very function inside a page.

export interface DigestInput {
  wasmBase64: string;
  strokes: { points: number[]; times: number[] }[];
}

export interface DigestResult {
  digest: string;
  sampleHash: string;
  strokes: number;
}

export function handwritingDigest(input: DigestInput): DigestResult {
  const bin = atob(input.wasmBase64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  const ex = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as {
    memory: WebAssembly.Memory;
    bc_alloc(n: number): number;
    bc_out_ptr(): number;
    bc_core_new(): number;
    bc_call(h: number, op: number, at: number, n: number): number;
  };
  const handle = ex.bc_core_new();
  let h = 0xcbf29ce484222325n;
  const mask = 0xffffffffffffffffn;
  const feed = (b: Uint8Array) => {
    for (let i = 0; i < b.length; i++) h = ((h ^ BigInt(b[i]!)) * 0x100000001b3n) & mask;
  };
  const call = (op: number, args: Uint8Array): Uint8Array => {
    const at = ex.bc_alloc(Math.max(1, args.length));
    new Uint8Array(ex.memory.buffer, at, args.length).set(args);
    const n = ex.bc_call(handle, op, at, args.length) >>> 0;
    if (n === 0xffffffff) throw new Error(`board core op ${op} failed`);
    return new Uint8Array(ex.memory.buffer, ex.bc_out_ptr(), n).slice();
  };
  for (const s of input.strokes) {
    const n = s.points.length;
    const ink = new DataView(new ArrayBuffer(4 + n * 4 + 4 + s.times.length * 8 + 1));
    let o = 0;
    ink.setUint32(o, n, true);
    o += 4;
    for (const v of s.points) (ink.setFloat32(o, v, true), (o += 4));
    ink.setUint32(o, s.times.length, true);
    o += 4;
    for (const v of s.times) (ink.setFloat64(o, v, true), (o += 8));
    ink.setUint8(o, 1);
    const inkResult = call(100, new Uint8Array(ink.buffer));
    feed(inkResult);
    // PEN_SHAPE: the same f32 points and the ink byte block as PEN_INK returned it.
    const shapeArgs = new Uint8Array(4 + n * 4 + inkResult.length);
    shapeArgs.set(new Uint8Array(ink.buffer, 0, 4 + n * 4), 0);
    shapeArgs.set(inkResult, 4 + n * 4);
    feed(call(102, shapeArgs));
  }
  const hashResult = call(50, new Uint8Array(0));
  const sampleHash = new TextDecoder().decode(hashResult.subarray(4));
  return { digest: h.toString(16).padStart(16, '0'), sampleHash, strokes: input.strokes.length };
}
