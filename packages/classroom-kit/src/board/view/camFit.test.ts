import { describe, expect, it } from 'vitest';
import { fitCamStrip, pickCamAxis, tileGapOf, type CamFitInput } from './camFit';

const COL: CamFitInput = {
  axis: 'col',
  main: 1200,
  cross: 500,
  ratio: 16 / 9,
  cam: { min: 128, max: 240 },
  gap: { min: 8, max: 16 },
  tileGap: { min: 4, max: 8 },
  tiles: 3,
  tileRatio: 16 / 9,
};

describe('camera strip fit', () => {
  it.each([
    // The board fills the height; the spare (1200 − 888.9) exceeds the floor of 136 by more than 120: gap 16, strip 240.
    ['roomy column', COL, { cam: 240, gap: 16, board: { width: (500 * 16) / 9, height: 500 }, full: true }],
    // Spare 151.1 − floor 136 = 15.1: the gap takes 8 of it first, the strip the remaining 7.1 (floored).
    ['tighter column', { ...COL, main: 1040 }, { cam: 135, gap: 16, board: { width: (500 * 16) / 9, height: 500 }, full: true }],
    // No room for the floor: gap and strip at their minimum, the board gets the rest (not rounded).
    ['cramped column', { ...COL, main: 900 }, { cam: 128, gap: 8, board: { width: 764, height: (764 * 9) / 16 }, full: false }],
    // A row under the board: the board fills the width.
    ['row', { ...COL, axis: 'row' as const, main: 700, cross: 960, cam: { min: 96, max: 160 } }, { cam: 144, gap: 16, board: { width: 960, height: 540 }, full: true }],
  ])('%s', (_name, input, want) => {
    const got = fitCamStrip(input);
    expect(got.cam).toBe(want.cam);
    expect(got.gap).toBe(want.gap);
    expect(got.full).toBe(want.full);
    expect(got.board.width).toBeCloseTo(want.board.width, 9);
    expect(got.board.height).toBeCloseTo(want.board.height, 9);
  });

  it('tile gap: the larger one when every tile fits with it, one tile or none always', () => {
    expect(tileGapOf(0, 100, 10, { min: 4, max: 8 })).toBe(8);
    expect(tileGapOf(1, 1000, 10, { min: 4, max: 8 })).toBe(8);
    expect(tileGapOf(3, 135, 421, { min: 4, max: 8 })).toBe(8);
    expect(tileGapOf(3, 135, 420, { min: 4, max: 8 })).toBe(4);
    // Column 240 wide → tiles 135 high; 3 × 135 + 2 × 8 = 421 ≤ 500.
    expect(fitCamStrip(COL).tileGap).toBe(8);
    expect(fitCamStrip({ ...COL, tiles: 4 }).tileGap).toBe(4);
  });

  it('picks the layout with the larger board, the column when equal within 1 px²', () => {
    const col: CamFitInput = { ...COL, main: 1400, cross: 600 };
    const row: CamFitInput = { ...COL, axis: 'row', main: 900, cross: 1400, cam: { min: 96, max: 160 } };
    expect(pickCamAxis(col, row)).toBe('row');
    expect(pickCamAxis(col, col)).toBe('col');
    expect(pickCamAxis({ ...col, cross: 900 }, { ...row, main: 700 })).toBe('col');
  });
});
