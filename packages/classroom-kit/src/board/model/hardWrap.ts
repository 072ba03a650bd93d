import { isMathRun, packRuns, sameStyle, styleOfRun } from './runs';
import type { BRun } from './types';

function appendText(out: BRun[], from: BRun, text: string): void {
  const last = out[out.length - 1];
  if (last && !isMathRun(last) && sameStyle(last, from)) {
    out[out.length - 1] = { ...last, text: last.text + text };
  } else {
    out.push({ ...styleOfRun(from), text });
  }
}

/** Turns the output's end into a line break before a wrapped line starting in `current`'s style. */
function breakLine(out: BRun[], current: BRun): void {
  const last = out[out.length - 1];
  if (last && !isMathRun(last)) {
    out[out.length - 1] = {
      ...last,
      text: last.text.endsWith(' ') ? `${last.text.slice(0, -1)}\n` : `${last.text}\n`,
    };
  } else {
    out.push({ ...styleOfRun(current), text: '\n' });
  }
}

/**
 * Makes the typing box's own line wraps real: `at` holds the position of the first character of
 * each wrapped line. The space ending a wrapped line becomes the break; without one a break is
 * inserted. Formula runs are copied whole.
 */
export function hardWrapRuns(runs: readonly BRun[], at: readonly number[]): BRun[] {
  const wraps = new Set(at.filter((i) => i > 0));
  if (wraps.size === 0) return packRuns(runs);
  const out: BRun[] = [];
  let pos = 0;
  for (const r of runs) {
    if (isMathRun(r)) {
      if (wraps.has(pos)) breakLine(out, r);
      out.push({ ...r });
      pos += r.text.length;
      continue;
    }
    let chunkStart = 0;
    for (let i = 0; i < r.text.length; i++) {
      if (wraps.has(pos + i)) {
        if (i > chunkStart) appendText(out, r, r.text.slice(chunkStart, i));
        chunkStart = i;
        breakLine(out, r);
      }
    }
    if (r.text.length > chunkStart) appendText(out, r, r.text.slice(chunkStart));
    pos += r.text.length;
  }
  return packRuns(out);
}
