// The bold-thin pen of the board core against perfect-freehand (the pressure-ink library most web
// boards use) in the same Node process, on the shared handwriting strokes
// (conformance/board_core/handwriting.json: slow, normal and fast writing, lines): per stroke the
// core's PEN_INK + PEN_SHAPE through the interface's bridge (encoding, the call, decoding), against
// perfect-freehand's getStroke with its defaults and simulated pressure. Then the cost per point as
// a stroke grows (50, 500, 5,000 points, the strokes joined end to end), and the live path's
// OWN_POINT + OWN_TICK per point. Run with: node bench/board-core-pen.mjs [rounds]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { getStroke } from 'perfect-freehand';
import { loadKitModule } from './kit-module.mjs';

const rounds = Number(process.argv[2] ?? 5);
const root = join(import.meta.dirname, '..');
const { strokes } = JSON.parse(readFileSync(join(root, 'conformance/board_core/handwriting.json'), 'utf8'));

const load = await loadKitModule('packages/classroom-kit/src/board/core/load.ts');
const pen = await loadKitModule('packages/classroom-kit/src/board/pen.ts');
const bridge = await loadKitModule('packages/classroom-kit/src/board/core/bridge.ts');
const runtime = await load.loadBoardCore();
if (!runtime) throw new Error('board core did not load (run scripts/gen-wasm)');
pen.installPenCore(runtime);

const asPairs = (s) => {
  const out = [];
  for (let i = 0; i < s.points.length; i += 2) out.push([s.points[i], s.points[i + 1]]);
  return out;
};
const pfOptions = { size: 4, thinning: 0.5, smoothing: 0.5, streamline: 0.5, simulatePressure: true, last: true };

const runCore = (set) => {
  for (const s of set) {
    const ink = pen.penInk(s.points, s.times, true);
    pen.inkShape(s.points, ink);
  }
};
const runPf = (set) => {
  for (const s of set) getStroke(s.pairs, pfOptions);
};

/** Best of `rounds` of ns per point, each round repeated until it lasts 200 ms. */
function nsPerPoint(fn, set) {
  const points = set.reduce((n, s) => n + s.points.length / 2, 0);
  fn(set);
  let best = Infinity;
  for (let r = 0; r < rounds; r++) {
    let reps = 0;
    const t0 = performance.now();
    let t1 = t0;
    while (t1 - t0 < 200) {
      fn(set);
      reps += 1;
      t1 = performance.now();
    }
    best = Math.min(best, ((t1 - t0) * 1e6) / (reps * points));
  }
  return best;
}

const fixture = strokes.map((s) => ({ points: s.points, times: s.times, pairs: asPairs(s) }));
const total = fixture.reduce((n, s) => n + s.points.length / 2, 0);

// Strokes of a given length: the fixture's strokes joined end to end, times continued.
function joined(n) {
  const points = [];
  const times = [];
  let k = 0;
  let t = 0;
  let dx = 0;
  while (points.length / 2 < n) {
    const s = strokes[k++ % strokes.length];
    const lastT = t;
    const ox = points.length ? points.at(-2) - s.points[0] + 1 : 0;
    const oy = points.length ? points.at(-1) - s.points[1] : 0;
    for (let i = 0; i < s.points.length && points.length / 2 < n; i += 2) {
      points.push(s.points[i] + ox, s.points[i + 1] + oy);
      t = lastT + s.times[i / 2] - s.times[0] + 8;
      times.push(t);
    }
    dx += 1;
  }
  return { points, times, pairs: asPairs({ points }) };
}

const rows = [];
const row = (label, core, pf) => rows.push({ label, core, pf });
row(`handwriting fixture (${fixture.length} strokes, ${total} points)`, nsPerPoint(runCore, fixture), nsPerPoint(runPf, fixture));
for (const n of [50, 500, 5000]) {
  const set = [joined(n)];
  row(`one ${n}-point stroke`, nsPerPoint(runCore, set), nsPerPoint(runPf, set));
}

// The live path: OWN_BEGIN, then OWN_POINT + OWN_TICK for every point of every fixture stroke.
const live = new bridge.BoardCore(runtime);
const style = (w) => w.u32(1).str('#1e3a8a').u32(4).u32(1);
function runLive(set) {
  let id = 0;
  for (const s of set) {
    live.call(1, (w) => {
      w.str(`s${id++}`).str('p1');
      style(w);
      w.f64(s.points[0]).f64(s.points[1]).f64(s.times[0]).f64(1.7e12).bool(false).f64(0);
    }, () => true);
    for (let i = 2; i < s.points.length; i += 2) {
      const t = s.times[i / 2];
      live.call(2, (w) => w.f64(s.points[i]).f64(s.points[i + 1]).f64(t).bool(false).f64(0), (r) => r.bool());
      live.call(3, (w) => w.f64(t).f64(1.7e12 + t), (r) => r.bool());
    }
    live.call(4, (w) => w.f64(s.times.at(-1)).f64(1.7e12), (r) => r.bool());
  }
}
const liveNs = nsPerPoint(runLive, fixture);

const f = (v) => v.toFixed(0).padStart(9);
console.log('bold-thin pen, ns per point (best of %d)', rounds);
console.log('%s %s %s %s', 'case'.padEnd(52), 'core'.padStart(9), 'p-freehand'.padStart(11), 'core faster');
for (const r of rows) console.log('%s %s %s %s×', r.label.padEnd(52), f(r.core), f(r.pf).padStart(11), (r.pf / r.core).toFixed(2).padStart(10));
console.log('live path OWN_POINT + OWN_TICK: %s ns per point', liveNs.toFixed(0));
console.log('module size: %d bytes', readFileSync(join(root, 'build/wasm/board_core.wasm')).length);
