import { describe, expect, it } from 'vitest';
import { ObjectType } from '../wire';
import { newPage, type BObject, type PageState } from '../model/types';
import { backgroundBox, ruledKey, ruledWidth } from './background';
import { pixelBox, ruleWidth, snapLine } from './canvasBox';
import { penMinRadiusPx, penOutline, type PathSink } from './ink';
import { BOARD_INKS, chalkSurface, inkColor, parseRgb, readChalkPalette, readPalette, ruleColours } from './palette';
import { inkCrop, pageFit, thumbSize } from './thumbnail';

const tokens = (t: Record<string, string>) => (name: string) => t[name] ?? '';

function pageWith(...objects: Partial<BObject>[]): PageState {
  const page = newPage();
  objects.forEach((o, i) => {
    const obj: BObject = { id: `o${i}`, type: ObjectType.STROKE, groupId: '', zKey: `z${i}`, props: { points: [] }, ...o } as BObject;
    page.objects.set(obj.id, obj);
  });
  return page;
}

describe('canvas sizing on the device pixel grid', () => {
  it.each([
    // rect, dpr → buffer, displayed size, shift
    [{ left: 10, top: 20, width: 800, height: 450 }, 1, { w: 800, h: 450, cssW: 800, cssH: 450, dx: 0, dy: 0 }],
    [{ left: 10.3, top: 20.6, width: 800, height: 450 }, 1, { w: 800, h: 450, cssW: 800, cssH: 450, dx: -0.3, dy: 0.4 }],
    [{ left: 0, top: 0, width: 801.5, height: 450.9 }, 2, { w: 1603, h: 902, cssW: 801.5, cssH: 451, dx: 0, dy: 0 }],
    [{ left: 5.2, top: 0, width: 640, height: 360 }, 1.5, { w: 960, h: 540, cssW: 640, cssH: 360, dx: 0.1333, dy: 0 }],
  ])('%o at dpr %d', (rect, dpr, want) => {
    expect(pixelBox(rect, dpr)).toEqual({ ...want, dpr });
  });

  it('thin lines are whole device pixels on pixel rows: odd widths on centres, even on edges', () => {
    expect([0.4, 1, 1.4, 1.6, 2.7].map((px) => ruleWidth(px, false))).toEqual([1, 1, 1, 2, 3]);
    expect([0.4, 1, 1.4, 2].map((px) => ruleWidth(px, true))).toEqual([2, 2, 2, 3]);
    expect([snapLine(10.2, 1), snapLine(10.7, 1), snapLine(10.2, 2), snapLine(10.7, 2), snapLine(10.49, 3)]).toEqual([10.5, 10.5, 10, 11, 10.5]);
  });
});

describe('palettes', () => {
  it('reads inks from the style tokens, keeps the built-in colour where one is missing', () => {
    const p = readPalette(tokens({ '--board-ink-red': ' #FF0000 ' }));
    expect(p.red).toBe('#FF0000');
    expect(p.blue).toBe(BOARD_INKS.blue);
    expect(inkColor(p, 'teal')).toBe(p.black);
    expect(inkColor(p, undefined)).toBe(p.black);
  });

  it('chalk draws black as chalk white, keeps the highlighter yellow, and has its surfaces', () => {
    const chalk = readChalkPalette(tokens({ '--board-chalk-ink-yellow': '#00FF00' }));
    expect(chalk.black).toBe('#F4F4EE');
    expect(chalk.yellow).toBe('#FFD400');
    expect(chalkSurface('chalk_green_lines', tokens({}))).toBe('#1F4A36');
    expect(chalkSurface('chalk_black', tokens({ '--board-chalk-black': '#000' }))).toBe('#000');
    expect(chalkSurface('dots', tokens({}))).toBeNull();
  });

  it('rules: border tokens on light pages, chalk gray at 0.28 / 0.55 / 0.5 on chalk', () => {
    expect(ruleColours(false, undefined, tokens({}))).toEqual({ light: '#DAD9EE', strong: '#817EA7', dots: '#817EA7' });
    expect(ruleColours(true, undefined, tokens({}))).toEqual({ light: 'rgba(201,204,209,0.28)', strong: 'rgba(201,204,209,0.55)', dots: 'rgba(201,204,209,0.5)' });
  });

  it.each([
    ['#abc', [170, 187, 204]],
    ['#1C1939', [28, 25, 57]],
    ['#1C193980', [28, 25, 57]],
    ['rgb(1, 2, 3)', [1, 2, 3]],
    ['rgba(10,20,30,0.5)', [10, 20, 30]],
    ['rgb(300, 0, 0)', null],
    ['red', null],
  ])('parseRgb(%s)', (css, want) => {
    expect(parseRgb(css)).toEqual(want);
  });
});

