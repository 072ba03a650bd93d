import { describe, expect, it } from 'vitest';
import {
  WheelSteps,
  dropBox,
  fitsInBar,
  menuKeys,
  placeBeside,
  placeNear,
  placeTooltip,
  slotMaxWidth,
  wallColWidth,
  wallCols,
  wallRowHeight,
  wallRows,
  type Rect,
} from './layout';

const rect = (left: number, top: number, right: number, bottom: number): Rect => ({ left, top, right, bottom });

describe('notice slot in the top bar', () => {
  // An 804 px window: the class title on the left, the bar's buttons on the right, the roster open.
  const bar = rect(0, 0, 804, 56);
  const title = rect(16, 14, 220, 42);
  const buttons = rect(560, 8, 788, 48);
  const roster = rect(484, 56, 804, 900);

  it('gives the free half-width around the centre, less the gap, never below 160', () => {
    expect(slotMaxWidth(bar, [title, buttons])).toBe(2 * (Math.min(402 - 220, 560 - 402) - 16));
    expect(slotMaxWidth(bar, [rect(0, 0, 390, 56), buttons])).toBe(160);
  });

  it('in an 804 px window with the roster open, a long notice drops below the bar and leaves the panel free', () => {
    const max = slotMaxWidth(bar, [title, buttons]);
    expect(fitsInBar(420, max, false)).toBe(false);
    const drop = dropBox(bar, [roster], null);
    expect(drop).toEqual({ centre: 242, top: 56, maxWidth: 452 });
    expect(drop.centre + drop.maxWidth / 2).toBeLessThan(roster.left);
  });

  it('fits within one pixel unless a one-line text is cut', () => {
    expect([fitsInBar(285, 284, false), fitsInBar(286, 284, false), fitsInBar(100, 284, true)]).toEqual([true, false, false]);
  });

  it('a panel far below the bar or left of the centre does not limit it; the tool rail does on the left', () => {
    expect(dropBox(bar, [rect(484, 200, 804, 900), rect(0, 56, 300, 900)], null).maxWidth).toBe(804 - 32);
    expect(dropBox(bar, [], rect(0, 70, 64, 600))).toEqual({ centre: 434, top: 56, maxWidth: 740 - 32 });
  });
});

describe('floating menus', () => {
  const win = rect(0, 0, 1000, 700);
  const menu = { width: 200, height: 150 };
  it.each([
    ['below, end-aligned', rect(500, 100, 540, 130), 'end', { left: 340, top: 134 }],
    ['below, start-aligned', rect(500, 100, 540, 130), 'start', { left: 500, top: 134 }],
    ['clamped at the left edge', rect(10, 100, 50, 130), 'end', { left: 8, top: 134 }],
    ['above when it overflows below and fits above', rect(500, 600, 540, 630), 'end', { left: 340, top: 446 }],
    ['clamped at the bottom when it fits neither way', rect(500, 100, 540, 560), 'end', { left: 340, top: 542 }],
  ] as const)('%s', (_n, anchor, align, out) => expect(placeNear(anchor, menu, win, align)).toEqual(out));

  it.each([
    ['right when there is room', rect(100, 300, 400, 330), { left: 408, top: 300 }],
    ['left when strictly more room', rect(600, 300, 900, 330), { left: 392, top: 300 }],
    ['below when neither side fits', rect(150, 300, 850, 330), { left: 650, top: 334 }],
  ] as const)('beside: %s', (_n, anchor, out) => expect(placeBeside(anchor, menu, win)).toEqual(out));

  it.each([
    ['ArrowDown', 3, -1, 0],
    ['ArrowDown', 3, 2, 0],
    ['ArrowUp', 3, -1, 2],
    ['ArrowUp', 3, 0, 2],
    ['Home', 3, 1, 0],
    ['End', 3, 0, 2],
    ['a', 3, 0, null],
  ] as const)('%s over %s items from %s → %s', (key, count, at, out) => expect(menuKeys(key, count, at)).toBe(out));
});

describe('icon tooltips', () => {
  const win = { width: 1000, height: 700 };
  const bubble = { width: 120, height: 28 };
  it.each([
    ['above, centred', rect(440, 300, 480, 340), null, { left: 400, top: 264 }],
    ['below near the top', rect(440, 10, 480, 40), null, { left: 400, top: 48 }],
    ['clamped inside the window', rect(0, 300, 40, 340), null, { left: 4, top: 264 }],
    ['right of the rail, centred on the button', rect(8, 200, 48, 240), rect(0, 60, 56, 600), { left: 64, top: 206 }],
    ['left of a rail at the right edge', rect(952, 200, 992, 240), rect(944, 60, 1000, 600), { left: 816, top: 206 }],
  ] as const)('%s', (_n, button, rail, out) => expect(placeTooltip(button, bubble, win, rail)).toEqual(out));
});

describe('camera column', () => {
  it('a 400 px column of 128 px tiles with 8 px gaps fits round(408 / 80) = 5 tiles of 73.6 px', () => {
    const n = wallRows(400, 128, 8);
    expect(n).toBe(5);
    expect(wallRowHeight(400, 8, n)).toBeCloseTo(73.6, 6);
    expect(wallRows(20, 128, 8)).toBe(1);
  });

  it('a row keeps natural widths while all tiles fit, else fits whole tiles', () => {
    // 90 px high tiles are 160 px wide naturally
    expect(wallCols(1000, 90, 8, 5)).toBeNull(); // 5 × 160 + 4 × 8 = 832
    const n = wallCols(700, 90, 8, 5)!;
    expect(n).toBe(Math.round(708 / 168));
    expect(wallColWidth(700, 8, n)).toBe((700 - 8 * 3) / 4);
  });

  it('a fast swipe moves one tile per 320 ms; line deltas count 16 px; sideways deltas on a row', () => {
    const w = new WheelSteps();
    const steps: number[] = [];
    for (let t = 0; t <= 640; t += 16) steps.push(w.feed({ deltaX: 0, deltaY: 30, lines: false }, 'vertical', t));
    expect(steps.filter((s) => s !== 0)).toEqual([1, 1, 1]); // at 0, 320 and 640 ms
    const lines = new WheelSteps();
    expect([lines.feed({ deltaX: 0, deltaY: 1, lines: true }, 'vertical', 0), lines.feed({ deltaX: 0, deltaY: 1, lines: true }, 'vertical', 1)]).toEqual([0, 1]);
    const row = new WheelSteps();
    expect(row.feed({ deltaX: -30, deltaY: 5, lines: false }, 'horizontal', 0)).toBe(-1);
    expect(new WheelSteps().feed({ deltaX: 5, deltaY: 30, lines: false }, 'horizontal', 0)).toBe(1);
  });
});
