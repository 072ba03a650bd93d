// The GPU board renderer's meshing in headless Chromium (WebGL2 on a CPU rasteriser here), side by
// side with the 2-D renderer on the same 5,000-stroke page (bench/board-page.ts):
//   - meshing and uploading the page against the 2-D renderer building the same outlines;
//   - appending one committed stroke (meshing alone, and with the frame that shows it) against
//     the 2-D renderer's append;
//   - a stroke in progress growing 5 points a frame to 600: tail meshing against meshing whole;
//   - draws with holes in the storage and after compaction; module size and heap figures.
// Run with: node bench/board-render-gpu-mesh.mjs [strokes] [canvas width px]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openBenchPage, SOFTWARE_WEBGL } from './browser-page.mjs';

const count = Number(process.argv[2] ?? 5000);
const width = Number(process.argv[3] ?? 1600);
const root = resolve(import.meta.dirname, '..');

execFileSync(join(root, 'scripts', 'gen-proto'), { stdio: 'inherit' });
execFileSync(join(root, 'scripts', 'gen-wasm'), { stdio: 'inherit' });
const { strokes } = JSON.parse(readFileSync(join(root, 'conformance', 'board_core', 'handwriting.json'), 'utf8'));

const { browser, page } = await openBenchPage(join(root, 'bench', 'board-render-gpu-mesh-page.ts'), SOFTWARE_WEBGL);
try {
  const r = await page.evaluate(([s, c, w]) => window.bench.run(s, { count: c, width: w }), [strokes, count, width]);
  const f = (v) => v.toFixed(2).padStart(8);
  const x = (a, b) => `${(a / b).toFixed(2)}×`;
  console.log(`board-render-gpu-mesh: ${r.objects} strokes (${r.points.toLocaleString('en')} points), canvas ${r.canvas[0]}×${r.canvas[1]}, ${r.backend}, headless Chromium on a CPU rasteriser`);
  console.log(`board-render-gpu-mesh: mesh + upload the page               ${f(r.meshMs)} ms   2-D: shapes and outlines ${f(r.outlineMs)} ms   ratio ${x(r.meshMs, r.outlineMs)}   (2-D outlines from cached shapes ${r.outlineCachedMs.toFixed(2)} ms)`);
  console.log(`board-render-gpu-mesh: first frame of the page              ${f(r.firstFrameMs)} ms   ${r.draws} draws   without MSAA (${r.plainBackend}) ${f(r.plainFrameMs)} ms`);
  console.log(`board-render-gpu-mesh: append one stroke (mesh+upload), mean ${f(r.appendPutMs)} ms   p99 ${r.appendPutP99.toFixed(2)} ms   2-D append ${f(r.append2dMs)} ms   ratio ${x(r.appendPutMs, r.append2dMs)}`);
  console.log(`board-render-gpu-mesh: append one stroke with its frame     ${f(r.appendFrameMs)} ms`);
  console.log(`board-render-gpu-mesh: live stroke to 600 points, tail, mean ${f(r.liveTailMs)} ms/frame   meshed whole ${f(r.liveWholeMs)} ms/frame   ratio ${x(r.liveTailMs, r.liveWholeMs)}   vertices ${r.liveTailVerts.toLocaleString('en')} vs ${r.liveWholeVerts.toLocaleString('en')}`);
  console.log(`board-render-gpu-mesh: draws with holes / compacted         ${String(r.drawsHoles).padStart(8)}    / ${r.drawsCompacted} (compaction ${r.compactMs.toFixed(2)} ms)`);
  console.log(`board-render-gpu-mesh: module ${r.moduleKiB.toFixed(0)} KiB, memory ${r.memoryMiB.toFixed(1)} MiB, heap ${r.heapMiB.toFixed(1)} MiB, peak ${r.peakMiB.toFixed(1)} MiB`);
} finally {
  await browser.close();
}
