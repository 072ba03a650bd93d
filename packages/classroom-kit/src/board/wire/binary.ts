/**
 * The byte-level reader and writer under the board wire's generated static codecs
 * (`gen/norvanta/collab/v1/wire_codec.ts`, written by scripts/gen-wire-codec.mjs).
 *
 * Built for the board's hot path: at 60 writers a client decodes thousands of stroke ops a second,
 * each a few hundred bytes of packed sint32 deltas, short ASCII ids and a handful of varints. The
 * writer fills one reused buffer (it keeps the size of the largest message written) and copies the
 * result out once; the reader walks the bytes allocating nothing but the values. Both behave byte for byte as protobuf-es does (the same value checks
 * and messages on encode, the same errors and the same leniency on decode), which the differential
 * test in `staticCodec.test.ts` holds them to.
 */

const INT32_MAX = 0x7fffffff;
const INT32_MIN = -0x80000000;
const UINT32_MAX = 0xffffffff;
const UINT64_MAX = 0xffffffffffffffffn;
const INT64_MAX = 0x7fffffffffffffffn;
const INT64_MIN = -0x8000000000000000n;
const TWO_32 = 4294967296;
const TWO_53 = 9007199254740992;
/** Strings up to this many UTF-16 units are written as ASCII by hand when they are. */
const ASCII_MAX = 64;
/** Strings up to this many bytes are read as ASCII by hand when they are. */
const SHORT_ASCII_MAX = 8;

const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const int64View = new DataView(new ArrayBuffer(8));
const int64Bytes = new Uint8Array(int64View.buffer);

/** Bytes of an unsigned 32-bit varint. */
function varintSize(value: number): number {
  return value < 0x80 ? 1 : value < 0x4000 ? 2 : value < 0x200000 ? 3 : value < 0x10000000 ? 4 : 5;
}

/** A field holding a value its type cannot carry, reported with the field as protobuf-es does. */
function invalid(field: string, what: string): Error {
  return new Error(`cannot encode field ${field} to binary: ${what}`);
}

function int32Of(value: unknown, field: string): number {
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n !== 'number') throw invalid(field, `invalid int32: ${typeof value}`);
  if (!Number.isInteger(n) || n > INT32_MAX || n < INT32_MIN) throw invalid(field, `invalid int32: ${n}`);
  return n;
}

function uint32Of(value: unknown, field: string): number {
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n !== 'number') throw invalid(field, `invalid uint32: ${typeof value}`);
  if (!Number.isInteger(n) || n > UINT32_MAX || n < 0) throw invalid(field, `invalid uint32: ${n}`);
  return n;
}

function int64Of(value: unknown, field: string, unsigned: boolean): bigint {
  let big: bigint;
  try {
    big = typeof value === 'bigint' ? value : BigInt(value as string);
  } catch (e) {
    throw invalid(field, e instanceof Error ? e.message : String(e));
  }
  if (unsigned ? big > UINT64_MAX || big < 0n : big > INT64_MAX || big < INT64_MIN) {
    throw invalid(field, `invalid ${unsigned ? 'uint64' : 'int64'}: ${String(value)}`);
  }
  return big;
}

/**
 * Writes one message into a buffer that is reused from message to message. Length-delimited
 * fields reserve one length byte and move the body when the length needs more (rare on the wire:
 * only bodies of 128 bytes and more).
 */
export class WireWriter {
  buf = new Uint8Array(4096);
  pos = 0;
  private lo = 0;
  private hi = 0;

  /** Starts a message; `finish` returns its bytes. */
  begin(): void {
    this.pos = 0;
  }

  finish(): Uint8Array {
    return this.buf.slice(0, this.pos);
  }

  /** Room for `n` more bytes. */
  ensure(n: number): void {
    const need = this.pos + n;
    if (need <= this.buf.length) return;
    let size = this.buf.length * 2;
    while (size < need) size *= 2;
    const grown = new Uint8Array(size);
    grown.set(this.buf.subarray(0, this.pos));
    this.buf = grown;
  }

  /** An unsigned 32-bit varint the caller has checked (tags, lengths). */
  varint32(value: number): void {
    this.ensure(5);
    const buf = this.buf;
    let pos = this.pos;
    while (value > 0x7f) {
      buf[pos++] = (value & 0x7f) | 0x80;
      value >>>= 7;
    }
    buf[pos++] = value;
    this.pos = pos;
  }

  /** Opens a length-delimited body; returns the mark for `join`. */
  fork(): number {
    this.ensure(1);
    return this.pos++;
  }

