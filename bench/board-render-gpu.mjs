// The GPU board against the 2-D renderer in headless Chromium, one run, side by side, on the
// 5,000-stroke page (board-page.ts). Here WebGL2 runs on SwiftShader, a CPU rasteriser, so the
// goal is parity; on a GPU it is at least 5× the 2-D path. Every GPU frame is timed from its
// sending to the worker's report that the GPU finished it.
//   - full draw: the page uploaded and meshed, then redrawn whole (2-D: a full static repaint);
//   - appending one stroke (GPU: a page change with one new stroke; 2-D: painting it on top);
//   - a pan/zoom gesture of 60 frames (2-D: composed from the view cache);
//   - module size and heap figures from the worker's statistics.
// Run with: node bench/board-render-gpu.mjs [strokes] [canvas width px] [rounds]
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openBenchPage, SOFTWARE_WEBGL } from './browser-page.mjs';

const count = Number(process.argv[2] ?? 5000);
const width = Number(process.argv[3] ?? 1600);
const rounds = Number(process.argv[4] ?? 5);
const root = resolve(import.meta.dirname, '..');

execFileSync(join(root, 'scripts', 'gen-proto'), { stdio: 'inherit' });
execFileSync(join(root, 'scripts', 'gen-wasm'), { stdio: 'inherit' });
const { strokes } = JSON.parse(readFileSync(join(root, 'conformance', 'board_core', 'handwriting.json'), 'utf8'));

const { browser, page } = await openBenchPage(join(root, 'bench', 'board-render-gpu-page.ts'), SOFTWARE_WEBGL, { width: width + 20, height: Math.round((width * 9) / 16) + 20 });
try {
  page.on('console', (m) => {
    if (m.type() === 'warning' || m.type() === 'error') console.error(`[page] ${m.text()}`);
  });
  const r = await page.evaluate(([s, c, w, n]) => window.bench.run(s, { count: c, width: w, rounds: n }), [strokes, count, width, rounds]);
  const f = (v) => v.toFixed(2).padStart(8);
  const ratio = (two, gpu) => `${(two / gpu).toFixed(2)}×`;
  const s = r.g.stats;
  console.log(`board-render-gpu: ${r.objects} strokes (${r.points.toLocaleString('en')} points), canvas ${r.canvas[0]}×${r.canvas[1]}, headless Chromium, ${s.backend} on SwiftShader (CPU)`);
  console.log(`board-render-gpu:                                  GPU path      2-D path   2-D ÷ GPU (goal ≥ 1× here, ≥ 5× on a GPU)`);
  console.log(`board-render-gpu: first draw (upload + meshing)   ${f(r.g.firstMs)} ms`);
  console.log(`board-render-gpu: full draw (median)              ${f(r.g.full)} ms   ${f(r.d2.full)} ms   ${ratio(r.d2.full, r.g.full)}`);
  console.log(`board-render-gpu: pan/zoom frame p50              ${f(r.g.panP50)} ms   ${f(r.d2.panP50)} ms   ${ratio(r.d2.panP50, r.g.panP50)}`);
  console.log(`board-render-gpu: pan/zoom frame p99              ${f(r.g.panP99)} ms   ${f(r.d2.panP99)} ms   ${ratio(r.d2.panP99, r.g.panP99)}`);
  console.log(`board-render-gpu: append one stroke (median)      ${f(r.g.append)} ms   ${f(r.d2.append)} ms   ${ratio(r.d2.append, r.g.append)}`);
  console.log(`board-render-gpu: worker render() call p50 ${s.p50.toFixed(2)} ms, p99 ${s.p99.toFixed(2)} ms over ${s.frames} frames; ${s.draws} draw calls; ${s.objects} objects`);
  const wasm = statSync(join(root, 'build', 'wasm', 'board_render.wasm'), { throwIfNoEntry: false })?.size;
  console.log(`board-render-gpu: module ${wasm ? `${(wasm / 1024).toFixed(0)} KiB` : 'size unknown'}, memory ${s.moduleMiB.toFixed(1)} MiB, heap ${s.heapMiB.toFixed(1)} MiB live, ${s.peakMiB.toFixed(1)} MiB peak`);
} finally {
  await browser.close();
}
