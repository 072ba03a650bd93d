/** Every page is this many board units wide and high, on every device. */
export const BOARD_W = 1600;
export const BOARD_H = 900;

/** Wire coordinates are tenths of a board unit. */
export const WIRE_SCALE = 10;

/** Highlighter strokes are drawn at this fixed width and opacity, whatever their `size`. */
export const HIGHLIGHT_PX = 18;
export const HIGHLIGHT_ALPHA = 0.35;

/** Dashed shape outlines: dash and gap as multiples of the stroke width. */
export const DASH_ON = 3;
export const DASH_OFF = 2;

/** Stroke width of an object that does not carry one (hit tests and bounds). */
export const DEFAULT_STROKE_PX = 4;

/** Characters of plain text in one text box. */
export const TEXT_MAX = 2000;
/** UTF-8 bytes of LaTeX in one formula run. */
export const MATH_RUN_MAX_BYTES = 4096;
/** Characters of plain text in a box that holds formulas. */
export const MATH_TEXT_MAX = 2000;
/** Ceiling of the encoded `ObjectProps` of a text box, leaving room for the op envelope. */
export const TEXT_OP_BYTES = 15 * 1024;
/** The server's ceiling for one encoded op. */
export const OP_MAX_BYTES = 16 * 1024;

/** Points in one stroke object; a longer stroke is cut into pieces sharing a group id. */
export const STROKE_POINTS_MAX = 600;
/** Ids in one transform op. */
export const XF_MAX_IDS = 300;
/** Pages on one board. */
export const PAGE_LIMIT = 50;

/** Rotations are centidegrees in (−ROTATION_HALF_TURN, ROTATION_HALF_TURN]. */
export const ROTATION_HALF_TURN = 18000;
