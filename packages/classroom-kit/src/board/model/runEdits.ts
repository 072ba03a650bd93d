import { isMathRun, packRuns, runsText } from './runs';
import { safeEdge } from './surrogates';
import type { BRun, RunStyle } from './types';

function clampTo(i: number, len: number): number {
  return Math.min(Math.max(0, Math.trunc(i)), len);
}

/**
 * The runs of [a, z). Edges inside a surrogate pair move inwards, so a character cut by the range
 * is left out; a formula run is kept only when it lies wholly inside.
 */
export function sliceRuns(runs: readonly BRun[], a: number, z: number): BRun[] {
  const text = runsText(runs);
  const from = safeEdge(text, clampTo(a, text.length), 1);
  const to = safeEdge(text, clampTo(z, text.length), -1);
  const out: BRun[] = [];
  let s = 0;
  for (const r of runs) {
    const e = s + r.text.length;
    if (isMathRun(r)) {
      if (s >= from && e <= to) out.push(r);
    } else {
      const lo = Math.max(s, from);
      const hi = Math.min(e, to);
      if (lo < hi) out.push({ ...r, text: r.text.slice(lo - s, hi - s) });
    }
    s = e;
  }
  return packRuns(out);
}

/**
 * Applies `patch` to [a, z). Edges inside a surrogate pair move outwards, so a character touched
 * by the range is styled whole; a formula run the range overlaps takes the patch whole, except
 * italic, which it keeps.
 */
export function styleRuns(runs: readonly BRun[], a: number, z: number, patch: Partial<RunStyle>): BRun[] {
  const text = runsText(runs);
  const from = safeEdge(text, clampTo(a, text.length), -1);
  const to = safeEdge(text, clampTo(z, text.length), 1);
  if (from >= to) return packRuns(runs);
  const out: BRun[] = [];
  let s = 0;
  for (const r of runs) {
    const e = s + r.text.length;
    if (e <= from || s >= to) {
      out.push(r);
    } else if (isMathRun(r)) {
      out.push({ ...r, ...patch, italic: r.italic });
    } else {
      const lo = Math.max(s, from);
      const hi = Math.min(e, to);
      out.push({ ...r, text: r.text.slice(0, lo - s) });
      out.push({ ...r, ...patch, text: r.text.slice(lo - s, hi - s) });
      out.push({ ...r, text: r.text.slice(hi - s) });
    }
    s = e;
  }
  return packRuns(out);
}

const SPACE = /\s/;

/** Removes white space at both ends of the whole text, keeping the styles of what remains. */
export function trimRuns(runs: readonly BRun[]): BRun[] {
  const text = runsText(runs);
  // A formula run is never white space, whatever its plain form.
  const solid = new Uint8Array(text.length);
  let s = 0;
  for (const r of runs) {
    for (let i = 0; i < r.text.length; i++) {
      solid[s + i] = isMathRun(r) || !SPACE.test(r.text.charAt(i)) ? 1 : 0;
    }
    s += r.text.length;
  }
  const start = solid.indexOf(1);
  if (start < 0) return [];
  const end = solid.lastIndexOf(1) + 1;
  return sliceRuns(runs, start, end);
}
