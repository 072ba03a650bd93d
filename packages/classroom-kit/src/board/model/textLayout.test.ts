import { afterEach, describe, expect, it } from 'vitest';
import {
  lineBaselines,
  lineMetrics,
  mathBaseline,
  segWidthEstimate,
  setMathMeasure,
  textBounds,
  textHeight,
  textLines,
  type MathMeasure,
} from './textLayout';
import { textFont } from './textMetrics';
import { plainRun } from './runFixtures';
import type { BProps } from './types';

const run = (text: string, fontSize = 30, math?: string) => plainRun(text, { fontSize, ...(math ? { math } : {}) });

afterEach(() => setMathMeasure(null));

describe('textLines', () => {
  it('puts a single-style box on lines at 0.829·size + i·1.25·size', () => {
    const layout = textLines({ points: [0, 0], text: 'ab\ncd\n', fontSize: 40 });
    expect(layout.lines.map((l) => l.segs.map((s) => s.text))).toEqual([['ab'], ['cd'], []]);
    const baselines = lineBaselines(layout);
    [0, 1, 2].forEach((i) => expect(baselines[i]).toBeCloseTo(0.829 * 40 + i * 1.25 * 40, 9));
    expect(textHeight(layout.lines)).toBeCloseTo(3 * 1.25 * 40, 9);
  });

  it('raises every line a larger run touches, through a bare line break', () => {
    const p: BProps = { points: [], text: 'a\n\nb', fontSize: 22, runs: [run('a', 22), run('\n\nb', 56)] };
    const layout = textLines(p);
    expect(layout.base).toBe(22);
    expect(layout.lines.map((l) => l.size)).toEqual([56, 56, 56]);
    expect(layout.lines[1]?.segs).toEqual([]);
  });

  it('keeps a new line at the box size when the run is smaller', () => {
    const layout = textLines({ points: [], text: 'A\nb', fontSize: 40, runs: [run('A', 40), run('\nb', 22)] });
    expect(layout.lines.map((l) => l.size)).toEqual([40, 40]);
  });

  it('gives a measured formula its box and line extents', () => {
    const measure: MathMeasure = (latex, size) => (latex === 'x' ? { width: 11, ascent: size, descent: size / 2 } : undefined);
    const p: BProps = { points: [], text: 'ax', fontSize: 30, runs: [run('a', 30), run('x', 40, 'x')] };
    const line = textLines(p, measure).lines[0];
    expect(line?.size).toBe(40);
    expect(line?.mathAscent).toBe(40);
    expect(line?.mathDescent).toBe(20);
    expect(line?.segs[1]?.box?.width).toBe(11);
  });

  it('uses the registered measure when none is passed, and estimates without one', () => {
    const p: BProps = { points: [], text: 'xyz', fontSize: 30, runs: [run('xyz', 30, 'x')] };
    expect(textLines(p).lines[0]?.segs[0]?.box).toBeUndefined();
    setMathMeasure(() => ({ width: 7, ascent: 1, descent: 1 }));
    expect(segWidthEstimate(textLines(p).lines[0]?.segs[0] as never)).toBe(7);
  });
});

describe('lineMetrics', () => {
  const size = 40;
  const plainBaseline = (0.829 + 0.125) * size;
  it.each([
    ['no formula', undefined, undefined, 1.25 * size, plainBaseline],
    ['a small formula stays within the plain line', 10, 5, 1.25 * size, plainBaseline],
    // ascent = 60 + 5 pad; descent stays the plain 1.25·size − plain baseline
    ['a tall formula raises the baseline and the height', 60, 5, 65 + (1.25 * size - plainBaseline), 65],
  ])('%s', (_name, mathAscent, mathDescent, height, baseline) => {
    const m = lineMetrics({ size, segs: [], mathAscent, mathDescent });
    expect(m.baseline).toBeCloseTo(baseline, 9);
    expect(m.height).toBeCloseTo(Math.max(height, 1.25 * size), 9);
  });

  it('a deep formula adds below the line', () => {
    // ascent = max(38.16, 10 + 5) = 38.16; descent = max(11.84, 30 + 5) = 35
    const m = lineMetrics({ size, segs: [], mathAscent: 10, mathDescent: 30 });
    expect(m.baseline).toBeCloseTo(plainBaseline, 9);
    expect(m.height).toBeCloseTo(plainBaseline + 35, 9);
  });

  it('mathBaseline follows the same rule from thousandths', () => {
    expect(mathBaseline(40, 10_000, 5_000)).toBeCloseTo(0.829 * 40, 9);
    expect(mathBaseline(40, 60_000, 5_000)).toBeCloseTo(-5 + 65, 9);
  });
});

describe('text box bounds', () => {
  it('pads the widest line estimate and the height by 2', () => {
    const b = textBounds({ points: [100, 50], text: 'abcd\nab', fontSize: 30 });
    expect(b).toEqual({ x: 98, y: 48, w: 4 * 30 * 0.6 + 4, h: 2 * 1.25 * 30 + 4 });
  });

  it('counts an emoji as one character', () => {
    expect(segWidthEstimate({ text: '😀a', style: { color: 'black', fontSize: 10, bold: false, italic: false } })).toBe(12);
  });
});

describe('textFont', () => {
  it.each([
    [{}, '400 30px Sans'],
    [{ bold: true }, '800 30px Sans'],
    [{ italic: true, bold: true }, 'italic 800 30px Sans'],
  ])('%o → %s', (style, font) => {
    expect(textFont(style, 30, 'Sans')).toBe(font);
  });
});
