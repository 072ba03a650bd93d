// Writes the handwriting fixture the board core's determinism tests and the pen benchmark share:
// `node bench/make-handwriting.mjs` → conformance/board_core/handwriting.json. Run once; the file
// is kept. Strokes are cursive words, digits and lines from a seeded pen model sampled like a
// pointer (about 8 ms apart with jitter, positions on a 1/100 unit grid): slow careful writing,
// normal writing, fast scribbles with a flick at the end, long underlines and a few very long
// strokes.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { seededRandom } from './seeded-random.mjs';

const rnd = seededRandom(0x1f2e3d);
const round = (v) => Math.round(v * 100) / 100;

function stroke(kind) {
  const speeds = { slow: [0.04, 0.15], normal: [0.2, 0.6], fast: [0.8, 2.5], line: [0.3, 1.2] };
  const [lo, hi] = speeds[kind];
  const speed = lo + (hi - lo) * rnd();
  const loops = kind === 'line' ? 0 : 1 + Math.floor(rnd() * 6);
  const size = 12 + rnd() * 30;
  const x0 = 100 + rnd() * 1300;
  const y0 = 100 + rnd() * 700;
  const lengthUnits = kind === 'line' ? 80 + rnd() * 400 : loops * size * (2.5 + rnd());
  const points = [];
  const times = [];
  let t = 0;
  let s = 0;
  let px = x0;
  let py = y0;
  const tilt = (rnd() - 0.5) * 0.4;
  const flick = kind === 'fast' || rnd() < 0.3;
  while (s < lengthUnits) {
    const u = s / lengthUnits;
    // Ease in and out like a real stroke; a flick speeds up the last fifth.
    let v = speed * (0.35 + 0.65 * Math.sin(Math.min(1, u * 1.2) * Math.PI) ** 0.5);
    if (flick && u > 0.8) v *= 1 + (u - 0.8) * 10;
    const dt = 7 + rnd() * 2;
    t += dt;
    s += v * dt;
    const phase = (s / size) * Math.PI;
    const x = kind === 'line' ? x0 + s : x0 + s * 0.45 + Math.sin(phase) * size * 0.35;
    const y = kind === 'line' ? y0 + s * tilt * 0.1 : y0 - Math.abs(Math.sin(phase * 0.5)) * size + s * tilt * 0.2;
    const nx = x + (rnd() - 0.5) * 0.1;
    const ny = y + (rnd() - 0.5) * 0.1;
    if (points.length === 0 || Math.hypot(nx - px, ny - py) >= 0.75) {
      points.push(round(nx), round(ny));
      times.push(round(t));
      px = nx;
      py = ny;
    }
  }
  if (points.length < 4) return stroke(kind);
  return { kind, points, times };
}

const strokes = [];
const plan = [
  ['slow', 70],
  ['normal', 140],
  ['fast', 60],
  ['line', 30],
];
for (const [kind, n] of plan) for (let i = 0; i < n; i++) strokes.push(stroke(kind));
const file = resolve(import.meta.dirname, '../conformance/board_core/handwriting.json');
writeFileSync(file, JSON.stringify({ about: 'seeded synthetic handwriting: flat x, y in board units and ms times per point', strokes }) + '\n');
const pts = strokes.reduce((n, s) => n + s.points.length / 2, 0);
console.log(`${strokes.length} strokes, ${pts} points → ${file}`);
