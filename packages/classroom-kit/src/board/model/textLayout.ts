import { isMathRun, runsOf, styleOfRun } from './runs';
import { DEFAULT_FONT_SIZE } from './sizes';
import { CHAR_WIDTH, TEXT_BASELINE, TEXT_HALF_LEADING, TEXT_LINE, TEXT_PAD } from './textMetrics';
import type { BProps, Rect, RunStyle } from './types';

/** A formula's measured box in board units at its size. */
export interface MathBox {
  width: number;
  ascent: number;
  descent: number;
}

/** Measures a formula at a size; nothing when it cannot. */
export type MathMeasure = (latex: string, fontSize: number) => MathBox | null | undefined;

export interface TextSeg {
  text: string;
  style: RunStyle;
  math?: string;
  box?: MathBox;
}

export interface TextLine {
  size: number;
  segs: TextSeg[];
  mathAscent?: number;
  mathDescent?: number;
}

export interface TextLayout {
  base: number;
  lines: TextLine[];
}

export interface LineMetrics {
  height: number;
  baseline: number;
}

let registeredMeasure: MathMeasure | null = null;

/** Installs (or with null removes) the formula measuring function. */
export function setMathMeasure(measure: MathMeasure | null): void {
  registeredMeasure = measure;
}

/** Splits a text box into lines of segments. */
export function textLines(p: BProps, measure?: MathMeasure): TextLayout {
  const measureFn = measure ?? registeredMeasure;
  const base = p.fontSize ?? DEFAULT_FONT_SIZE;
  let line: TextLine = { size: base, segs: [] };
  const lines: TextLine[] = [line];
  for (const run of runsOf(p)) {
    const style = styleOfRun(run);
    if (isMathRun(run)) {
      const seg: TextSeg = { text: run.text, style, math: run.math };
      line.size = Math.max(line.size, run.fontSize);
      const box = measureFn ? measureFn(run.math as string, run.fontSize) : undefined;
      if (box) {
        seg.box = box;
        line.mathAscent = Math.max(line.mathAscent ?? -Infinity, box.ascent);
        line.mathDescent = Math.max(line.mathDescent ?? -Infinity, box.descent);
      }
      line.segs.push(seg);
      continue;
    }
    const pieces = run.text.split('\n');
    pieces.forEach((piece, i) => {
      if (i > 0) {
        line = { size: base, segs: [] };
        lines.push(line);
      }
      line.size = Math.max(line.size, run.fontSize);
      if (piece !== '') line.segs.push({ text: piece, style });
    });
  }
  return { base, lines };
}

/** Height and baseline (from the line's top) of one line. */
export function lineMetrics(line: TextLine): LineMetrics {
  const size = line.size;
  const plainBaseline = (TEXT_BASELINE + TEXT_HALF_LEADING) * size;
  const plainHeight = TEXT_LINE * size;
  if (line.mathAscent === undefined || line.mathDescent === undefined) {
    return { height: plainHeight, baseline: plainBaseline };
  }
  const pad = TEXT_HALF_LEADING * size;
  const ascent = Math.max(plainBaseline, line.mathAscent + pad);
  const descent = Math.max(plainHeight - plainBaseline, line.mathDescent + pad);
  return { height: Math.max(plainHeight, ascent + descent), baseline: ascent };
}

/** Baselines of every line, measured from the anchor. */
export function lineBaselines(layout: TextLayout): number[] {
  let top = -TEXT_HALF_LEADING * layout.base;
  return layout.lines.map((line) => {
    const m = lineMetrics(line);
    const baseline = top + m.baseline;
    top += m.height;
    return baseline;
  });
}

/** Baseline below the anchor of a lone formula whose ascent and descent are in thousandths. */
export function mathBaseline(fontSize: number, ascent: number, descent: number): number {
  const line: TextLine = { size: fontSize, segs: [], mathAscent: ascent / 1000, mathDescent: descent / 1000 };
  return -TEXT_HALF_LEADING * fontSize + lineMetrics(line).baseline;
}

export function textHeight(lines: readonly TextLine[]): number {
  let h = 0;
  for (const line of lines) h += lineMetrics(line).height;
  return h;
}

function charCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** A segment's width: measured for a formula, else estimated without fonts. */
export function segWidthEstimate(seg: TextSeg): number {
  if (seg.box) return seg.box.width;
  return charCount(seg.text) * seg.style.fontSize * CHAR_WIDTH;
}

export function lineWidthEstimate(line: TextLine): number {
  let w = 0;
  for (const seg of line.segs) w += segWidthEstimate(seg);
  return w;
}

/** Unrotated bounds of a text box around its anchor. */
export function textBounds(p: BProps, measure?: MathMeasure): Rect {
  const layout = textLines(p, measure);
  const width = Math.max(0, ...layout.lines.map(lineWidthEstimate));
  return {
    x: (p.points[0] ?? 0) - TEXT_PAD,
    y: (p.points[1] ?? 0) - TEXT_PAD,
    w: width + 2 * TEXT_PAD,
    h: textHeight(layout.lines) + 2 * TEXT_PAD,
  };
}
