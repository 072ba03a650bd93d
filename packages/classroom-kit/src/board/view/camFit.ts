/**
 * The camera strip beside or under the board: the board keeps the page ratio, and the strip of
 * camera tiles and the gap share the main axis with it. The board takes the whole cross axis when
 * the rest leaves room for the smallest gap and strip; what is left over widens the gap first,
 * then the strip. Pure px arithmetic; the board screens write the result to style variables.
 */

export interface Span {
  readonly min: number;
  readonly max: number;
}

export type CamAxis = 'col' | 'row';

export interface CamFitInput {
  /** `col`: the strip is a column beside the board; `row`: a row under it. */
  readonly axis: CamAxis;
  /** Px on the axis shared by board, gap and strip. */
  readonly main: number;
  /** Px on the other axis, for the board. */
  readonly cross: number;
  /** Page width / height. */
  readonly ratio: number;
  readonly cam: Span;
  readonly gap: Span;
  readonly tileGap: Span;
  readonly tiles: number;
  /** Tile width / height. */
  readonly tileRatio: number;
  /** The strip's other extent (default: `cross`). */
  readonly stripLength?: number;
}

export interface CamFit {
  readonly cam: number;
  readonly gap: number;
  readonly tileGap: number;
  readonly board: { readonly width: number; readonly height: number };
  /** The board fills the cross axis. */
  readonly full: boolean;
}

/** tileGap.max when every tile fits the strip's length with it (one tile or none always does), else tileGap.min. */
export function tileGapOf(tiles: number, tileExtent: number, length: number, gap: Span): number {
  if (tiles <= 1) return gap.max;
  return tiles * tileExtent + (tiles - 1) * gap.max <= length ? gap.max : gap.min;
}

export function fitCamStrip(input: CamFitInput): CamFit {
  const { axis, main, cross, ratio, cam, gap } = input;
  const fullLen = axis === 'col' ? cross * ratio : cross / ratio;
  const spare = main - fullLen;
  const floor = gap.min + cam.min;
  let g: number;
  let c: number;
  let boardLen: number;
  const full = spare >= floor;
  if (full) {
    let extra = spare - floor;
    const moreGap = Math.min(extra, gap.max - gap.min);
    extra -= moreGap;
    g = gap.min + moreGap;
    c = cam.min + Math.min(extra, cam.max - cam.min);
    boardLen = fullLen;
  } else {
    g = gap.min;
    c = cam.min;
    boardLen = main - floor;
  }
  const board =
    axis === 'col'
      ? { width: boardLen, height: full ? cross : boardLen / ratio }
      : { width: full ? cross : boardLen * ratio, height: boardLen };
  const stripSize = Math.floor(c);
  const tileExtent = axis === 'col' ? stripSize / input.tileRatio : stripSize * input.tileRatio;
  const length = input.stripLength ?? cross;
  return { cam: stripSize, gap: Math.floor(g), tileGap: Math.floor(tileGapOf(input.tiles, tileExtent, length, input.tileGap)), board, full };
}

/** The layout with the larger board area; equal within 1 px², the column. */
export function pickCamAxis(col: CamFitInput, row: CamFitInput): CamAxis {
  const a = fitCamStrip(col).board;
  const b = fitCamStrip(row).board;
  return b.width * b.height > a.width * a.height + 1 ? 'row' : 'col';
}
