// Encode and decode of board stroke ops (AddObject of a STROKE with 100–200 points and the props
// a pen stroke carries), three codecs side by side on the same ops: protobuf-es (the interface's
// codec), protobufjs with run-time reflection of the same .proto files (a peer), and libprotobuf
// in C++ (the school server's codec; build/proto/bench/bench_wire_codec, built by
// `cmake --build build --target bench_wire_codec`, skipped when absent).
// Run with: node bench/wire-codec.mjs [ops] [rounds]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { create, fromBinary, toBinary } from '@bufbuild/protobuf';
import protobuf from 'protobufjs';
import { ROOT, SCHEMA_DIR, SCHEMA_FILES, loadWireRegistry, messageOf } from '../scripts/wire-schema.mjs';

const count = Number(process.argv[2] ?? 100_000);
const rounds = Number(process.argv[3] ?? 3);
const buildDir = process.env.BUILD_DIR ?? join(ROOT, 'build');

// Deterministic strokes: a pen path as a random walk, delta-encoded like the board does.
function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(20261213);
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const uuid = () => 'xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx'.replace(/x/g, () => int(0, 15).toString(16));
const inks = ['black', 'blue', 'red', 'green', 'orange', 'purple', 'gray'];
const pageId = uuid();

function strokeOp(i) {
  const n = int(100, 200);
  const points = [int(0, 16000), int(0, 9000)];
  for (let k = 1; k < n; k++) points.push(int(-40, 40), int(-40, 40));
  const calligraphic = i % 4 === 0;
  const id = uuid();
  return {
    opId: uuid(), clientSeq: BigInt(i + 1), baseSeq: BigInt(4000 + i), pageId, sentMs: 1797174961250n + BigInt(i * 16),
    kind: { case: 'addObject', value: { object: {
      id, type: 1, groupId: i % 10 === 0 ? uuid() : '', zKey: `mj${(1e6 + i).toString(36)}`,
      props: {
        color: inks[i % inks.length], size: [2, 4, 8][i % 3], points,
        ...(calligraphic ? { brush: 2, ink: Uint8Array.from({ length: n }, () => int(60, 255)) } : {}),
      },
    } } },
  };
}

function best(fn) {
  let min = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = performance.now();
    fn();
    min = Math.min(min, performance.now() - start);
  }
  return min;
}

const registry = loadWireRegistry();
const OpSchema = messageOf(registry, 'norvanta.collab.v1.Op');
const inits = Array.from({ length: count }, (_, i) => strokeOp(i));

// protobuf-es
const esOps = inits.map((init) => create(OpSchema, init));
let esBytes = [];
const es = { encode: best(() => { esBytes = esOps.map((m) => toBinary(OpSchema, m)); }) };
es.decode = best(() => { for (const b of esBytes) fromBinary(OpSchema, b); });
const totalBytes = esBytes.reduce((s, b) => s + b.length, 0);

// protobufjs, same schema loaded by reflection
const root = new protobuf.Root();
root.resolvePath = (_origin, target) => (target.startsWith('google/protobuf/') ? target : join(SCHEMA_DIR, target));
root.loadSync(SCHEMA_FILES, { keepCase: false });
const PjsOp = root.lookupType('norvanta.collab.v1.Op');
const pjsOps = inits.map(({ kind, ...env }) => PjsOp.fromObject({
  ...env, clientSeq: String(env.clientSeq), baseSeq: String(env.baseSeq), sentMs: String(env.sentMs), addObject: kind.value,
}));
let pjsBytes = [];
const pjs = { encode: best(() => { pjsBytes = pjsOps.map((m) => PjsOp.encode(m).finish()); }) };
pjs.decode = best(() => { for (const b of pjsBytes) PjsOp.decode(b); });
const sameBytes = pjsBytes.filter((b, i) => Buffer.compare(Buffer.from(b), Buffer.from(esBytes[i])) === 0).length;

// libprotobuf, on the bytes protobuf-es produced
let cpp = null;
const binary = join(buildDir, 'proto', 'bench', 'bench_wire_codec');
if (existsSync(binary)) {
  const dir = mkdtempSync(join(tmpdir(), 'norvanta-bench-'));
  try {
    const file = join(dir, 'ops.bin');
    const chunks = [];
    for (const b of esBytes) {
      const len = Buffer.alloc(4);
      len.writeUInt32LE(b.length);
      chunks.push(len, b);
    }
    writeFileSync(file, Buffer.concat(chunks));
    const out = execFileSync(binary, [file, String(rounds)], { encoding: 'utf8' });
    const field = (k) => Number(new RegExp(`${k}=([\\d.]+)`).exec(out)?.[1]);
    cpp = { encode: field('encode_ms'), decode: field('decode_ms') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const mb = totalBytes / 1e6;
console.log(`${count} stroke ops (AddObject STROKE, 100–200 points), ${(totalBytes / count).toFixed(0)} bytes each on average, ${mb.toFixed(1)} MB; best of ${rounds} rounds`);
console.log(`protobufjs bytes identical to protobuf-es for ${sameBytes} of ${count} ops`);
console.log(`${'codec'.padEnd(26)} ${'encode ms'.padStart(10)} ${'decode ms'.padStart(10)} ${'total ms'.padStart(10)} ${'ops/s'.padStart(11)} ${'MB/s'.padStart(8)}`);
for (const [name, r] of [['protobuf-es (interface)', es], ['protobufjs (reflection)', pjs], ['libprotobuf C++ (server)', cpp]]) {
  if (!r) {
    console.log(`${name.padEnd(26)} not built (cmake --build build --target bench_wire_codec)`);
    continue;
  }
  const total = r.encode + r.decode;
  // One op counted once per encode+decode pair; MB/s over the bytes encoded plus decoded.
  console.log(`${name.padEnd(26)} ${r.encode.toFixed(1).padStart(10)} ${r.decode.toFixed(1).padStart(10)} ${total.toFixed(1).padStart(10)} ${(count / (total / 1000)).toFixed(0).padStart(11)} ${((2 * mb) / (total / 1000)).toFixed(1).padStart(8)}`);
}
