import { describe, expect, it } from 'vitest';
import {
  clampToBoard,
  cutStroke,
  eraseByCircle,
  farEnough,
  ignorePointer,
  palmAfterPen,
  pathLength,
  pressureScale,
  straightHighlight,
} from './points';

/** n points along the x axis, one unit apart, starting at x0. */
const line = (n: number, x0 = 0, y = 0) => Array.from({ length: n }, (_, i) => [x0 + i, y]).flat();

describe('cutStroke', () => {
  it.each([
    [1, [1]],
    [600, [600]],
    [601, [600, 2]],
    [1199, [600, 600]],
    [1500, [600, 600, 302]],
  ])('%i points give pieces of %j points', (n, sizes) => {
    const pieces = cutStroke(line(n));
    expect(pieces.map((p) => p.length / 2)).toEqual(sizes);
  });

  it('starts every piece at the last point of the one before and keeps every point', () => {
    const pts = line(1500);
    const pieces = cutStroke(pts);
    for (let k = 1; k < pieces.length; k++) {
      const prev = pieces[k - 1] as number[];
      expect((pieces[k] as number[]).slice(0, 2)).toEqual(prev.slice(-2));
    }
    const joined = pieces.flatMap((p, k) => (k === 0 ? p : p.slice(2)));
    expect(joined).toEqual(pts);
  });

  it('drops a dangling odd coordinate', () => {
    expect(cutStroke([1, 2, 3, 4, 5])).toEqual([[1, 2, 3, 4]]);
  });
});

describe('pointer rules', () => {
  it.each([
    // x, y, expected: the last point is (10, 10)
    [10.75, 10, true],
    [10.74, 10, false],
    [10, 10, false],
    [10.6, 10.6, true],
  ])('farEnough (%f, %f) from (10, 10) → %s', (x, y, want) => {
    expect(farEnough([0, 0, 10, 10], x, y)).toBe(want);
  });

  it('takes the first point of an empty stroke', () => {
    expect(farEnough([], 5, 5)).toBe(true);
  });

  it.each([
    ['touch', true, 60, false],
    ['touch', true, 61, true],
    ['touch', false, 10, true],
    ['mouse', false, 500, false],
    ['pen', false, 500, false],
  ])('ignorePointer %s primary=%s width=%i → %s', (pointerType, isPrimary, width, want) => {
    expect(ignorePointer({ pointerType, isPrimary, width })).toBe(want);
  });

  it.each([
    ['touch', 1000, 0, true],
    ['touch', 1499, 0, true],
    ['touch', 1500, 0, false],
    ['touch', 100, -Infinity, false],
    ['mouse', 100, 0, false],
  ])('palmAfterPen %s at %i after the pen at %i → %s', (type, now, penAt, want) => {
    expect(palmAfterPen(type, now, penAt)).toBe(want);
  });

  it.each([
    ['pen', 0.5, 1],
    ['pen', 1, 1.3],
    ['pen', 0.1, 0.76],
    ['pen', 0, 1],
    ['pen', Number.NaN, 1],
    ['pen', -3, 1],
    ['pen', 7, 1.3],
    ['mouse', 1, 1],
    ['touch', 0.9, 1],
  ])('pressureScale %s pressure %f → %f', (pointerType, pressure, want) => {
    expect(pressureScale({ pointerType, pressure })).toBeCloseTo(want, 10);
  });

  it.each([
    [100, 17, [100, 0]],
    [100, 18, [100, 0]],
    [100, 19, [100, 19]],
    [-100, -18, [-100, 0]],
    [0, 0.5, [0, 0.5]],
  ])('straightHighlight to (%f, %f) ends at %j', (x1, y1, want) => {
    expect(straightHighlight(0, 0, x1, y1)).toEqual(want);
  });

  it.each([
    [5, 5, [5, 5]],
    [-1e12, 1e12, [0, 900]],
    [1601, -0.5, [1600, 0]],
    [Number.NaN, 3, null],
    [Infinity, 3, null],
  ])('clampToBoard (%f, %f) → %j', (x, y, want) => {
    expect(clampToBoard(x, y)).toEqual(want);
  });
});

describe('eraseByCircle', () => {
  const straight = [0, 0, 100, 0];

  it('splits a straight stroke into two pieces ending exactly on the circle', () => {
    const pieces = eraseByCircle(straight, 50, 0, 10) as number[][];
    expect(pieces).toHaveLength(2);
    expect(pieces[0]).toEqual([0, 0, 40, 0]);
    expect(pieces[1]).toEqual([60, 0, 100, 0]);
  });

  it('splits at the entry and exit of each segment the circle crosses', () => {
    // A polyline whose middle point lies inside the circle: entry on the first segment, exit on the second.
    const pieces = eraseByCircle([0, 0, 50, 3, 100, 0], 50, 0, 5) as number[][];
    expect(pieces).toHaveLength(2);
    const [a, b] = pieces as [number[], number[]];
    expect(Math.hypot((a[2] as number) - 50, a[3] as number)).toBeCloseTo(5, 9);
    expect(Math.hypot((b[0] as number) - 50, b[1] as number)).toBeCloseTo(5, 9);
    expect(a.slice(0, 2)).toEqual([0, 0]);
    expect(b.slice(-2)).toEqual([100, 0]);
  });

  it.each([
    ['a miss', straight, 50, 30, 10, null],
    ['a tangent touch', straight, 50, 10, 10, null],
    ['one point inside', [5, 5], 5, 6, 2, []],
    ['one point outside', [5, 5], 50, 50, 2, null],
    ['no points', [], 0, 0, 5, null],
    ['a stroke wholly inside', [0, 0, 1, 1, 2, 0], 1, 0, 5, []],
  ])('%s', (_name, pts, cx, cy, r, want) => {
    expect(eraseByCircle(pts, cx, cy, r)).toEqual(want);
  });

  it('drops a crumb shorter than one unit', () => {
    // The circle leaves 0.5 units at the left end and 40 at the right.
    const pieces = eraseByCircle(straight, 10.5, 0, 10) as number[][];
    expect(pieces).toHaveLength(1);
    expect(pieces[0]).toEqual([20.5, 0, 100, 0]);
  });

  it('keeps a cut of the first segment exact when the stroke starts inside', () => {
    const pieces = eraseByCircle([0, 0, 10, 0, 20, 0], 0, 0, 4) as number[][];
    expect(pieces).toEqual([[4, 0, 10, 0, 20, 0]]);
  });

  it('treats a repeated point inside the circle as inside', () => {
    const pieces = eraseByCircle([0, 0, 50, 0, 50, 0, 100, 0], 50, 0, 10) as number[][];
    expect(pieces.map(pathLength)).toEqual([40, 40]);
  });
});
