import { create } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import vectors from '../../../../../conformance/wire/vectors.json';
import { ClientFrameSchema, HelloSchema, decodeOpsBody, decodeServerFrame, encodeClientFrame, encodeServerFrame } from './index';
import { bytesOf } from './testing/hex';

const vector = (name: string) => {
  const found = vectors.cases.find((c) => c.name === name);
  if (!found) throw new Error(`no vector ${name}`);
  return bytesOf(found.hex);
};

describe('decoding frames from the board socket', () => {
  it.each([
    ['a truncated varint', '08'],
    ['a length running past the end', '0a05'],
    ['a truncated nested op', '2205120301'],
    ['wire type 7', '0f'],
    ['field number 0', '0000'],
    ['a packed list cut short', '2a0a0a08ffff'],
  ])('reports %s as unparsable without throwing', (_name, hex) => {
    const result = decodeServerFrame(bytesOf(hex));
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.reason).toBe('unparsable');
  });

  it('decodes a broadcast of an op kind it does not know with an empty kind and its seq', () => {
    const bytes = vector('server op broadcast of an op kind unknown to this schema');
    const result = decodeServerFrame(bytes);
    if (!result.ok) throw new Error(result.detail);
    const { kind } = result.value;
    expect(kind.case).toBe('opBroadcast');
    if (kind.case !== 'opBroadcast') return;
    expect(kind.value.seq).toBe(4813n);
    expect(kind.value.op?.opId).toBe('3f1c2a9e-7d41-4c55-9a0e-2b6f8d1e4a70');
    expect(kind.value.op?.kind.case).toBeUndefined();
    // Passing it on keeps the op as it came.
    expect(encodeServerFrame(result.value)).toEqual({ ok: true, bytes });
  });

  it('keeps the other ops of a read around an op kind it does not know', () => {
    const result = decodeOpsBody(vector('ops read with an op kind unknown to this schema'));
    if (!result.ok) throw new Error(result.detail);
    expect(result.value.ops.map((o) => [o.seq, o.op?.kind.case])).toEqual([[4813n, undefined]]);
    expect(result.value.headSeq).toBe(4813n);
  });

  it('decodes a frame of a kind it does not know as no kind', () => {
    const result = decodeServerFrame(vector('server frame of a kind unknown to this schema'));
    expect(result.ok && result.value.kind.case).toBeUndefined();
  });
});

describe('encoding frames for the board socket', () => {
  it('refuses a value its field cannot carry instead of throwing', () => {
    const frame = create(ClientFrameSchema, { kind: { case: 'hello', value: create(HelloSchema, { protoVersion: 1, lastSeq: -1n }) } });
    const result = encodeClientFrame(frame);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.reason).toBe('unencodable');
  });
});
