/** Page backgrounds in wire order (wire value = index + 1). */
export const BACKGROUNDS = [
  'plain',
  'dots',
  'oli',
  'lines',
  'grid',
  'chalk_black',
  'chalk_green',
  'chalk_black_dots',
  'chalk_black_lines',
  'chalk_black_grid',
  'chalk_black_oli',
  'chalk_green_dots',
  'chalk_green_lines',
  'chalk_green_grid',
  'chalk_green_oli',
] as const;
export type Background = (typeof BACKGROUNDS)[number];

export type BgColor = 'white' | 'black' | 'green';
/** Patterns in menu order. */
export const BG_PATTERNS = ['plain', 'dots', 'lines', 'grid', 'oli'] as const;
export type BgPattern = (typeof BG_PATTERNS)[number];

export const DEFAULT_BACKGROUND: Background = 'plain';

/** Message keys of the background menu. */
export const BG_LABELS: Readonly<Partial<Record<Background, string>>> = {
  plain: 'bBgPlain',
  dots: 'bBgDots',
  oli: 'bBgOli',
  lines: 'bBgLines',
  grid: 'bBgGrid',
  chalk_black: 'bBgChalkBlack',
  chalk_green: 'bBgChalkGreen',
};

const BY_NAME: ReadonlyMap<string, Background> = new Map(BACKGROUNDS.map((b) => [b, b]));

function isBackground(name: string): name is Background {
  return BY_NAME.has(name);
}

export function bgColorOf(bg: Background | undefined): BgColor {
  if (bg?.startsWith('chalk_black')) return 'black';
  if (bg?.startsWith('chalk_green')) return 'green';
  return 'white';
}

export function bgPatternOf(bg: Background | undefined): BgPattern {
  const b = bg ?? DEFAULT_BACKGROUND;
  const tail = b.startsWith('chalk_') ? b.split('_')[2] : b;
  return tail === undefined ? 'plain' : (tail as BgPattern);
}

export function isChalk(bg: Background | undefined): boolean {
  return bgColorOf(bg) !== 'white';
}

/** The bare chalk background of the same colour, or null on white. */
export function chalkBaseOf(bg: Background | undefined): Background | null {
  const color = bgColorOf(bg);
  return color === 'white' ? null : (`chalk_${color}` as Background);
}

/** White + pattern is the pattern itself; chalk + plain the bare chalk; else `chalk_<colour>_<pattern>`. */
export function composeBackground(color: BgColor, pattern: BgPattern): Background {
  if (color === 'white') return pattern;
  if (pattern === 'plain') return `chalk_${color}`;
  return `chalk_${color}_${pattern}`;
}

/** The background of a wire enum value; 0 and unknown values mean plain. */
export function backgroundOf(wire: number | undefined): Background {
  if (wire === undefined || !Number.isInteger(wire)) return DEFAULT_BACKGROUND;
  return BACKGROUNDS[wire - 1] ?? DEFAULT_BACKGROUND;
}

/** The wire enum value of a background (absent = plain). */
export function backgroundProto(bg: Background | undefined): number {
  const i = BACKGROUNDS.indexOf(bg ?? DEFAULT_BACKGROUND);
  return i < 0 ? 1 : i + 1;
}

/** The background of a GraphQL `BoardBackground` name (upper case); unknown means plain. */
export function backgroundOfName(name: string | null | undefined): Background {
  const lower = (name ?? '').toLowerCase();
  return isBackground(lower) ? lower : DEFAULT_BACKGROUND;
}
