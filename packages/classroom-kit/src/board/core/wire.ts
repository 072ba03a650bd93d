// Argument and result encoding of the board core's call interface: little-endian scalars, strings
// as a u32 byte length and UTF-8, arrays as a u32 count and the elements, byte blocks as a u32
// length and the bytes. The writer starts at 256 bytes and doubles; the reader throws on a result
// shorter than its layout (the module and the interface disagree on the version), which the
// bridge catches like any failed call.

export const SHORT_RESULT = 'board-core: kết quả thiếu byte (lệch ABI?)';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class Writer {
  private buf = new Uint8Array(256);
  private view = new DataView(this.buf.buffer);
  private at = 0;

  private room(n: number): void {
    if (this.at + n <= this.buf.length) return;
    let size = this.buf.length * 2;
    while (size < this.at + n) size *= 2;
    const next = new Uint8Array(size);
    next.set(this.buf.subarray(0, this.at));
    this.buf = next;
    this.view = new DataView(next.buffer);
  }

  u8(v: number): this {
    this.room(1);
    this.buf[this.at++] = v;
    return this;
  }
  bool(v: boolean): this {
    return this.u8(v ? 1 : 0);
  }
  u32(v: number): this {
    this.room(4);
    this.view.setUint32(this.at, v >>> 0, true);
    this.at += 4;
    return this;
  }
  i32(v: number): this {
    this.room(4);
    this.view.setInt32(this.at, v | 0, true);
    this.at += 4;
    return this;
  }
  f32(v: number): this {
    this.room(4);
    this.view.setFloat32(this.at, v, true);
    this.at += 4;
    return this;
  }
  f64(v: number): this {
    this.room(8);
    this.view.setFloat64(this.at, v, true);
    this.at += 8;
    return this;
  }
  str(s: string): this {
    const bytes = encoder.encode(s);
    return this.bytes(bytes);
  }
  bytes(b: ArrayLike<number>): this {
    this.u32(b.length);
    this.room(b.length);
    this.buf.set(b, this.at);
    this.at += b.length;
    return this;
  }
  f32s(a: ArrayLike<number>): this {
    this.u32(a.length);
    this.room(a.length * 4);
    for (let i = 0; i < a.length; i++) this.view.setFloat32(this.at + i * 4, a[i]!, true);
    this.at += a.length * 4;
    return this;
  }
  f64s(a: ArrayLike<number>): this {
    this.u32(a.length);
    this.room(a.length * 8);
    for (let i = 0; i < a.length; i++) this.view.setFloat64(this.at + i * 8, a[i]!, true);
    this.at += a.length * 8;
    return this;
  }
  i32s(a: ArrayLike<number>): this {
    this.u32(a.length);
    for (let i = 0; i < a.length; i++) this.i32(a[i]!);
    return this;
  }
  u32s(a: ArrayLike<number>): this {
    this.u32(a.length);
    for (let i = 0; i < a.length; i++) this.u32(a[i]!);
    return this;
  }
  strs(a: readonly string[]): this {
    this.u32(a.length);
    for (const s of a) this.str(s);
    return this;
  }

  get length(): number {
    return this.at;
  }
  /** The written bytes (a view: valid until the next write). */
  bytesView(): Uint8Array {
    return this.buf.subarray(0, this.at);
  }
  reset(): this {
    this.at = 0;
    return this;
  }
}

export class Reader {
  private readonly buf: Uint8Array;
  private readonly view: DataView;
  private at: number;
  private readonly end: number;

  /** Reads `bytes`, or with `view`, the bytes at..at + length of the memory both span. */
  constructor(bytes: Uint8Array, view?: DataView, at = 0, length = bytes.length) {
    this.buf = bytes;
    this.view = view ?? new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.at = at;
    this.end = at + length;
  }

  private need(n: number): number {
    if (this.at + n > this.end) throw new Error(SHORT_RESULT);
    const at = this.at;
    this.at += n;
    return at;
  }

  u8(): number {
    return this.buf[this.need(1)]!;
  }
  bool(): boolean {
    return this.u8() !== 0;
  }
  u32(): number {
    return this.view.getUint32(this.need(4), true);
  }
  i32(): number {
    return this.view.getInt32(this.need(4), true);
  }
  f32(): number {
    return this.view.getFloat32(this.need(4), true);
  }
  f64(): number {
    return this.view.getFloat64(this.need(8), true);
  }
  str(): string {
    return decoder.decode(this.bytes());
  }
  bytes(): Uint8Array {
    const n = this.u32();
    const at = this.need(n);
    return this.buf.slice(at, at + n);
  }
  f32s(): Float32Array {
    const n = this.u32();
    const at = this.need(n * 4);
    const out = new Float32Array(n);
    for (let i = 0; i < n; i++) out[i] = this.view.getFloat32(at + i * 4, true);
    return out;
  }
  f64s(): Float64Array {
    const n = this.u32();
    const at = this.need(n * 8);
    const out = new Float64Array(n);
    for (let i = 0; i < n; i++) out[i] = this.view.getFloat64(at + i * 8, true);
    return out;
  }
  i32s(): Int32Array {
    const n = this.u32();
    const at = this.need(n * 4);
    const out = new Int32Array(n);
    for (let i = 0; i < n; i++) out[i] = this.view.getInt32(at + i * 4, true);
    return out;
  }
  u32s(): Uint32Array {
    const n = this.u32();
    const at = this.need(n * 4);
    const out = new Uint32Array(n);
    for (let i = 0; i < n; i++) out[i] = this.view.getUint32(at + i * 4, true);
    return out;
  }
  /** A copy of the bytes not read yet. */
  rest(): Uint8Array {
    const out = this.buf.slice(this.at, this.end);
    this.at = this.end;
    return out;
  }
  strs(): string[] {
    const n = this.u32();
    const out: string[] = [];
    for (let i = 0; i < n; i++) out.push(this.str());
    return out;
  }
}