  /** Closes the body opened at `mark`, writing its length in front of it. */
  join(mark: number): void {
    const len = this.pos - mark - 1;
    if (len < 0x80) {
      this.buf[mark] = len;
      return;
    }
    const prefix = varintSize(len);
    this.ensure(prefix - 1);
    this.buf.copyWithin(mark + prefix, mark + 1, this.pos);
    this.pos = mark;
    this.varint32(len);
    this.pos += len;
  }

  raw(chunk: Uint8Array): void {
    this.ensure(chunk.length);
    this.buf.set(chunk, this.pos);
    this.pos += chunk.length;
  }

  int32(value: number, field: string): void {
    if (typeof value !== 'number' || (value | 0) !== value) value = int32Of(value, field);
    if (value >= 0) {
      this.varint32(value);
      return;
    }
    // Negative int32 is sign-extended to ten bytes.
    this.ensure(10);
    const buf = this.buf;
    let pos = this.pos;
    for (let i = 0; i < 9; i++) {
      buf[pos++] = (value & 0x7f) | 0x80;
      value >>= 7;
    }
    buf[pos++] = 1;
    this.pos = pos;
  }

  uint32(value: number, field: string): void {
    if (typeof value !== 'number' || value >>> 0 !== value) value = uint32Of(value, field);
    this.varint32(value);
  }

  sint32(value: number, field: string): void {
    if (typeof value !== 'number' || (value | 0) !== value) value = int32Of(value, field);
    this.varint32(((value << 1) ^ (value >> 31)) >>> 0);
  }

  /** A packed list of sint32 (point deltas, the bulk of the board's traffic); the tag is written by the caller. */
  packedSint32(items: readonly number[], field: string): void {
    const n = items.length;
    const mark = this.fork();
    this.ensure(n * 5);
    const buf = this.buf;
    let pos = this.pos;
    for (let i = 0; i < n; i++) {
      let v = items[i]!;
      if (typeof v !== 'number' || (v | 0) !== v) v = int32Of(v, field);
      let z = ((v << 1) ^ (v >> 31)) >>> 0;
      while (z > 0x7f) {
        buf[pos++] = (z & 0x7f) | 0x80;
        z >>>= 7;
      }
      buf[pos++] = z;
    }
    this.pos = pos;
    this.join(mark);
  }

  /** A packed list of uint32 (point times, pressures); the tag is written by the caller. */
  packedUint32(items: readonly number[], field: string): void {
    const mark = this.fork();
    for (const v of items) this.uint32(v, field);
    this.join(mark);
  }

  bool(value: boolean): void {
    this.ensure(1);
    this.buf[this.pos++] = value ? 1 : 0;
  }

  string(value: string): void {
    if (typeof value !== 'string') value = String(value);
    const len = value.length;
    if (len <= ASCII_MAX) {
      this.ensure(len + 1);
      const buf = this.buf;
      let pos = this.pos;
      buf[pos++] = len;
      let i = 0;
      for (; i < len; i++) {
        const c = value.charCodeAt(i);
        if (c > 0x7f) break;
        buf[pos++] = c;
      }
      if (i === len) {
        this.pos = pos;
        return;
      }
    }
    // TextEncoder writes lone surrogates as U+FFFD, as protobuf-es does.
    this.ensure(len * 3 + 5);
    const guess = varintSize(len * 3);
    const start = this.pos;
    const { written } = utf8Encoder.encodeInto(value, this.buf.subarray(start + guess));
    const prefix = varintSize(written);
    if (prefix !== guess) this.buf.copyWithin(start + prefix, start + guess, start + guess + written);
    this.varint32(written);
    this.pos += written;
  }

  bytes(value: Uint8Array, field: string): void {
    this.uint32(value.byteLength, field);
    this.raw(value);
  }

  private split64(value: unknown, field: string, unsigned: boolean): void {
    // Seqs and clock times: 0 to 2^53, where the double is exact (a larger value rounds to 2^53 or
    // above, a negative one stays negative).
    const n = typeof value === 'bigint' ? Number(value) : -1;
    if (n >= 0 && n < TWO_53) {
      this.lo = n >>> 0;
      this.hi = (n - this.lo) / TWO_32;
      return;
    }
    int64View.setBigInt64(0, int64Of(value, field, unsigned), true);
    this.lo = int64View.getUint32(0, true);
    this.hi = int64View.getUint32(4, true);
  }

