// Applying board ops to one page: 100 000 ops of a realistic mix (new strokes, style changes of
// existing objects, moves and scales of small selections, deletions) through the board model's
// `applyToPage`, the code every device runs for its own and everyone's ops. The ops are built
// before the clock starts; only their application is timed. The model is TypeScript: this script
// bundles it with rolldown into a temporary module first (kit-module.mjs).
// Run with: node bench/board-apply.mjs [ops] [rounds]
import { performance } from 'node:perf_hooks';
import { loadKitModule } from './kit-module.mjs';
import { boardOpMix, kindsLabel } from './board-op-mix.mjs';

const count = Number(process.argv[2] ?? 100_000);
const rounds = Number(process.argv[3] ?? 5);

const model = await loadKitModule('packages/classroom-kit/src/board/model/index.ts');
const { applyToPage, newPage } = model;

const { list, kinds } = boardOpMix(model, count);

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
console.log(`board-apply: ${count} ops on one page (${kindsLabel(kinds)}), ${objects} objects left`);
console.log(`board-apply: median of ${rounds} rounds ${median.toFixed(1)} ms total, ${Math.round((count / median) * 1000).toLocaleString('en')} ops/s (best ${times[0].toFixed(1)} ms)`);
