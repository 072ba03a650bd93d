/** Stroke widths, thin to thick. */
export const SIZES = ['thin', 'medium', 'thick'] as const;
export type StrokeSize = (typeof SIZES)[number];

export const SIZE_PX: Readonly<Record<StrokeSize, number>> = { thin: 2, medium: 4, thick: 8 };
export const SIZE_LABELS: Readonly<Record<StrokeSize, string>> = {
  thin: 'bSizeThin',
  medium: 'bSizeMedium',
  thick: 'bSizeThick',
};

/** The stroke size a stored width belongs to. */
export function sizeOf(px: number | undefined): StrokeSize {
  if (px === undefined) return 'medium';
  if (px <= SIZE_PX.thin) return 'thin';
  if (px >= SIZE_PX.thick) return 'thick';
  return 'medium';
}

/** Text sizes offered for new text, in board units. */
export const TEXT_SIZES = [22, 30, 40, 56, 72] as const;
export const TEXT_SIZE_LABELS: Readonly<Record<(typeof TEXT_SIZES)[number], string>> = {
  22: 'bFontS',
  30: 'bFontM',
  40: 'bFontL',
  56: 'bFontXL',
  72: 'bFontXXL',
};

/** The older size-by-stroke-width text scale. */
export const FONT_PX: Readonly<Record<StrokeSize, number>> = { thin: 22, medium: 30, thick: 40 };

/** Font size of a text box that does not carry one. */
export const DEFAULT_FONT_SIZE = 30;

/** The offered text size nearest to `px`; a tie goes to the smaller size. */
export function nearestTextSize(px: number | undefined): number {
  if (px === undefined || !Number.isFinite(px)) return DEFAULT_FONT_SIZE;
  let best: number = TEXT_SIZES[0];
  for (const size of TEXT_SIZES) {
    if (Math.abs(size - px) < Math.abs(best - px)) best = size;
  }
  return best;
}