  private varint64(lo: number, hi: number): void {
    if (hi === 0) {
      this.varint32(lo);
      return;
    }
    this.ensure(10);
    const buf = this.buf;
    let pos = this.pos;
    while (hi > 0 || lo > 0x7f) {
      buf[pos++] = (lo & 0x7f) | 0x80;
      lo = ((lo >>> 7) | (hi << 25)) >>> 0;
      hi >>>= 7;
    }
    buf[pos++] = lo;
    this.pos = pos;
  }

  uint64(value: bigint, field: string): void {
    this.split64(value, field, true);
    this.varint64(this.lo, this.hi);
  }

  int64(value: bigint, field: string): void {
    this.split64(value, field, false);
    this.varint64(this.lo, this.hi);
  }

  sint64(value: bigint, field: string): void {
    this.split64(value, field, false);
    const sign = this.hi >> 31;
    const lo = ((this.lo << 1) ^ sign) >>> 0;
    const hi = (((this.hi << 1) | (this.lo >>> 31)) ^ sign) >>> 0;
    this.varint64(lo, hi);
  }

  fixed64(value: bigint, field: string, unsigned: boolean): void {
    this.split64(value, field, unsigned);
    int64View.setUint32(0, this.lo, true);
    int64View.setUint32(4, this.hi, true);
    this.scratch(8);
  }

  fixed32(value: number, field: string, signed: boolean): void {
    const n = signed ? int32Of(value, field) : uint32Of(value, field);
    int64View.setUint32(0, n >>> 0, true);
    this.scratch(4);
  }

  double(value: number): void {
    int64View.setFloat64(0, value, true);
    this.scratch(8);
  }

  float(value: number, field: string): void {
    let n = value as unknown;
    if (typeof n === 'string') {
      const text = n;
      n = Number(n);
      if (Number.isNaN(n) && text !== 'NaN') throw invalid(field, `invalid float32: ${text}`);
    } else if (typeof n !== 'number') {
      throw invalid(field, `invalid float32: ${typeof n}`);
    }
    if (!Number.isFinite(Math.fround(n as number)) && Number.isFinite(n)) throw invalid(field, `invalid float32: ${String(n)}`);
    int64View.setFloat32(0, n as number, true);
    this.scratch(4);
  }

  /** The first `n` bytes of the scratch value. */
  private scratch(n: number): void {
    this.ensure(n);
    for (let i = 0; i < n; i++) this.buf[this.pos++] = int64Bytes[i]!;
  }
}

/** A field record this schema does not know, kept to be written back unchanged. */
export interface UnknownField {
  no: number;
  wireType: number;
  data: Uint8Array;
}

const RECURSION_LIMIT = 100;

/**
 * Reads one message. Every read checks the end of the input, never the end of the enclosing
 * body: a body that claims more bytes than it has fails only where a read runs out, as in
 * protobuf-es.
 */
export class WireReader {
  // Reads past the end give undefined, which every varint path takes for a last byte, then fails
  // the bounds check: hence the non-null assertions on buffer reads.
  readonly buf: Uint8Array;
  readonly len: number;
  pos = 0;
  /** Messages entered, for the recursion limit. */
  depth = 0;
  private lo = 0;
  private hi = 0;
  private view: DataView | undefined;

  constructor(buf: Uint8Array) {
    this.buf = buf;
    this.len = buf.length;
  }

  /** Enters a message body; throws past the recursion limit. */
  enter(typeName: string): void {
    if (++this.depth > RECURSION_LIMIT) {
      throw new Error(`cannot decode message ${typeName} from binary: maximum recursion depth of ${RECURSION_LIMIT} reached`);
    }
  }

  private bounds(): void {
    if (this.pos > this.len) throw new RangeError('premature EOF');
  }

  uint32(): number {
    const buf = this.buf;
    let b = buf[this.pos++]!;
    if (b < 0x80) return b;
    if (b === undefined) {
      this.bounds();
    }
    let result = b & 0x7f;
    b = buf[this.pos++]!;
    result |= (b & 0x7f) << 7;
    if (b < 0x80) return result;
    b = buf[this.pos++]!;
    result |= (b & 0x7f) << 14;
    if (b < 0x80) return result;
    b = buf[this.pos++]!;
    result |= (b & 0x7f) << 21;
    if (b < 0x80) return result;
    b = buf[this.pos++]!;
    result |= (b & 0x0f) << 28;
    for (let read = 5; (b & 0x80) !== 0 && read < 10; read++) b = buf[this.pos++]!;
    if ((b & 0x80) !== 0) throw new Error('invalid varint');
    this.bounds();
    return result >>> 0;
  }

