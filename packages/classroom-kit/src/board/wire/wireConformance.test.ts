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
const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const bytesOf = (h: string) => Uint8Array.from(h.match(/../g) ?? [], (p) => parseInt(p, 16));

describe('wire vectors', () => {
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const schema = schemaOf(c.type);
    expect(hex(toBinary(schema, fromJson(schema, c.json)))).toBe(c.knownHex ?? c.hex);
    const decoded = fromBinary(schema, bytesOf(c.hex));
    expect(hex(toBinary(schema, decoded))).toBe(c.hex);
    expect(toJson(schema, decoded)).toEqual(c.json);
  });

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
