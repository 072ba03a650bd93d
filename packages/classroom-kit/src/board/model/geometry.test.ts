import { describe, expect, it } from 'vitest';
import { ObjectType } from '../wire';
import { bounds, frameAabb, hits, hitsEdge, overlap, rectOf, rotatedFrame, topAt } from './geometry';
import { newPage, type BObject, type BProps } from './types';

let n = 0;
const obj = (type: ObjectType, props: Partial<BProps>, zKey = 'k'): BObject => ({
  id: `o${++n}`,
  type,
  groupId: '',
  zKey,
  props: { points: [], ...props },
});

describe('bounds', () => {
  it.each<[string, BObject, ReturnType<typeof bounds>]>([
    ['a stroke pads its points by half its width + 2', obj(ObjectType.STROKE, { size: 8, points: [10, 20, 30, 5] }), { x: 4, y: -1, w: 32, h: 27 }],
    ['a stroke without size pads by 4', obj(ObjectType.LINE, { points: [0, 0, 10, 0] }), { x: -4, y: -4, w: 18, h: 8 }],
    ['a highlight pads by 11 whatever its size', obj(ObjectType.HIGHLIGHT, { size: 2, points: [0, 0] }), { x: -11, y: -11, w: 22, h: 22 }],
    ['a box is padded', obj(ObjectType.RECT, { size: 2, box: { x: 10, y: 10, w: 100, h: 50 } }), { x: 7, y: 7, w: 106, h: 56 }],
    ['no points gives a zero rectangle', obj(ObjectType.STROKE, { points: [5] }), { x: 0, y: 0, w: 0, h: 0 }],
    ['text gives its unpadded text bounds', obj(ObjectType.TEXT, { text: 'ab', fontSize: 30, points: [100, 100] }), { x: 98, y: 98, w: 40, h: 41.5 }],
  ])('%s', (_name, o, want) => {
    const b = bounds(o);
    for (const k of ['x', 'y', 'w', 'h'] as const) expect(b[k]).toBeCloseTo(want[k], 9);
  });

  it('a rotated box gives the padded bounds of its turned corners', () => {
    const o = obj(ObjectType.RECT, { size: 4, box: { x: 0, y: 0, w: 100, h: 100 }, rotation: 4500 });
    const b = bounds(o);
    const half = 50 * Math.SQRT2;
    expect(b.x).toBeCloseTo(50 - half - 4, 9);
    expect(b.w).toBeCloseTo(2 * half + 8, 9);
  });

  it('a rotated text turns about its anchor', () => {
    const o = obj(ObjectType.TEXT, { text: 'a', fontSize: 30, points: [100, 100], rotation: 18000 });
    const f = rotatedFrame(o);
    // bounds (98, 98, 22, 41.5) turned half way about (100, 100)
    expect(f?.cx).toBeCloseTo(100 - (98 + 11 - 100), 9);
    expect(f?.cy).toBeCloseTo(100 - (98 + 20.75 - 100), 9);
    expect(bounds(o)).toEqual(frameAabb(f as NonNullable<typeof f>));
  });

  it('has no rotated frame for unrotated objects unless asked, nor for kinds without rotation', () => {
    const rect = obj(ObjectType.RECT, { box: { x: 0, y: 0, w: 10, h: 10 } });
    expect(rotatedFrame(rect)).toBeUndefined();
    expect(rotatedFrame(rect, true)).toMatchObject({ cx: 5, cy: 5, angle: 0 });
    expect(rotatedFrame(obj(ObjectType.STROKE, { points: [0, 0], rotation: 9000 }), true)).toBeUndefined();
  });
});

describe('overlap and rectOf', () => {
  it('counts touching edges', () => {
    expect(overlap({ x: 0, y: 0, w: 10, h: 10 }, { x: 10, y: 10, w: 5, h: 5 })).toBe(true);
    expect(overlap({ x: 0, y: 0, w: 10, h: 10 }, { x: 10.01, y: 0, w: 5, h: 5 })).toBe(false);
  });
  it('normalises two corners', () => {
    expect(rectOf(10, 5, 0, 20)).toEqual({ x: 0, y: 5, w: 10, h: 15 });
  });
});

