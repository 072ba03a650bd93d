import {
  create,
  createRegistry,
  fromBinary,
  toBinary,
  ScalarType,
  type DescField,
  type DescMessage,
  type Message,
} from '@bufbuild/protobuf';
import { TimestampSchema } from '@bufbuild/protobuf/wkt';
import { describe, expect, it } from 'vitest';
import { seededRandom } from '../../../../../bench/seeded-random.mjs';
import { staticCodecs } from '../../gen/norvanta/collab/v1/wire_codec';
import {
  GetSnapshotResponseSchema,
  file_norvanta_collab_v1_collab,
  file_norvanta_collab_v1_op,
  file_norvanta_collab_v1_sync,
} from './index';
import { bytesOf, hex } from './testing/hex';

// The generated static codec against protobuf-es, the reference it must equal byte for byte:
// random messages of every type, unknown fields, odd values and damaged bytes.
const registry = createRegistry(file_norvanta_collab_v1_op, file_norvanta_collab_v1_sync, file_norvanta_collab_v1_collab, TimestampSchema);
const schemas = [...registry].filter((d): d is DescMessage => d.kind === 'message');
const codecOf = (schema: DescMessage) => {
  const codec = staticCodecs.get(schema.typeName);
  if (!codec) throw new Error(`no static codec for ${schema.typeName}`);
  return codec;
};
const outcome = (run: () => unknown) => {
  try {
    return { ok: true, value: run() };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
};

type Random = () => number;
const pick = <T,>(random: Random, items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
const chance = (random: Random, p: number) => random() < p;

const INT32 = [0, 1, -1, 63, 64, 127, 128, -128, 300, 16383, 16384, 2 ** 31 - 1, -(2 ** 31)];
const UINT32 = [0, 1, 127, 128, 16383, 16384, 2 ** 21, 2 ** 28, 2 ** 32 - 1];
const UINT64 = [0n, 1n, 127n, 128n, 2n ** 32n - 1n, 2n ** 32n, 1797174961250n, 2n ** 53n + 1n, 2n ** 63n, 2n ** 64n - 1n];
const INT64 = [0n, 1n, -1n, 2n ** 32n, -(2n ** 32n), 2n ** 53n + 1n, -(2n ** 53n) - 1n, 2n ** 63n - 1n, -(2n ** 63n)];
const ascii = (random: Random, n: number) => Array.from({ length: n }, () => String.fromCharCode(32 + Math.floor(random() * 95))).join('');
const STRINGS = ['', 'a', 'hs.an', 'Diện tích x^2 + 1', 'Xin chào 😀', '\ud800 lone', 'tail \udc00', '\u0000nul'];

function scalar(random: Random, type: ScalarType): unknown {
  switch (type) {
    case ScalarType.STRING:
      // Around the ASCII fast paths (64 units) and the one-byte length (127 bytes).
      return chance(random, 0.5) ? pick(random, STRINGS) : ascii(random, pick(random, [36, 63, 64, 65, 127, 128, 300])) + pick(random, ['', 'é']);
    case ScalarType.BYTES:
      return Uint8Array.from({ length: pick(random, [0, 1, 5, 127, 128, 400]) }, () => Math.floor(random() * 256));
    case ScalarType.BOOL:
      return chance(random, 0.5);
    case ScalarType.INT32:
    case ScalarType.SINT32:
      return chance(random, 0.7) ? pick(random, INT32) : Math.floor(random() * 2 ** 32) - 2 ** 31;
    case ScalarType.UINT32:
      return chance(random, 0.7) ? pick(random, UINT32) : Math.floor(random() * 2 ** 32);
    case ScalarType.UINT64:
      return pick(random, UINT64);
    case ScalarType.INT64:
    case ScalarType.SINT64:
      return pick(random, INT64);
    default:
      throw new Error(`no random value for scalar type ${type}`);
  }
}

function fieldValue(random: Random, field: DescField, depth: number): unknown {
  switch (field.fieldKind) {
    case 'message':
      return randomMessage(random, field.message, depth + 1);
    case 'enum':
      // Values this schema does not know are kept as numbers.
      return chance(random, 0.8) ? pick(random, field.enum.values).number : pick(random, [99, -1, 2 ** 31 - 1]);
    case 'scalar':
      return scalar(random, field.scalar);
    case 'list': {
      const n = pick(random, [0, 1, 2, 5, 70]);
      return Array.from({ length: depth > 4 && field.listKind === 'message' ? Math.min(n, 1) : n }, () => {
        if (field.listKind === 'message') return randomMessage(random, field.message, depth + 1);
        if (field.listKind === 'enum') return pick(random, field.enum.values).number;
        return scalar(random, field.scalar);
      });
    }
    default:
      throw new Error(`no random value for ${field.fieldKind}`);
  }
}

function randomMessage(random: Random, schema: DescMessage, depth = 0): Message {
  const message = create(schema) as unknown as Record<string, unknown>;
  for (const member of schema.members) {
    if (member.kind === 'oneof') {
      if (chance(random, 0.8)) {
        const field = pick(random, member.fields);
        message[member.localName] = { case: field.localName, value: fieldValue(random, field, depth) };
      }
      continue;
    }
    // Fields with explicit presence are also set to their zero value, which they still carry.
    if (member.fieldKind === 'message' ? depth < 6 && chance(random, 0.6) : chance(random, 0.6)) {
      message[member.localName] = fieldValue(random, member, depth);
    } else if (member.presence === 1 && (member.fieldKind === 'scalar' || member.fieldKind === 'enum') && chance(random, 0.3)) {
      message[member.localName] = member.fieldKind === 'enum' ? 0 : zeroOf(member.scalar);
    }
  }
  return message as unknown as Message;
}

const zeroOf = (type: ScalarType): unknown =>
  type === ScalarType.STRING ? '' : type === ScalarType.BOOL ? false : type === ScalarType.BYTES ? new Uint8Array(0) : [3, 4, 18].includes(type) ? 0n : 0;

// Records of field numbers no message has, of every wire type, as a later schema would add them.
const UNKNOWN_RECORDS = [
  '984306', // 1000 varint
  'c93e0102030405060708', // 1001 fixed64
  'd23e03667574', // 1002 length-delimited "fut"
  'dd3e01020304', // 1003 fixed32
  'e33e0801e43e', // 1004 group holding field 1 = 1
];


describe('the static codec against protobuf-es', () => {
  it.each(schemas.map((s) => [s.typeName, s] as const))('%s: random messages encode to the same bytes and decode the same', (_name, schema) => {
    const codec = codecOf(schema);
    const random = seededRandom(schema.typeName.length * 7919 + schema.fields.length);
    for (let i = 0; i < 40; i++) {
      const message = randomMessage(random, schema);
      const bytes = toBinary(schema, message);
      expect(hex(codec.encode(message))).toBe(hex(bytes));
      const decoded = codec.decode(bytes);
      expect(decoded).toStrictEqual(fromBinary(schema, bytes));
      // With fields this schema does not know: kept, and written back after the known ones.
      const extended = bytesOf(hex(bytes) + UNKNOWN_RECORDS.filter(() => chance(random, 0.5)).join(''));
      const withUnknown = codec.decode(extended);
      expect(withUnknown).toStrictEqual(fromBinary(schema, extended));
      expect(hex(codec.encode(withUnknown))).toBe(hex(toBinary(schema, fromBinary(schema, extended))));
    }
  });

  it('writes bodies past the reused buffer and past two-byte lengths the same', () => {
    const random = seededRandom(7);
    const schema = GetSnapshotResponseSchema;
    const points = Array.from({ length: 600 }, () => Math.floor(random() * 81) - 40);
    const objects = Array.from({ length: 300 }, (_, i) => ({ id: `o${i}`, type: 1, zKey: `k${i}`, props: { color: 'blue', size: 4, points } }));
    const message = create(schema, { snapshot: { pageId: 'page-1', seq: 4812n, objects, view: { zoom: 1000 } } });
    const note = 'é'.repeat(9000);
    message.snapshot!.objects[0]!.props!.text = note;
    const bytes = toBinary(schema, message);
    // The snapshot's length takes three bytes.
    expect(bytes.length).toBeGreaterThan(0x4000);
    expect(hex(codecOf(schema).encode(message))).toBe(hex(bytes));
    expect(codecOf(schema).decode(bytes)).toStrictEqual(fromBinary(schema, bytes));
  });

  it('decodes damaged frames exactly as protobuf-es: the same failures, the same values', () => {
    const random = seededRandom(20261213);
    const frames = schemas.filter((s) => /\.(ServerFrame|ClientFrame|GetOpsResponse|PageSnapshot)$/.test(s.typeName));
    let failures = 0;
    for (let i = 0; i < 1200; i++) {
      const schema = pick(random, frames);
      const valid = toBinary(schema, randomMessage(random, schema));
      const damaged = Uint8Array.from(valid);
      const cut = Math.floor(random() * (valid.length + 1));
      const mode = i % 3;
      const bytes =
        mode === 0 ? damaged.subarray(0, cut) : mode === 1 ? (damaged[cut] = Math.floor(random() * 256), damaged) : bytesOf(hex(valid.subarray(0, cut)) + pick(random, ['ff', '0a', '80808080808080808080', '0f', '00', 'bb01']) + hex(valid.subarray(cut)));
      const reference = outcome(() => fromBinary(schema, bytes));
      const ours = outcome(() => codecOf(schema).decode(bytes));
      expect(ours.ok, `case ${i}: ${hex(bytes)}`).toBe(reference.ok);
      if (reference.ok) expect(ours.value).toStrictEqual(reference.value);
      else failures++;
    }
    // The damage must really reach the failure paths.
    expect(failures).toBeGreaterThan(200);
  }, 60_000);

  it.each([
    ['1.5 in an int32', 'norvanta.collab.v1.Box', { x: 1.5 }],
    ['2^31 in a point delta', 'norvanta.collab.v1.ObjectProps', { points: [1, 2 ** 31] }],
    ['a negative uint32', 'norvanta.collab.v1.Hello', { protoVersion: -1 }],
    ['2^32 in a uint32', 'norvanta.collab.v1.StrokeProgress', { tMs: [0, 2 ** 32] }],
    ['-1 in a uint64', 'norvanta.collab.v1.Hello', { lastSeq: -1n }],
    ['2^64 in a uint64', 'norvanta.collab.v1.Heartbeat', { headSeq: 2n ** 64n }],
    ['2^63 in an int64', 'google.protobuf.Timestamp', { seconds: 2n ** 63n }],
    ['NaN in a sint32', 'norvanta.collab.v1.Pointer', { x: Number.NaN }],
    ['text in a uint64', 'norvanta.collab.v1.Ack', { seq: 'abc' }],
    ['a list of numbers in place of bytes', 'norvanta.collab.v1.ObjectProps', { ink: [1, 2] }],
    ['a message of another type', 'norvanta.collab.v1.AddObject', { object: { $typeName: 'norvanta.collab.v1.Box' } }],
    // Accepted by both, the same way.
    ['a numeric text in an int32', 'norvanta.collab.v1.Box', { x: '-7' }],
    ['a number in a uint64', 'norvanta.collab.v1.Ack', { seq: 4812 }],
    ['-0 in a sint32', 'norvanta.collab.v1.Spotlight', { x: -0 }],
  ])('encodes %s as protobuf-es does: the same bytes or the same refusal', (_name, typeName, fields) => {
    const schema = registry.getMessage(typeName)!;
    const message = Object.assign(create(schema), fields) as Message;
    const reference = outcome(() => hex(toBinary(schema, message)));
    expect(outcome(() => hex(codecOf(schema).encode(message)))).toEqual(reference);
  });
});
