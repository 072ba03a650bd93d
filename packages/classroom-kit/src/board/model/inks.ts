/** The eight inks of pen, shapes and text, in palette order. Stored by name, never as a colour. */
export const INKS = ['black', 'blue', 'red', 'green', 'orange', 'purple', 'pink', 'gray'] as const;
export type Ink = (typeof INKS)[number];

/** The ninth ink, valid for the highlighter only (the server refuses it elsewhere). */
export const HIGHLIGHT_INK = 'yellow';
/** The highlighter's palette: yellow first, then the eight inks. */
export const HIGHLIGHT_INKS = [HIGHLIGHT_INK, ...INKS] as const;
export type HighlightInk = (typeof HIGHLIGHT_INKS)[number];

/** Ink of an object that does not name one. */
export const DEFAULT_INK: Ink = 'black';

/** Message keys of the ink names; on a chalk background `black` shows as `bInkChalk`. */
export const INK_LABELS: Readonly<Record<HighlightInk, string>> = {
  black: 'bInkBlack',
  blue: 'bInkBlue',
  red: 'bInkRed',
  green: 'bInkGreen',
  orange: 'bInkOrange',
  purple: 'bInkPurple',
  pink: 'bInkPink',
  gray: 'bInkGray',
  yellow: 'bInkYellow',
};
export const INK_CHALK_LABEL = 'bInkChalk';

const INK_SET: ReadonlySet<string> = new Set(INKS);
const HIGHLIGHT_INK_SET: ReadonlySet<string> = new Set(HIGHLIGHT_INKS);

/** One of the eight inks of pen, shapes and text. */
export function isInk(name: unknown): name is Ink {
  return typeof name === 'string' && INK_SET.has(name);
}

/** Any ink of the board's palettes, the highlighter's yellow included. */
export function isPaletteInk(name: unknown): name is HighlightInk {
  return typeof name === 'string' && HIGHLIGHT_INK_SET.has(name);
}
