// Applying board ops to one page: 100 000 ops of a realistic mix (new strokes, style changes of
// existing objects, moves and scales of small selections, deletions) through the board model's
// `applyToPage`, the code every device runs for its own and everyone's ops. The ops are built
// before the clock starts; only their application is timed. The model is TypeScript: this script
// bundles it with rolldown into a temporary module first (kit-module.mjs).
// Run with: node bench/board-apply.mjs [ops] [rounds]
import { performance } from 'node:perf_hooks';
import { loadKitModule } from './kit-module.mjs';
import { seededRandom } from './seeded-random.mjs';

const count = Number(process.argv[2] ?? 100_000);
const rounds = Number(process.argv[3] ?? 5);

const model = await loadKitModule('packages/classroom-kit/src/board/model/index.ts');
const { ops, applyToPage, newPage, nextZKey, IDENTITY_TRANSFORM, SHAPE_TYPE, INKS } = model;

// Deterministic input.
const random = seededRandom(20261213);
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const pick = (list) => list[int(0, list.length - 1)];
const STROKE = 1; // wire value of a pen stroke

function strokePoints() {
  const n = int(20, 200);
  const points = [int(0, 1600), int(0, 900)];
  for (let k = 1; k < n; k++) points.push(points[2 * k - 2] + int(-30, 30) / 10, points[2 * k - 1] + int(-30, 30) / 10);
  return points;
}

// Build the op list against the live ids so every change targets an object that exists. Keys
// come from a steady clock, so each new object lands on top as on a real board.
const live = [];
const list = [];
const keys = newPage(0);
let clock = 1_765_000_000_000;
for (let i = 0; i < count; i++) {
  const r = random();
  if (live.length < 20 || r < 0.45) {
    const shape = random() < 0.15;
    const o = {
      id: `o${i}`,
      type: shape ? SHAPE_TYPE.rect : STROKE,
      groupId: '',
      zKey: nextZKey(keys, () => clock++),
      props: shape
        ? { color: pick(INKS), size: 4, box: { x: int(0, 1400), y: int(0, 800), w: int(10, 200), h: int(10, 100) }, points: [] }
        : { color: pick(INKS), size: pick([2, 4, 8]), points: strokePoints() },
    };
    live.push(o);
    list.push(ops.addObject('page', o));
  } else if (r < 0.7) {
    const o = pick(live);
    list.push(ops.setProps('page', o.id, { ...o.props, color: pick(INKS) }));
  } else if (r < 0.88) {
    const ids = Array.from({ length: int(1, 8) }, () => pick(live).id);
    const s = int(800_000, 1_200_000);
    list.push(ops.transformObjects('page', ids, { ...IDENTITY_TRANSFORM, a: s, d: s, scale: s, e: int(-500, 500), f: int(-500, 500) }));
  } else {
    const at = int(0, live.length - 1);
    const [o] = live.splice(at, 1);
    list.push(ops.delete('page', o.id));
  }
}
const kinds = {};
for (const op of list) kinds[op.kind.case] = (kinds[op.kind.case] ?? 0) + 1;

const times = [];
let objects = 0;
for (let round = 0; round < rounds; round++) {
  const page = newPage(0);
  const start = performance.now();
  for (let i = 0; i < list.length; i++) applyToPage(page, list[i], 'teacher', i + 1);
  times.push(performance.now() - start);
  objects = page.objects.size;
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`board-apply: ${count} ops on one page (${Object.entries(kinds).map(([k, n]) => `${k} ${n}`).join(', ')}), ${objects} objects left`);
console.log(`board-apply: median of ${rounds} rounds ${median.toFixed(1)} ms total, ${Math.round((count / median) * 1000).toLocaleString('en')} ops/s (best ${times[0].toFixed(1)} ms)`);
