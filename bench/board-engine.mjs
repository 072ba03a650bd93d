// The board engine against what it is built on, side by side in one run:
//  1. remote ops applied through the engine — 100 000 ops of the board-apply mix on one page, each
//     handed to the engine as the sync client delivers a committed op — against the bare model's
//     `applyToPage` on the same list (goal: the engine costs at most 1.5× the model);
//  2. loading a page of 3 000 objects plus 500 ops to "ready" through the engine and its sync
//     client — against only decoding the same snapshot and ops bytes (goal: at most 2×).
// Inputs are built before the clock starts. Run with: node bench/board-engine.mjs [ops] [rounds]
import { performance } from 'node:perf_hooks';
import { boardOpMix, kindsLabel } from './board-op-mix.mjs';
import { loadKitModule } from './kit-module.mjs';

const count = Number(process.argv[2] ?? 100_000);
const rounds = Number(process.argv[3] ?? 5);
const kit = await loadKitModule('bench/board-engine-kit.ts');
const { applyToPage, newPage, ordered, toProtoObject, fromProtoObject, NO_PERM, BoardEngine, BoardSync, MemoryQueue } = kit;
const { create, toBinary, GetOpsResponseSchema, PageSnapshotSchema, decodeOpsBody, decodePageSnapshot } = kit;

const PAGE = 'page';
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const rate = (n, ms) => Math.round((n / ms) * 1000).toLocaleString('en');

/** A sync client that never connects: the engine reads the page through it. */
function quietSync(snapshotBytes, opsBytes) {
  return new BoardSync({
    boardId: 'b',
    url: 'ws://127.0.0.1:9/unused',
    protocols: () => [],
    fetchSnapshot: async () => snapshotBytes,
    fetchOps: async () => opsBytes,
    initial: { perm: NO_PERM, currentPageId: PAGE, closed: false, isTeacher: true, headSeq: 0 },
    queue: new MemoryQueue(),
  });
}

function engineOn(sync) {
  return new BoardEngine({
    sync,
    viewer: { id: 'teacher', isTeacher: true },
    initial: { id: 'b', pages: [{ id: PAGE, idx: 0, deleted: false }], serverNow: 0, currentPageId: PAGE, perm: NO_PERM, closed: false },
  });
}

const bytesOf = (page, seq) =>
  toBinary(PageSnapshotSchema, create(PageSnapshotSchema, { pageId: PAGE, seq: BigInt(seq), objects: ordered(page).map((o) => ({ ...toProtoObject(o), uid: 'student' })) }));
const opsBytesOf = (list, from) =>
  toBinary(
    GetOpsResponseSchema,
    create(GetOpsResponseSchema, { ops: list.map((op, i) => ({ seq: BigInt(from + i), op, uid: 'student' })), headSeq: BigInt(from + list.length - 1), more: false }),
  );

// ---- 1. remote ops through the engine ----
const { list, kinds } = boardOpMix(kit, count, PAGE);
const emptySnapshot = bytesOf(newPage(0), 0);
const noOps = opsBytesOf([], 1);
const modelTimes = [];
const engineTimes = [];
let left = 0;
for (let round = 0; round < rounds; round++) {
  const page = newPage(0);
  let start = performance.now();
  for (let i = 0; i < list.length; i++) applyToPage(page, list[i], 'student', i + 1);
  modelTimes.push(performance.now() - start);

  const sync = quietSync(emptySnapshot, noOps);
  const engine = engineOn(sync);
  engine.bind();
  await engine.loadPage(PAGE);
  // The engine's handlers as the sync client calls them for each committed op, in seq order.
  const ctx = sync.ctx;
  start = performance.now();
  for (let i = 0; i < list.length; i++) ctx.emit('onOp', { seq: i + 1, op: list[i], uid: 'student', late: false, own: false });
  engineTimes.push(performance.now() - start);
  left = engine.objectCount(PAGE);
  if (left !== page.objects.size) throw new Error(`the engine holds ${left} objects, the model ${page.objects.size}`);
  engine.dispose();
}
const m = median(modelTimes);
const e = median(engineTimes);
console.log(`board-engine: ${count} remote ops on one page (${kindsLabel(kinds)}), ${left} objects left, median of ${rounds} rounds`);
console.log(`board-engine:   model applyToPage ${m.toFixed(1)} ms (${rate(count, m)} ops/s) | engine ${e.toFixed(1)} ms (${rate(count, e)} ops/s) | engine/model ${(e / m).toFixed(2)}× (goal ≤ 1.5×)`);

// ---- 2. a page load to "ready" ----
const OBJECTS = 3000;
const CATCH_UP = 500;
const built = newPage(0);
let at = 0;
while (built.objects.size < OBJECTS) applyToPage(built, list[at], 'student', ++at);
const snapshotBytes = bytesOf(built, at);
const opsBytes = opsBytesOf(list.slice(at, at + CATCH_UP), at + 1);
const readTimes = [];
const floorTimes = [];
const loadTimes = [];
let loaded = 0;
for (let round = 0; round < rounds * 4; round++) {
  let start = performance.now();
  const snap = decodePageSnapshot(snapshotBytes);
  const body = decodeOpsBody(opsBytes);
  readTimes.push(performance.now() - start);
  if (!snap.ok || !body.ok) throw new Error('bytes do not decode');

  // The model's share of a load: the same bytes decoded, turned into objects, the ops applied.
  start = performance.now();
  const read = decodePageSnapshot(snapshotBytes).value;
  const floor = newPage(Number(read.seq));
  for (const o of read.objects) floor.objects.set(o.id, fromProtoObject(o));
  for (const b of decodeOpsBody(opsBytes).value.ops) applyToPage(floor, b.op, b.uid, Number(b.seq));
  floorTimes.push(performance.now() - start);

  start = performance.now();
  const engine = engineOn(quietSync(snapshotBytes, opsBytes));
  engine.bind();
  await engine.loadPage(PAGE);
  loadTimes.push(performance.now() - start);
  if (engine.pageInfo(PAGE).load !== 'ready') throw new Error('the page did not load');
  loaded = engine.objectCount(PAGE);
  engine.dispose();
}
const r = median(readTimes);
const l = median(loadTimes);
console.log(
  `board-engine: page of ${OBJECTS} objects + ${CATCH_UP} ops (${(snapshotBytes.length / 1024).toFixed(0)} KiB + ${(opsBytes.length / 1024).toFixed(0)} KiB), ${loaded} objects when ready, median of ${rounds * 4}`,
);
const f = median(floorTimes);
console.log(
  `board-engine:   bytes decoded alone ${r.toFixed(2)} ms | model decode+convert+apply ${f.toFixed(2)} ms | engine load to ready ${l.toFixed(2)} ms | ` +
    `load/read ${(l / r).toFixed(2)}× (goal ≤ 2×), load/model ${(l / f).toFixed(2)}×`,
);
