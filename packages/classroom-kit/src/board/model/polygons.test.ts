import { describe, expect, it } from 'vitest';
import { POLYGON_UNIT, polygonOf, regularPolygonOf } from './polygons';
import { clampSides } from './shapes';

describe('polygons', () => {
  it('maps unit vertices into the frame', () => {
    expect(polygonOf('triangle', { x: 10, y: 20, w: 100, h: 50 })).toEqual([60, 20, 110, 70, 10, 70]);
  });

  it('stretches the star to fill its frame exactly', () => {
    const us = POLYGON_UNIT.star.map((p) => p[0]);
    const vs = POLYGON_UNIT.star.map((p) => p[1]);
    expect(POLYGON_UNIT.star).toHaveLength(10);
    expect([Math.min(...us), Math.max(...us), Math.min(...vs), Math.max(...vs)]).toEqual([0, 1, 0, 1]);
    expect(POLYGON_UNIT.star[0]?.[0]).toBeCloseTo(0.5, 12);
    expect(POLYGON_UNIT.star[0]?.[1]).toBe(0);
  });

  it('puts a regular polygon on the largest inner circle, first vertex up, unstretched', () => {
    const pts = regularPolygonOf({ x: 0, y: 0, w: 200, h: 100 }, 6);
    expect(pts).toHaveLength(12);
    expect(pts[0]).toBeCloseTo(100, 9);
    expect(pts[1]).toBeCloseTo(0, 9);
    for (let i = 0; i < pts.length; i += 2) {
      expect(Math.hypot((pts[i] as number) - 100, (pts[i + 1] as number) - 50)).toBeCloseTo(50, 9);
    }
  });

  it.each([
    [4, 5],
    [6.4, 6],
    [6.5, 7],
    [13, 12],
    [Number.NaN, 6],
    [Number.POSITIVE_INFINITY, 6],
  ])('clampSides(%d) = %d', (n, sides) => {
    expect(clampSides(n)).toBe(sides);
  });
});
