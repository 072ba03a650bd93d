import { DEFAULT_INK } from './inks';
import { DEFAULT_FONT_SIZE } from './sizes';
import type { BProps, BRun, RunStyle } from './types';

/** The box style of a text box: its colour, size, bold and italic with their defaults. */
export function textStyleOf(p: BProps): RunStyle {
  return {
    color: p.color || DEFAULT_INK,
    fontSize: p.fontSize ?? DEFAULT_FONT_SIZE,
    bold: p.bold === true,
    italic: p.italic === true,
  };
}

export function styleOfRun(r: BRun): RunStyle {
  return { color: r.color, fontSize: r.fontSize, bold: r.bold, italic: r.italic };
}

export function sameStyle(a: RunStyle, b: RunStyle): boolean {
  return a.color === b.color && a.fontSize === b.fontSize && a.bold === b.bold && a.italic === b.italic;
}

export function isMathRun(r: BRun): boolean {
  return r.math !== undefined && r.math !== '';
}

export function runsText(runs: readonly BRun[]): string {
  let s = '';
  for (const r of runs) s += r.text;
  return s;
}

/** Whether a run list needs to be stored: at least two runs, or a formula run. */
export function isMultiStyle(runs: readonly BRun[]): boolean {
  return runs.length >= 2 || runs.some(isMathRun);
}

/** Drops empty runs and merges neighbouring plain runs of the same style. */
export function packRuns(runs: readonly BRun[]): BRun[] {
  const out: BRun[] = [];
  for (const r of runs) {
    if (r.text === '') continue;
    const last = out[out.length - 1];
    if (last && !isMathRun(last) && !isMathRun(r) && sameStyle(last, r)) {
      out[out.length - 1] = { ...last, text: last.text + r.text };
    } else {
      out.push({ ...r });
    }
  }
  return out;
}

/** The runs of a text box: its stored runs when valid, else one run in the box style. */
export function runsOf(p: BProps): BRun[] {
  const text = p.text ?? '';
  if (p.runs && isMultiStyle(p.runs) && runsText(p.runs) === text) return p.runs;
  if (text === '') return [];
  return [{ text, ...textStyleOf(p) }];
}

/** Style at position `i`; past the end the last run's. */
export function styleAt(runs: readonly BRun[], i: number): RunStyle | undefined {
  let end = 0;
  for (const r of runs) {
    end += r.text.length;
    if (i < end) return styleOfRun(r);
  }
  const last = runs[runs.length - 1];
  return last ? styleOfRun(last) : undefined;
}

/**
 * Props carrying `runs`: packed, `text` their concatenation, box colour and size from the first
 * run (or `base`, or the box style when nothing is left), bold / italic only when the first run has
 * them, and the list kept only when it is multi-style.
 */
export function withRuns(p: BProps, runs: readonly BRun[], base?: RunStyle): BProps {
  const packed = packRuns(runs);
  const first = packed[0];
  const style = first ? styleOfRun(first) : (base ?? textStyleOf(p));
  const out: BProps = { ...p, text: runsText(packed), color: style.color, fontSize: style.fontSize };
  delete out.bold;
  delete out.italic;
  delete out.runs;
  if (first?.bold) out.bold = true;
  if (first?.italic) out.italic = true;
  if (isMultiStyle(packed)) out.runs = packed;
  return out;
}

function sameRun(a: BRun, b: BRun): boolean {
  return a.text === b.text && (a.math ?? '') === (b.math ?? '') && sameStyle(a, b);
}

/** Same text, box style and runs. */
export function sameText(a: BProps, b: BProps): boolean {
  if ((a.text ?? '') !== (b.text ?? '')) return false;
  if (!sameStyle(textStyleOf(a), textStyleOf(b))) return false;
  const ra = runsOf(a);
  const rb = runsOf(b);
  return ra.length === rb.length && ra.every((r, i) => sameRun(r, rb[i] as BRun));
}