  /** A tag as `fieldNo << 3 | wireType`, checked as protobuf-es checks it. */
  tag(): number {
    // Fields 1 to 15 of a known wire type: one byte.
    const b = this.buf[this.pos]!;
    if (b < 0x80 && b >= 8 && (b & 7) <= 5) {
      this.pos++;
      return b;
    }
    const start = this.pos;
    const tag = this.uint32();
    this.bounds();
    const read = this.pos - start;
    if (read > 5 || (read === 5 && this.buf[this.pos - 1]! > 0x0f)) throw new Error('illegal tag: varint overflows uint32');
    const fieldNo = tag >>> 3;
    const wireType = tag & 7;
    if (fieldNo <= 0 || wireType > 5) throw new Error(`illegal tag: field no ${fieldNo} wire type ${wireType}`);
    return tag;
  }

  int32(): number {
    const v = this.uint32() | 0;
    this.bounds();
    return v;
  }

  uint32Checked(): number {
    const v = this.uint32();
    this.bounds();
    return v;
  }

  sint32(): number {
    const z = this.uint32();
    this.bounds();
    return (z >>> 1) ^ -(z & 1);
  }

  /** The number of varints in a packed run, so that its list is allocated once. */
  private countVarints(end: number): number {
    const buf = this.buf;
    const stop = Math.min(end, this.len);
    let n = 0;
    for (let p = this.pos; p < stop; p++) if (buf[p]! < 0x80) n++;
    return n;
  }

  /** The list a packed run up to `end` is read into: `into`, or one allocated once when it is empty. */
  private listFor(into: number[], end: number): number[] {
    return into.length === 0 ? new Array<number>(this.countVarints(end)) : into;
  }

  /** A packed run of sint32 appended to `into`; returns the list. */
  packedSint32(into: number[]): number[] {
    const end = this.uint32() + this.pos;
    this.bounds();
    const list = this.listFor(into, end);
    let k = into.length;
    const buf = this.buf;
    let pos = this.pos;
    while (pos < end) {
      let z = buf[pos]!;
      if (z < 0x80) {
        pos++;
      } else if (buf[pos + 1]! < 0x80) {
        z = (z & 0x7f) | (buf[pos + 1]! << 7);
        pos += 2;
      } else {
        this.pos = pos;
        z = this.uint32Checked();
        pos = this.pos;
      }
      list[k++] = (z >>> 1) ^ -(z & 1);
    }
    this.pos = pos;
    this.bounds();
    return list;
  }

  /** A packed run of uint32 appended to `into`; returns the list. */
  packedUint32(into: number[]): number[] {
    const end = this.uint32() + this.pos;
    this.bounds();
    const list = this.listFor(into, end);
    let k = into.length;
    while (this.pos < end) list[k++] = this.uint32Checked();
    this.bounds();
    return list;
  }

  /** Appends a packed run of any scalar read by `read`. */
  packed<T>(into: T[], read: () => T): void {
    const end = this.uint32() + this.pos;
    this.bounds();
    while (this.pos < end) into.push(read.call(this));
  }

  bool(): boolean {
    const b = this.buf[this.pos]!;
    if (b < 0x80) {
      this.pos++;
      return b !== 0;
    }
    this.varint64();
    return this.lo !== 0 || this.hi !== 0;
  }

  private varint64(): void {
    const buf = this.buf;
    let pos = this.pos;
    let lo = 0;
    let hi = 0;
    for (let shift = 0; shift < 28; shift += 7) {
      const b = buf[pos++]!;
      lo |= (b & 0x7f) << shift;
      if ((b & 0x80) === 0) {
        this.pos = pos;
        this.bounds();
        this.lo = lo >>> 0;
        this.hi = 0;
        return;
      }
    }
    const middle = buf[pos++]!;
    lo |= (middle & 0x0f) << 28;
    hi = (middle & 0x70) >> 4;
    if ((middle & 0x80) === 0) {
      this.pos = pos;
      this.bounds();
      this.lo = lo >>> 0;
      this.hi = hi >>> 0;
      return;
    }
    for (let shift = 3; shift <= 31; shift += 7) {
      const b = buf[pos++]!;
      hi |= (b & 0x7f) << shift;
      if ((b & 0x80) === 0) {
        this.pos = pos;
        this.bounds();
        this.lo = lo >>> 0;
        this.hi = hi >>> 0;
        return;
      }
    }
    throw new Error('invalid varint');
  }