describe('hits', () => {
  const stroke = obj(ObjectType.STROKE, { size: 4, points: [0, 0, 100, 0] });
  const dot = obj(ObjectType.STROKE, { size: 4, points: [50, 50] });
  const highlight = obj(ObjectType.HIGHLIGHT, { size: 2, points: [0, 0, 100, 0] });
  const triangle = obj(ObjectType.POLYGON, { size: 2, points: [0, 0, 100, 0, 0, 100] });
  const rect = obj(ObjectType.RECT, { size: 4, box: { x: 0, y: 0, w: 100, h: 50 } });
  const turned = obj(ObjectType.RECT, { size: 4, box: { x: 0, y: 0, w: 100, h: 10 }, rotation: 9000 });
  const text = obj(ObjectType.TEXT, { text: 'abc', fontSize: 30, points: [0, 0] });

  it.each<[string, BObject, number, number, boolean]>([
    ['a stroke within half width + tolerance', stroke, 50, 8, true],
    ['a stroke just beyond it', stroke, 50, 8.01, false],
    ['past a stroke end, by distance to the end', stroke, 106, 0, true],
    ['a single-point stroke by distance to the point', dot, 53, 54, true],
    ['a highlight by its fixed width', highlight, 50, 15, true],
    ['a polygon on its closing edge', triangle, 0, 50, true],
    ['a polygon inside by the even-odd rule', triangle, 20, 20, true],
    ['a polygon outside', triangle, 70, 70, false],
    ['a rectangle inside its padded bounds', rect, 103, 52, true],
    ['a rectangle outside its padded bounds', rect, 105, 25, false],
    ['a turned rectangle in its turned frame', turned, 50, 50, true],
    ['a turned rectangle where it used to lie', turned, 10, 5, false],
    ['text inside its bounds', text, 50, 20, true],
    ['text below its last line', text, 10, 45, false],
  ])('%s', (_name, o, x, y, hit) => {
    expect(hits(o, x, y)).toBe(hit);
  });

  it('an image has no stroke width but still its box', () => {
    expect(hits(obj(ObjectType.IMAGE, { assetId: 'a', box: { x: 0, y: 0, w: 10, h: 10 } }), 13, 5)).toBe(true);
  });

  it('an unspecified kind never hits', () => {
    expect(hits(obj(ObjectType.UNSPECIFIED, { points: [0, 0] }), 0, 0)).toBe(false);
  });
});

describe('hitsEdge', () => {
  const rect = obj(ObjectType.RECT, { size: 4, box: { x: 0, y: 0, w: 200, h: 100 } });
  const ellipse = obj(ObjectType.ELLIPSE, { size: 4, box: { x: 0, y: 0, w: 200, h: 100 } });
  const flat = obj(ObjectType.ELLIPSE, { size: 4, box: { x: 0, y: 50, w: 200, h: 0 } });

  it.each<[string, BObject, number, number, boolean]>([
    ['a rectangle on its outline', rect, 100, 3, true],
    ['a rectangle in its hollow middle', rect, 100, 50, false],
    ['a rectangle just outside the outline reach', rect, 100, -8.01, false],
    ['an ellipse on its outline', ellipse, 200, 50, true],
    ['an ellipse in its middle', ellipse, 100, 50, false],
    ['an ellipse near the top', ellipse, 100, -7, true],
    ['a flat ellipse along its line', flat, 100, 50, true],
  ])('%s', (_name, o, x, y, hit) => {
    expect(hitsEdge(o, x, y)).toBe(hit);
  });

  it('does not apply to other kinds', () => {
    expect(hitsEdge(obj(ObjectType.STROKE, { points: [0, 0] }), 0, 0)).toBeUndefined();
  });

  it('follows the rotation', () => {
    const turned = obj(ObjectType.RECT, { size: 4, box: { x: 0, y: 0, w: 200, h: 100 }, rotation: 9000 });
    // turned a quarter: the outline's top edge now runs vertically at x = 100 + 50
    expect(hitsEdge(turned, 150, 50)).toBe(true);
    expect(hitsEdge(turned, 100, 3)).toBe(false);
  });
});

describe('topAt', () => {
  it('returns the topmost object by z-order that hits, ties by id', () => {
    const page = newPage();
    const low = { ...obj(ObjectType.STROKE, { points: [0, 0, 100, 0] }, 'a'), id: 'z-low' };
    const highB = { ...obj(ObjectType.STROKE, { points: [0, 0, 100, 0] }, 'b'), id: 'b' };
    const highA = { ...obj(ObjectType.STROKE, { points: [0, 0, 100, 0] }, 'b'), id: 'a' };
    for (const o of [highB, low, highA]) page.objects.set(o.id, o);
    expect(topAt(page, 50, 0)?.id).toBe('b');
    expect(topAt(page, 50, 50)).toBeUndefined();
    expect(topAt(page, 50, 9, 10)?.id).toBe('b');
  });
});
