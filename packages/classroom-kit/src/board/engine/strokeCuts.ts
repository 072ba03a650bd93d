/** Long strokes cut into objects of at most 600 points, and strokes cut by the eraser's circle. */
import { STROKE_POINTS_MAX } from '../model/constants';

/** Pieces of at most `max` points; each piece after the first starts at the previous piece's last point. */
export function cutStroke(points: readonly number[], max = STROKE_POINTS_MAX): number[][] {
  const n = Math.floor(points.length / 2);
  if (n <= max) return [points.slice(0, n * 2)];
  const out: number[][] = [];
  for (let start = 0; start < n - 1; start += max - 1) {
    const end = Math.min(n, start + max);
    out.push(points.slice(start * 2, end * 2));
    if (end === n) break;
  }
  return out;
}

/**
 * What is left of a polyline after erasing the points within `r` of (x, y): null when no point
 * is touched, else the surviving runs of at least two points (empty when nothing survives).
 */
export function eraseByCircle(points: readonly number[], x: number, y: number, r: number): number[][] | null {
  const n = Math.floor(points.length / 2);
  const r2 = r * r;
  let touched = false;
  const runs: number[][] = [];
  let run: number[] = [];
  for (let i = 0; i < n; i++) {
    const px = points[2 * i] as number;
    const py = points[2 * i + 1] as number;
    if ((px - x) ** 2 + (py - y) ** 2 <= r2) {
      touched = true;
      if (run.length >= 4) runs.push(run);
      run = [];
    } else {
      run.push(px, py);
    }
  }
  if (!touched) return null;
  if (run.length >= 4) runs.push(run);
  return runs;
}
