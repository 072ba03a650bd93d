import { createRegistry, fromBinary, fromJson, toBinary, toJson, type DescMessage, type JsonValue } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import {
  ClientFrameSchema,
  OpSchema,
  ServerFrameSchema,
  file_norvanta_collab_v1_collab,
  file_norvanta_collab_v1_op,
  file_norvanta_collab_v1_sync,
} from './index';
import vectors from '../../../../../conformance/wire/vectors.json';
import { staticCodecs } from '../../gen/norvanta/collab/v1/wire_codec';
import { bytesOf, hex } from './testing/hex';

// The same vectors are checked by the C++ tests with libprotobuf.
interface WireVector {
  name: string;
  type: string;
  json: JsonValue;
  hex: string;
  knownHex?: string;
}
const cases = vectors.cases as WireVector[];

const registry = createRegistry(file_norvanta_collab_v1_op, file_norvanta_collab_v1_sync, file_norvanta_collab_v1_collab);
const schemaOf = (type: string): DescMessage => {
  const desc = registry.getMessage(type);
  if (!desc) throw new Error(`${type} is not in the wire schema`);
  return desc;
};

// Both codecs of the interface: protobuf-es, and the static one the board's traffic goes through.
const codecs = [
  ['protobuf-es', (schema: DescMessage) => ({ encode: (m: never) => toBinary(schema, m), decode: (b: Uint8Array) => fromBinary(schema, b) })],
  ['static', (schema: DescMessage) => staticCodecs.get(schema.typeName)!],
] as const;

describe.each(codecs)('wire vectors through %s', (_codec, codecOf) => {
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const schema = schemaOf(c.type);
    const { encode, decode } = codecOf(schema);
    expect(hex(encode(fromJson(schema, c.json) as never))).toBe(c.knownHex ?? c.hex);
    const decoded = decode(bytesOf(c.hex));
    expect(hex(encode(decoded as never))).toBe(c.hex);
    expect(toJson(schema, decoded)).toEqual(c.json);
  });
});

describe('wire vectors', () => {
  // A kind added to the schema without a vector would go unchecked against the C++ codec.
  const keysUnder = (v: unknown, into: Set<string>): Set<string> => {
    if (v && typeof v === 'object') {
      for (const [k, inner] of Object.entries(v)) {
        into.add(k);
        keysUnder(inner, into);
      }
    }
    return into;
  };
  it.each([
    // Ops count wherever they travel: alone, in frames and in reads.
    ['Op', OpSchema, keysUnder(cases.map((c) => c.json), new Set())],
    ['ClientFrame', ClientFrameSchema, new Set(cases.filter((c) => c.type.endsWith('.ClientFrame')).flatMap((c) => Object.keys(c.json as object)))],
    ['ServerFrame', ServerFrameSchema, new Set(cases.filter((c) => c.type.endsWith('.ServerFrame')).flatMap((c) => Object.keys(c.json as object)))],
  ] as const)('cover every kind of %s', (_name, schema, seen) => {
    const kinds = schema.oneofs.find((o) => o.name === 'kind')!.fields.map((f) => f.jsonName);
    expect(kinds.filter((k) => !seen.has(k))).toEqual([]);
  });
});