describe('background boxes and ruled images', () => {
  it.each([
    [1600, 900, { x: 0, y: 0, w: 1600, h: 900 }],
    [1240, 1754, { x: (1600 - (900 * 1240) / 1754) / 2, y: 0, w: (900 * 1240) / 1754, h: 900 }],
    [3200, 900, { x: 0, y: 225, w: 1600, h: 450 }],
  ])('%d × %d image fits inside the page, centred', (w, h, want) => {
    const got = backgroundBox(w, h);
    for (const k of ['x', 'y', 'w', 'h'] as const) expect(got[k]).toBeCloseTo(want[k], 6);
  });

  it('ruled image widths are clamped to 320..4096', () => {
    expect([100, 320.4, 1280, 9000].map(ruledWidth)).toEqual([320, 320, 1280, 4096]);
    expect(ruledKey('oli', 1280)).toBe('ruled:oli@1280');
  });
});

describe('page images at other ratios', () => {
  it('pageFit shows the whole page, centred', () => {
    expect(pageFit(16 / 9)).toEqual({ x: 0, y: 0, w: 1600, h: 900 });
    expect(pageFit(2)).toEqual({ x: -100, y: 0, w: 1800, h: 900 });
    expect(pageFit(4 / 3)).toEqual({ x: 0, y: -150, w: 1600, h: 1200 });
  });

  it.each([
    ['an empty page', pageWith(), null],
    ['a page image', Object.assign(pageWith({ props: { points: [10, 10, 20, 20] } }), { bg: 'asset-1' }), null],
    // One stroke at 800,450 (bounds padded by 4 for width 4): widened to 640 × 360, centred on the ink.
    ['a small stroke', pageWith({ props: { points: [790, 440, 810, 460] } }), { x: 480, y: 270, w: 640, h: 360 }],
    // Ink in the top-left corner: the crop is moved inside the page.
    ['ink in a corner', pageWith({ props: { points: [10, 10, 40, 40] } }), { x: 0, y: 0, w: 640, h: 360 }],
    // Ink across most of the board: no crop.
    ['ink everywhere', pageWith({ props: { points: [50, 50, 1550, 850] } }), null],
  ])('inkCrop of %s', (_name, page, want) => {
    const got = inkCrop(page, 16 / 9);
    if (want === null) expect(got).toBeNull();
    else for (const k of ['x', 'y', 'w', 'h'] as const) expect(got?.[k]).toBeCloseTo(want[k], 6);
  });

  it('thumbnails are 160 × 90, or 180 high for a background narrower than 16:9 by more than 0.02', () => {
    expect(thumbSize(undefined)).toEqual({ w: 160, h: 90 });
    expect(thumbSize(16 / 9 - 0.01)).toEqual({ w: 160, h: 90 });
    expect(thumbSize(1240 / 1754)).toEqual({ w: 127, h: 180 });
  });
});

/** Records path commands as the points they visit. */
class PointSink implements PathSink {
  pts: [number, number][] = [];
  discs = 0;
  moveTo(x: number, y: number) {
    this.pts.push([x, y]);
  }
  lineTo(x: number, y: number) {
    this.pts.push([x, y]);
  }
  quadraticCurveTo(_cx: number, _cy: number, x: number, y: number) {
    this.pts.push([x, y]);
  }
  arc(x: number, y: number, r: number, a0: number, a1: number, ccw = false) {
    if (Math.abs(a1 - a0) > 6) this.discs += 1;
    // The arc's middle as the canvas draws it (clockwise = increasing angle), then its end.
    let span = a1 - a0;
    if (!ccw && span < 0) span += 2 * Math.PI;
    if (ccw && span > 0) span -= 2 * Math.PI;
    const mid = a0 + span / 2;
    this.pts.push([x + r * Math.cos(mid), y + r * Math.sin(mid)], [x + r * Math.cos(a1), y + r * Math.sin(a1)]);
  }
  closePath() {}
}

describe('pen outlines', () => {
  it('minimum radius in canvas px', () => {
    expect([1, 2, 4, 8, 16].map(penMinRadiusPx)).toEqual([0.875, 0.875, 1, 2, 4]);
  });

  it('a straight stroke stays within its radius of the centre line and reaches both caps', () => {
    const sink = new PointSink();
    const pts = [0, 0, 10, 0, 20, 0, 30, 0];
    penOutline(sink, pts, [2, 3, 3, 2]);
    for (const [x, y] of sink.pts) {
      expect(Math.abs(y)).toBeLessThanOrEqual(3 + 1e-9);
      expect(x).toBeGreaterThanOrEqual(-2 - 1e-9);
      expect(x).toBeLessThanOrEqual(32 + 1e-9);
    }
    // Round caps bulge forwards at the end and backwards at the start.
    expect(Math.max(...sink.pts.map((p) => p[0]))).toBeCloseTo(32, 6);
    expect(Math.min(...sink.pts.map((p) => p[0]))).toBeCloseTo(-2, 6);
    expect(sink.discs).toBe(0);
  });

  it('a sharp turn gets a disc at its point; a single point is a disc', () => {
    const sink = new PointSink();
    penOutline(sink, [0, 0, 20, 0, 1, 1], [2, 2, 2]);
    expect(sink.discs).toBe(2); // left and right edges each pass the turn once
    const dot = new PointSink();
    penOutline(dot, [5, 5], [3]);
    expect(dot.discs).toBe(1);
  });
});
