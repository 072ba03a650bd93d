// The board renderer in headless Chromium (a CPU rasteriser here: no GPU), side by side with its
// floor, on one page of 5,000 pen strokes built from the handwriting fixture (seeded synthetic
// handwriting, bold-thin ink from the board core), tiled over the page at 50–100 % size:
//   - a full repaint of the static layer against the same outlines filled as plain Path2Ds in a
//     tight loop (goal ≤ 1.3× the floor);
//   - appending one committed stroke (goal ≤ 1 ms);
//   - a pan/zoom gesture through the view cache (goal p99 ≤ 16.7 ms per frame).
// Run with: node bench/board-render.mjs [strokes] [canvas width px] [rounds]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openBenchPage } from './browser-page.mjs';

const count = Number(process.argv[2] ?? 5000);
const width = Number(process.argv[3] ?? 1600);
const rounds = Number(process.argv[4] ?? 7);
const root = resolve(import.meta.dirname, '..');

execFileSync(join(root, 'scripts', 'gen-proto'), { stdio: 'inherit' });
const { strokes } = JSON.parse(readFileSync(join(root, 'conformance', 'board_core', 'handwriting.json'), 'utf8'));

const { browser, page } = await openBenchPage(join(root, 'bench', 'board-render-page.ts'));
try {
  const r = await page.evaluate(([s, c, w, n]) => window.bench.run(s, { count: c, width: w, rounds: n }), [strokes, count, width, rounds]);
  const f = (v) => v.toFixed(2).padStart(8);
  console.log(`board-render: ${r.objects} strokes (${r.points.toLocaleString('en')} points), canvas ${r.canvas[0]}×${r.canvas[1]}, headless Chromium on a CPU rasteriser`);
  console.log(`board-render: first repaint (outlines built)      ${f(r.firstMs)} ms`);
  console.log(`board-render: full static repaint (median)        ${f(r.fullMs)} ms   floor: plain Path2D fills ${f(r.floorMs)} ms   ratio ${(r.fullMs / r.floorMs).toFixed(2)}× (goal ≤ 1.30×)`);
  console.log(`board-render: append one committed stroke         ${f(r.appendMs)} ms   p99 ${r.appendP99.toFixed(2)} ms (goal ≤ 1 ms)`);
  console.log(`board-render: pan/zoom frame via the view cache   p50 ${f(r.panP50)} ms   p99 ${r.panP99.toFixed(2)} ms   max ${r.panMax.toFixed(2)} ms (goal p99 ≤ 16.7 ms)`);
  if (process.env.BENCH_DEBUG) console.log(JSON.stringify({ pan: r.panWorst, append: r.appendWorst }));
  console.log(`board-render: vectors after the gesture, zoom 3   ${f(r.settledMs)} ms`);
} finally {
  await browser.close();
}
