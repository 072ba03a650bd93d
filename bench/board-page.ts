// The 5,000-stroke page of the board rendering benchmarks: strokes of the handwriting fixture
// (seeded synthetic handwriting, bold-thin ink from the board core) placed over the page at
// 50–100 % of their size, long strokes cut into pieces as the engine stores them; and spare
// strokes to append. Needs the board core loaded.
import { penInk } from '../packages/classroom-kit/src/board/pen';
import { newPage, type BObject, type PageState } from '../packages/classroom-kit/src/board/model/types';
import { ObjectType } from '../packages/classroom-kit/src/board/wire/index';

export interface Stroke {
  points: number[];
  times: number[];
}

const INKS = ['black', 'blue', 'red', 'green', 'black', 'black', 'purple'];
const PIECE = 600;

/** Deterministic pseudo-random numbers. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

let zCounter = 0;
function strokeObjects(src: Stroke, rnd: () => number, id: string): BObject[] {
  // Each fixture stroke placed somewhere else on the page, at 50–100 % of its size.
  const k = 0.5 + rnd() * 0.5;
  let x0 = Infinity;
  let y0 = Infinity;
  for (let i = 0; i < src.points.length; i += 2) {
    x0 = Math.min(x0, src.points[i]!);
    y0 = Math.min(y0, src.points[i + 1]!);
  }
  const dx = rnd() * 1300 + 40;
  const dy = rnd() * 760 + 40;
  const pts = src.points.map((v, i) => (i % 2 === 0 ? dx + (v - x0) * k : dy + (v - y0) * k));
  const color = INKS[Math.floor(rnd() * INKS.length)]!;
  const size = [2, 2, 3, 4][Math.floor(rnd() * 4)]!;
  const ink = penInk(pts, src.times, true);
  const out: BObject[] = [];
  const n = pts.length / 2;
  for (let start = 0, piece = 0; start < n - 1; start += PIECE - 1, piece++) {
    const end = Math.min(n, start + PIECE);
    zCounter += 1;
    out.push({
      id: `${id}-${piece}`,
      type: ObjectType.STROKE,
      groupId: id,
      zKey: `z${String(zCounter).padStart(7, '0')}`,
      props: { points: pts.slice(2 * start, 2 * end), color, size, brush: 2, ...(ink ? { ink: ink.slice(start, end) } : {}) },
    });
  }
  return out;
}

export function pageOf(strokes: Stroke[], count: number, seed: number): { page: PageState; spare: BObject[] } {
  const rnd = random(seed);
  const page = newPage();
  let made = 0;
  while (page.objects.size < count) {
    for (const o of strokeObjects(strokes[made % strokes.length]!, rnd, `s${made}`)) if (page.objects.size < count) page.objects.set(o.id, o);
    made += 1;
  }
  const spare: BObject[] = [];
  for (let i = 0; i < 60; i++) spare.push(...strokeObjects(strokes[(made + i) % strokes.length]!, rnd, `x${i}`).slice(0, 1));
  return { page, spare };
}

