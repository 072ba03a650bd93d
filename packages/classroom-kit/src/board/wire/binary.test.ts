import { BinaryReader, BinaryWriter } from '@bufbuild/protobuf/wire';
import { describe, expect, it } from 'vitest';
import { WireReader, WireWriter } from './binary';
import { hex } from './testing/hex';

// Every scalar type against protobuf-es's own writer and reader, including the types the board
// schema does not use today (the generator supports them all).
const F = 'test.Message.field';
const I32 = [0, 1, -1, 127, 128, 300, -300, 2 ** 31 - 1, -(2 ** 31)];
const U32 = [0, 1, 127, 128, 16384, 2 ** 28, 2 ** 32 - 1];
const I64 = [0n, 1n, -1n, 2n ** 31n, 2n ** 53n + 1n, -(2n ** 53n) - 1n, 2n ** 63n - 1n, -(2n ** 63n)];
const U64 = [0n, 1n, 2n ** 32n, 2n ** 53n + 1n, 2n ** 63n, 2n ** 64n - 1n];
const FLOATS = [0, -0, 1.5, -2.25e10, Number.MAX_VALUE, Number.MIN_VALUE, Infinity, Number.NaN];
const FLOAT32 = [0, -0, 1.5, -2.25e10, 3.4028234663852886e38, 1e-45, -Infinity, Number.NaN];
const STRINGS = ['', 'a', 'x'.repeat(64), 'x'.repeat(65) + 'é', 'é'.repeat(50), '😀', '\ud800'];

type Case = [string, readonly unknown[], (w: WireWriter, v: never) => void, (w: BinaryWriter, v: never) => void, (r: WireReader) => unknown, (r: BinaryReader) => unknown];
const cases: Case[] = [
  ['int32', I32, (w, v) => w.int32(v, F), (w, v) => w.int32(v), (r) => r.int32(), (r) => r.int32()],
  ['uint32', U32, (w, v) => w.uint32(v, F), (w, v) => w.uint32(v), (r) => r.uint32Checked(), (r) => r.uint32()],
  ['sint32', I32, (w, v) => w.sint32(v, F), (w, v) => w.sint32(v), (r) => r.sint32(), (r) => r.sint32()],
  ['int64', I64, (w, v) => w.int64(v, F), (w, v) => w.int64(v), (r) => r.int64(), (r) => r.int64()],
  ['uint64', U64, (w, v) => w.uint64(v, F), (w, v) => w.uint64(v), (r) => r.uint64(), (r) => r.uint64()],
  ['sint64', I64, (w, v) => w.sint64(v, F), (w, v) => w.sint64(v), (r) => r.sint64(), (r) => r.sint64()],
  ['fixed64', U64, (w, v) => w.fixed64(v, F, true), (w, v) => w.fixed64(v), (r) => r.fixed64(), (r) => r.fixed64()],
  ['sfixed64', I64, (w, v) => w.fixed64(v, F, false), (w, v) => w.sfixed64(v), (r) => r.sfixed64(), (r) => r.sfixed64()],
  ['fixed32', U32, (w, v) => w.fixed32(v, F, false), (w, v) => w.fixed32(v), (r) => r.fixed32(), (r) => r.fixed32()],
  ['sfixed32', I32, (w, v) => w.fixed32(v, F, true), (w, v) => w.sfixed32(v), (r) => r.sfixed32(), (r) => r.sfixed32()],
  ['double', FLOATS, (w, v) => w.double(v), (w, v) => w.double(v), (r) => r.double(), (r) => r.double()],
  ['float', FLOAT32, (w, v) => w.float(v, F), (w, v) => w.float(v), (r) => r.float(), (r) => r.float()],
  ['bool', [false, true], (w, v) => w.bool(v), (w, v) => w.bool(v), (r) => r.bool(), (r) => r.bool()],
  ['string', STRINGS, (w, v) => w.string(v), (w, v) => w.string(v), (r) => r.string(), (r) => r.string(true)],
  ['bytes', [new Uint8Array(0), Uint8Array.of(0, 255, 128)], (w, v) => w.bytes(v, F), (w, v) => w.bytes(v), (r) => r.bytes(), (r) => r.bytes()],
];

describe('the wire reader and writer against protobuf-es', () => {
  it.each(cases)('%s: the same bytes, read back the same', (_type, values, write, writeReference, read, readReference) => {
    const w = new WireWriter();
    w.begin();
    const reference = new BinaryWriter();
    for (const v of values) {
      write(w, v as never);
      writeReference(reference, v as never);
    }
    const bytes = w.finish();
    expect(hex(bytes)).toBe(hex(reference.finish()));
    const r = new WireReader(bytes);
    const rr = new BinaryReader(bytes);
    for (let i = 0; i < values.length; i++) expect(read(r)).toEqual(readReference(rr));
    expect(r.pos).toBe(bytes.length);
  });

  it.each([
    ['int32 1.5', (w: WireWriter) => w.int32(1.5, F), 'invalid int32: 1.5'],
    ['uint32 -1', (w: WireWriter) => w.uint32(-1, F), 'invalid uint32: -1'],
    ['float 1e39', (w: WireWriter) => w.float(1e39, F), 'invalid float32: 1e+39'],
    ['sfixed64 2^63', (w: WireWriter) => w.fixed64(2n ** 63n, F, false), 'invalid int64: 9223372036854775808'],
  ])('refuses %s naming the field', (_name, write, reason) => {
    const w = new WireWriter();
    w.begin();
    expect(() => write(w)).toThrow(`cannot encode field ${F} to binary: ${reason}`);
  });
});
