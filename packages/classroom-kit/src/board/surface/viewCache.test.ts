import { describe, expect, it } from 'vitest';
import { isFitView, snapshotPlacement, viewMatrix } from './viewCache';

describe('the static-layer image cache', () => {
  it.each([
    // view, snapshot view → scale k and offset in canvas px (scale 0.5), or none outside 0.5..2
    [{ x: 0, y: 0, zoom: 1 }, { x: 0, y: 0, zoom: 1 }, { k: 1, dx: 0, dy: 0 }],
    [{ x: 400, y: 225, zoom: 2 }, { x: 0, y: 0, zoom: 1 }, { k: 2, dx: -400, dy: -225 }],
    [{ x: 100, y: 50, zoom: 1 }, { x: 200, y: 100, zoom: 2 }, { k: 0.5, dx: 50, dy: 25 }],
    [{ x: 0, y: 0, zoom: 3 }, { x: 0, y: 0, zoom: 1 }, null],
    [{ x: 0, y: 0, zoom: 1 }, { x: 0, y: 0, zoom: 2.5 }, null],
  ])('a snapshot taken at %o shown at %o', (view, snap, want) => {
    const got = snapshotPlacement(view, snap, 0.5);
    if (want === null) expect(got).toBeNull();
    else {
      expect(got?.k).toBeCloseTo(want.k, 12);
      expect(got?.dx).toBeCloseTo(want.dx, 9);
      expect(got?.dy).toBeCloseTo(want.dy, 9);
    }
  });

  it('the page image is kept only at the fit view, within its tolerances', () => {
    expect([
      isFitView({ x: 0, y: 0, zoom: 1 }),
      isFitView({ x: 0.01, y: -0.01, zoom: 1.001 }),
      isFitView({ x: 0.02, y: 0, zoom: 1 }),
      isFitView({ x: 0, y: 0, zoom: 1.002 }),
    ]).toEqual([true, true, false, false]);
  });

  it('the view transform zooms about the frame corner', () => {
    const [a, , , d, e, f] = viewMatrix({ x: 400, y: 225, zoom: 2 }, 0.5);
    // Board point (400, 225) → canvas (0, 0); (1200, 675) → the far corner of an 800 × 450 canvas.
    expect([a * 400 * 0.5 + e, d * 225 * 0.5 + f]).toEqual([0, 0]);
    expect([a * 1200 * 0.5 + e, d * 675 * 0.5 + f]).toEqual([800, 450]);
  });
});

describe('underlay holds', () => {
  it('are counted per element; each release acts once; subscribers hear every change', async () => {
    const { hasUnderlay, holdBoardUnderlay, subscribeUnderlay } = await import('./underlaySignal');
    const a = document.createElement('div');
    const b = document.createElement('div');
    let heard = 0;
    const stop = subscribeUnderlay(() => (heard += 1));
    const r1 = holdBoardUnderlay(a);
    const r2 = holdBoardUnderlay(a);
    expect([hasUnderlay(a), hasUnderlay(b)]).toEqual([true, false]);
    r1();
    r1();
    expect(hasUnderlay(a)).toBe(true);
    r2();
    expect(hasUnderlay(a)).toBe(false);
    expect(heard).toBe(4);
    stop();
  });
});
