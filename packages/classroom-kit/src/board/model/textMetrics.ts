/** Line height as a multiple of the font size. */
export const TEXT_LINE = 1.25;
/** First baseline below the anchor as a multiple of the font size. */
export const TEXT_BASELINE = 0.829;
/** Half the line gap above the first line, as a multiple of the font size. */
export const TEXT_HALF_LEADING = 0.125;
/** Width estimate of one character as a multiple of the font size. */
export const CHAR_WIDTH = 0.6;
/** Padding of a text box's bounds around its lines. */
export const TEXT_PAD = 2;

export const TEXT_WEIGHT = 400;
export const TEXT_WEIGHT_BOLD = 800;

/** The drawing font: "italic " when italic, then weight, size in px and family. */
export function textFont(style: { bold?: boolean; italic?: boolean }, px: number, family: string): string {
  const weight = style.bold ? TEXT_WEIGHT_BOLD : TEXT_WEIGHT;
  return `${style.italic ? 'italic ' : ''}${weight} ${px}px ${family}`;
}
