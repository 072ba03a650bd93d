import { describe, expect, it } from 'vitest';
import { FIT_VIEW, fitWidthView, isFitWidth, opensFitWidth, pageBottomView, pageScrollView } from './fitWidth';

describe('fit width', () => {
  it.each([
    // A4 portrait: drawn 636.3 units wide of 1600 → zoom 2.5147, centred, image top at 0.
    { w: 2480, h: 3508, view: { x: 481.9, y: 0, zoom: 2.5147 }, opens: true },
    // A very narrow strip is capped at zoom 4; its top sits at the top of the page.
    { w: 100, h: 2000, view: { x: 600, y: 0, zoom: 4 }, opens: true },
    // 4:3 landscape: drawn 1200 wide → offered (zoom 1.333) but not opened by itself.
    { w: 1024, h: 768, view: { x: 200, y: 0, zoom: 1.333 }, opens: false },
    // Wide enough already (at least 97 % of the width), or as wide as the page.
    { w: 1552, h: 900, view: null, opens: false },
    { w: 3200, h: 1000, view: null, opens: false },
    { w: 0, h: 900, view: null, opens: false },
  ])('$w × $h', ({ w, h, view, opens }) => {
    const got = fitWidthView(w, h);
    if (view === null) expect(got).toBeNull();
    else {
      expect(got!.zoom).toBeCloseTo(view.zoom, 3);
      expect(got!.x).toBeCloseTo(view.x, 1);
      expect(got!.y).toBeCloseTo(view.y, 1);
    }
    expect(opensFitWidth(w, h)).toBe(opens);
  });

  it('places a short image\'s top where the fitted image starts', () => {
    // 1000 × 900 is height-bound: drawn 1000 × 900, so its top is the page's top; 800 × 400 is
    // height-bound too (k = 2): 1600 wide — no fit width at all.
    expect(fitWidthView(1000, 900)!.y).toBe(0);
    expect(fitWidthView(800, 400)).toBeNull();
  });

  it('recognises the fit-width view within a hundredth of zoom and a unit of x', () => {
    const fit = fitWidthView(2480, 3508)!;
    expect(isFitWidth({ ...fit, x: fit.x + 0.9, y: 300, zoom: fit.zoom - 0.009 }, fit)).toBe(true);
    expect(isFitWidth({ ...fit, x: fit.x + 1.5 }, fit)).toBe(false);
    expect(isFitWidth({ ...fit, zoom: fit.zoom + 0.02 }, fit)).toBe(false);
    expect(isFitWidth(FIT_VIEW, null)).toBe(false);
  });
});

describe('page scroll', () => {
  // At zoom 2 a frame is 450 high: a step is 405, the bottom frame starts at 450.
  it.each([
    { view: { x: 10, y: 0, zoom: 2 }, dir: 1, y: 405 },
    { view: { x: 10, y: 405, zoom: 2 }, dir: 1, y: 450 },
    { view: { x: 10, y: 449.5, zoom: 2 }, dir: 1, y: null },
    { view: { x: 10, y: 450, zoom: 2 }, dir: -1, y: 45 },
    { view: { x: 10, y: 45, zoom: 2 }, dir: -1, y: 0 },
    { view: { x: 10, y: 0.5, zoom: 2 }, dir: -1, y: null },
    { view: { x: 0, y: 0, zoom: 1.001 }, dir: 1, y: null },
  ])('from y $view.y at zoom $view.zoom, dir $dir → $y', ({ view, dir, y }) => {
    const got = pageScrollView(view, dir);
    if (y === null) expect(got).toBeNull();
    else {
      expect(got!.y).toBeCloseTo(y, 6);
      expect(got).toMatchObject({ x: view.x, zoom: view.zoom });
    }
  });

  it('arrives at the bottom of a page when paging backwards', () => {
    expect(pageBottomView({ x: 100, y: 0, zoom: 2 })).toEqual({ x: 100, y: 450, zoom: 2 });
    expect(pageBottomView(FIT_VIEW)).toEqual(FIT_VIEW);
  });
});
