// Writes the interface's static codec of the board wire schema: one encode and
// one decode function per message, straight-line code over the fields instead
// of protobuf-es's walk over the descriptors, producing and accepting exactly
// what protobuf-es does (the same bytes, the same in-memory messages, the same
// refusals). Run by scripts/gen-proto; usage: node scripts/gen-wire-codec.mjs OUT_FILE
import { writeFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { ScalarType } from '@bufbuild/protobuf';
import { loadWireRegistry } from './wire-schema.mjs';

const out = process.argv[2];
if (!out) throw new Error('usage: gen-wire-codec.mjs OUT_FILE');
const outDir = dirname(resolve(out));
const KIT = resolve(import.meta.dirname, '../packages/classroom-kit/src');
// The protobuf-es module of schema file F is gen/F_pb.ts.
const moduleOf = (file) => resolve(KIT, 'gen', `${file}_pb`);
const importPath = (target) => {
  const path = relative(outDir, target);
  return path.startsWith('.') ? path : `./${path}`;
};

const registry = loadWireRegistry();
const messages = [...registry].filter((d) => d.kind === 'message');
const names = new Map();
for (const desc of messages) {
  // protoc-gen-es names a nested message Parent_Child.
  const name = desc.typeName.slice(desc.file.proto.package.length + 1).replaceAll('.', '_');
  if ([...names.values()].includes(name)) throw new Error(`two messages named ${name}`);
  names.set(desc, name);
}
const nameOf = (desc) => names.get(desc);

const q = JSON.stringify;
const VARINT = 0;
const BIT64 = 1;
const DELIMITED = 2;
const BIT32 = 5;

function unsupported(field, what) {
  return new Error(`gen-wire-codec: ${field.parent.typeName}.${field.name}: ${what} is not supported`);
}

function scalarInfo(field, scalar) {
  const id = q(`${field.parent.typeName}.${field.name}`);
  switch (scalar) {
    case ScalarType.STRING:
      if (!field.utf8Validation) throw unsupported(field, 'a string without UTF-8 validation');
      return { wire: DELIMITED, write: (v) => `w.string(${v})`, read: 'r.string()', zero: "''", check: (v) => `${v} !== ''` };
    case ScalarType.BYTES:
      return {
        // One empty array shared by every new message, as protobuf-es does.
        wire: DELIMITED, write: (v) => `w.bytes(${v}, ${id})`, read: 'r.bytes()', zero: 'EMPTY_BYTES',
        check: (v) => `(!(${v} instanceof Uint8Array) || ${v}.byteLength > 0)`,
      };
    case ScalarType.BOOL:
      return { wire: VARINT, write: (v) => `w.bool(${v})`, read: 'r.bool()', zero: 'false', check: (v) => `${v} !== false` };
    case ScalarType.INT32:
      return { wire: VARINT, write: (v) => `w.int32(${v}, ${id})`, read: 'r.int32()', zero: '0', check: (v) => `${v} != 0`, method: 'int32' };
    case ScalarType.UINT32:
      return { wire: VARINT, write: (v) => `w.uint32(${v}, ${id})`, read: 'r.uint32Checked()', zero: '0', check: (v) => `${v} != 0`, method: 'uint32Checked', packed: 'Uint32' };
    case ScalarType.SINT32:
      return { wire: VARINT, write: (v) => `w.sint32(${v}, ${id})`, read: 'r.sint32()', zero: '0', check: (v) => `${v} != 0`, method: 'sint32', packed: 'Sint32' };
    case ScalarType.INT64:
    case ScalarType.UINT64:
    case ScalarType.SINT64: {
      if (field.longAsString) throw unsupported(field, '64-bit integers as strings');
      const m = scalar === ScalarType.INT64 ? 'int64' : scalar === ScalarType.UINT64 ? 'uint64' : 'sint64';
      return { wire: VARINT, write: (v) => `w.${m}(${v}, ${id})`, read: `r.${m}()`, zero: '0n', check: (v) => `${v} != 0n`, method: m };
    }
    case ScalarType.FIXED64:
    case ScalarType.SFIXED64: {
      if (field.longAsString) throw unsupported(field, '64-bit integers as strings');
      const m = scalar === ScalarType.FIXED64 ? 'fixed64' : 'sfixed64';
      return {
        wire: BIT64, write: (v) => `w.fixed64(${v}, ${id}, ${scalar === ScalarType.FIXED64})`, read: `r.${m}()`, zero: '0n',
        check: (v) => `${v} != 0n`, method: m,
      };
    }
    case ScalarType.FIXED32:
    case ScalarType.SFIXED32: {
      const m = scalar === ScalarType.FIXED32 ? 'fixed32' : 'sfixed32';
      return {
        wire: BIT32, write: (v) => `w.fixed32(${v}, ${id}, ${scalar === ScalarType.SFIXED32})`, read: `r.${m}()`, zero: '0',
        check: (v) => `${v} != 0`, method: m,
      };
    }
    case ScalarType.DOUBLE:
      return { wire: BIT64, write: (v) => `w.double(${v})`, read: 'r.double()', zero: '0', check: (v) => `!Object.is(${v}, 0)`, method: 'double' };
    case ScalarType.FLOAT:
      return { wire: BIT32, write: (v) => `w.float(${v}, ${id})`, read: 'r.float()', zero: '0', check: (v) => `!Object.is(${v}, 0)`, method: 'float' };
    default:
      throw unsupported(field, `scalar type ${scalar}`);
  }
}

/** Encoding and decoding facts of a singular or repeated scalar or enum field. */
function valueInfo(field) {
  const kind = field.fieldKind === 'list' ? field.listKind : field.fieldKind;
  if (kind === 'enum') {
    if (!field.enum.open) throw unsupported(field, 'a closed enum');
    const zero = String(field.enum.values[0].number);
    return { ...scalarInfo(field, ScalarType.INT32), zero, check: (v) => `${v} !== ${zero}` };
  }
  return scalarInfo(field, field.scalar);
}

const tagOf = (field, wire) => ((field.number << 3) | wire) >>> 0;

// protobuf-es holds these as plain scalars, not as messages.
const WRAPPERS = /^google\.protobuf\.(Double|Float|Int64|UInt64|Int32|UInt32|Bool|String|Bytes)Value$/;

function writeMessageValue(field, v) {
  if (field.delimitedEncoding) throw unsupported(field, 'the delimited (group) encoding');
  if (WRAPPERS.test(field.message.typeName)) throw unsupported(field, 'a wrapper message');
  return `w.varint32(${tagOf(field, DELIMITED)}); { const at = w.fork(); write${nameOf(field.message)}(w, ${v}); w.join(at); }`;
}

function writeField(field) {
  const v = `m.${field.localName}`;
  switch (field.fieldKind) {
    case 'message':
      return `if (${v} !== undefined) { ${writeMessageValue(field, v)} }`;
    case 'map':
      throw unsupported(field, 'a map');
    case 'list': {
      if (field.listKind === 'message') {
        return `for (const item of ${v}) { ${writeMessageValue(field, 'item')} }`;
      }
      const info = valueInfo(field);
      if (field.packed) {
        // Packed 32-bit varints (points and their times) have loops of their own.
        const body = info.packed
          ? `w.packed${info.packed}(${v}, ${q(`${field.parent.typeName}.${field.name}`)});`
          : `const at = w.fork(); for (const item of ${v}) ${info.write('item')}; w.join(at);`;
        return `if (${v}.length !== 0) { w.varint32(${tagOf(field, DELIMITED)}); ${body} }`;
      }
      return `for (const item of ${v}) { w.varint32(${tagOf(field, info.wire)}); ${info.write('item')}; }`;
    }
    default: {
      const info = valueInfo(field);
      const write = `w.varint32(${tagOf(field, info.wire)}); ${info.write(v)};`;
      // Explicit presence: written whenever set, even to the zero value.
      if (field.presence !== 2) return `if (${v} !== undefined) { ${write} }`;
      return `if (${info.check(v)}) { ${write} }`;
    }
  }
}

function writeOneofCase(field) {
  const v = 'o.value';
  if (field.fieldKind === 'message') return writeMessageValue(field, v);
  const info = valueInfo(field);
  return `w.varint32(${tagOf(field, info.wire)}); ${info.write(v)};`;
}

function writer(desc) {
  const name = nameOf(desc);
  const lines = [];
  const sorted = desc.fields.concat().sort((a, b) => a.number - b.number);
  if (sorted.length > 0) {
    lines.push(`if (m.$typeName !== ${q(desc.typeName)}) throw foreign(${q(`field ${sorted[0].parent.typeName}.${sorted[0].name}`)}, m);`);
  }
  for (let i = 0; i < sorted.length; i++) {
    const field = sorted[i];
    if (!field.oneof) {
      lines.push(writeField(field));
      continue;
    }
    // Neighbouring cases of one oneof become one switch.
    const group = [field];
    while (i + 1 < sorted.length && sorted[i + 1].oneof === field.oneof) group.push(sorted[++i]);
    lines.push(`{ const o = m.${field.oneof.localName}; switch (o.case) {`);
    for (const f of group) lines.push(`  case ${q(f.localName)}: ${writeOneofCase(f)} break;`);
    lines.push('} }');
  }
  lines.push('if (m.$unknown !== undefined) writeUnknown(w, m.$unknown);');
  return `function write${name}(w: WireWriter, m: ${name}): void {\n${lines.map((l) => `  ${l}`).join('\n')}\n}`;
}

function zero(desc) {
  const props = [`$typeName: ${q(desc.typeName)}`];
  for (const member of desc.members) {
    if (member.kind === 'oneof') {
      props.push(`${member.localName}: { case: undefined }`);
      continue;
    }
    if (member.fieldKind === 'list') props.push(`${member.localName}: []`);
    else if (member.fieldKind === 'map') throw unsupported(member, 'a map');
    // Message fields and fields with explicit presence are absent from a new message.
    else if (member.fieldKind !== 'message' && member.presence === 2) props.push(`${member.localName}: ${valueInfo(member).zero}`);
  }
  const name = nameOf(desc);
  return `function new${name}(): ${name} {\n  return { ${props.join(', ')} };\n}`;
}

function readMessageValue(field, into) {
  const child = nameOf(field.message);
  return `read${child}(r, ${into} ?? new${child}(), r.uint32())`;
}

function readField(field) {
  const v = `m.${field.localName}`;
  if (field.oneof) {
    const o = `m.${field.oneof.localName}`;
    if (field.fieldKind === 'message') {
      const child = nameOf(field.message);
      return `{ const o = ${o}; ${o} = { case: ${q(field.localName)}, value: read${child}(r, o.case === ${q(field.localName)} ? o.value : new${child}(), r.uint32()) }; break; }`;
    }
    return `${o} = { case: ${q(field.localName)}, value: ${valueInfo(field).read} }; break;`;
  }
  switch (field.fieldKind) {
    case 'message':
      return `${v} = ${readMessageValue(field, v)}; break;`;
    case 'list': {
      if (field.listKind === 'message') {
        const child = nameOf(field.message);
        return `${v}.push(read${child}(r, new${child}(), r.uint32())); break;`;
      }
      const info = valueInfo(field);
      if (info.wire === DELIMITED) return `${v}.push(${info.read}); break;`;
      // Either form is accepted, whatever the schema says.
      const packed = info.packed ? `${v} = r.packed${info.packed}(${v})` : `r.packed(${v}, r.${info.method})`;
      return `if ((tag & 7) === 2) ${packed}; else ${v}.push(${info.read}); break;`;
    }
    default:
      return `${v} = ${valueInfo(field).read}; break;`;
  }
}

function reader(desc) {
  const name = nameOf(desc);
  const lines = [
    `r.enter(${q(desc.typeName)});`,
    'const end = r.pos + len;',
    'let unknown = m.$unknown;',
    'while (r.pos < end) {',
    '  const tag = r.tag();',
    '  switch (tag >>> 3) {',
  ];
  for (const field of desc.fields) lines.push(`    case ${field.number}: ${readField(field)}`);
  lines.push(
    '    default:',
    '      (unknown ??= []).push({ no: tag >>> 3, wireType: tag & 7, data: r.skip(tag & 7, tag >>> 3) });',
    '  }',
    '}',
    'if (unknown !== undefined && unknown.length > 0) m.$unknown = unknown;',
    'r.depth--;',
    'return m;',
  );
  return `function read${name}(r: WireReader, m: ${name}, len: number): ${name} {\n${lines.map((l) => `  ${l}`).join('\n')}\n}`;
}

// Imports of the message types, from the protobuf-es modules beside this file.
const imports = new Map();
for (const desc of messages) {
  const file = desc.file.name;
  const from = file.startsWith('google/protobuf/') ? '@bufbuild/protobuf/wkt' : importPath(moduleOf(file));
  if (!imports.has(from)) imports.set(from, []);
  imports.get(from).push(nameOf(desc));
}

const parts = [
  '// Generated by scripts/gen-wire-codec.mjs from the board wire schema; do not edit.',
  '// Static encode and decode of every message, byte for byte as protobuf-es.',
  `import { WireReader, WireWriter, writeUnknown, foreign } from ${q(importPath(resolve(KIT, 'board/wire/binary')))};`,
  ...[...imports].map(([from, list]) => `import type { ${list.sort().join(', ')} } from ${q(from)};`),
  '',
  'const EMPTY_BYTES = new Uint8Array(0);',
  '',
];
for (const desc of messages) parts.push(zero(desc), writer(desc), reader(desc), '');

parts.push(
  '/** Encode and decode of one message type. */',
  'export interface StaticCodec<T> {',
  '  encode(message: T): Uint8Array;',
  '  decode(bytes: Uint8Array): T;',
  '}',
  '',
  'const out = new WireWriter();',
  'function codec<T>(write: (w: WireWriter, m: T) => void, read: (r: WireReader, m: T, len: number) => T, zero: () => T): StaticCodec<T> {',
  '  return {',
  '    encode(message) {',
  '      out.begin();',
  '      write(out, message);',
  '      return out.finish();',
  '    },',
  '    decode(bytes) {',
  '      return read(new WireReader(bytes), zero(), bytes.byteLength);',
  '    },',
  '  };',
  '}',
  '',
  '/** Every message of the schema by its full type name. */',
  'export const staticCodecs: ReadonlyMap<string, StaticCodec<any>> = new Map<string, StaticCodec<any>>([',
  ...messages.map((d) => `  [${q(d.typeName)}, codec(write${nameOf(d)}, read${nameOf(d)}, new${nameOf(d)})],`),
  ']);',
  '',
);
writeFileSync(out, parts.join('\n'));