  private unsigned64(lo: number, hi: number): bigint {
    if (hi < 0x200000) return BigInt(hi * TWO_32 + lo);
    int64View.setUint32(0, lo, true);
    int64View.setUint32(4, hi, true);
    return int64View.getBigUint64(0, true);
  }

  private signed64(lo: number, hi: number): bigint {
    if (hi < 0x200000) return BigInt(hi * TWO_32 + lo);
    int64View.setUint32(0, lo, true);
    int64View.setUint32(4, hi, true);
    return int64View.getBigInt64(0, true);
  }

  uint64(): bigint {
    this.varint64();
    return this.unsigned64(this.lo, this.hi);
  }

  int64(): bigint {
    this.varint64();
    return this.signed64(this.lo, this.hi);
  }

  sint64(): bigint {
    this.varint64();
    const s = -(this.lo & 1);
    const lo = (((this.lo >>> 1) | ((this.hi & 1) << 31)) ^ s) >>> 0;
    const hi = ((this.hi >>> 1) ^ s) >>> 0;
    return this.signed64(lo, hi);
  }

  private dataView(): DataView {
    return (this.view ??= new DataView(this.buf.buffer, this.buf.byteOffset, this.buf.byteLength));
  }

  fixed32(): number {
    return this.dataView().getUint32((this.pos += 4) - 4, true);
  }

  sfixed32(): number {
    return this.dataView().getInt32((this.pos += 4) - 4, true);
  }

  fixed64(): bigint {
    const lo = this.sfixed32();
    const hi = this.sfixed32();
    return this.unsigned64(lo >>> 0, hi >>> 0);
  }

  sfixed64(): bigint {
    const lo = this.sfixed32();
    const hi = this.sfixed32();
    return this.signed64(lo >>> 0, hi >>> 0);
  }

  float(): number {
    return this.dataView().getFloat32((this.pos += 4) - 4, true);
  }

  double(): number {
    return this.dataView().getFloat64((this.pos += 8) - 8, true);
  }

  /** A view into the input, not a copy (as protobuf-es returns it). */
  bytes(): Uint8Array {
    const len = this.uint32();
    const start = this.pos;
    this.pos += len;
    this.bounds();
    return this.buf.subarray(start, start + len);
  }

  /** UTF-8 text; malformed UTF-8 fails the message, as proto3 strings require. */
  string(): string {
    const len = this.uint32();
    const start = this.pos;
    const end = (this.pos += len);
    this.bounds();
    const buf = this.buf;
    // Short ASCII (ink names, order keys) is quicker by hand than through the decoder.
    if (len <= SHORT_ASCII_MAX) {
      let text = '';
      let i = start;
      for (; i < end; i++) {
        const c = buf[i]!;
        if (c > 0x7f) break;
        text += String.fromCharCode(c);
      }
      if (i === end) return text;
    }
    return utf8Decoder.decode(buf.subarray(start, end));
  }

  /** Skips a field this schema does not know and returns its bytes (after the tag). */
  skip(wireType: number, fieldNo: number, limit = RECURSION_LIMIT - this.depth): Uint8Array {
    const start = this.pos;
    switch (wireType) {
      case 0:
        while (this.buf[this.pos++]! & 0x80) {
          // to the last byte of the varint
        }
        break;
      case 1:
        this.pos += 8;
        break;
      case 5:
        this.pos += 4;
        break;
      case 2: {
        const len = this.uint32();
        this.pos += len;
        break;
      }
      case 3:
        if (limit <= 0) throw new Error('maximum recursion depth reached');
        for (;;) {
          const tag = this.tag();
          const wt = tag & 7;
          if (wt === 4) {
            if (tag >>> 3 !== fieldNo) throw new Error('invalid end group tag');
            break;
          }
          this.skip(wt, tag >>> 3, limit - 1);
        }
        break;
      default:
        throw new Error(`cant skip wire type ${wireType}`);
    }
    this.bounds();
    return this.buf.subarray(start, this.pos);
  }
}

/** Writes back the fields a message was decoded with that this schema does not know. */
export function writeUnknown(w: WireWriter, unknown: readonly UnknownField[]): void {
  for (const { no, wireType, data } of unknown) {
    w.varint32(((no << 3) | wireType) >>> 0);
    w.raw(data);
  }
}

/** A message of another type where this one was expected. */
export function foreign(firstField: string, message: { $typeName: string }): Error {
  return new Error(`cannot use ${firstField} with message ${message.$typeName}`);
}
