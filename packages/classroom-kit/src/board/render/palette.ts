/**
 * Board colours: the ink palette and the chalk palette (one colour per ink name, read once from
 * the style tokens, with built-in values when a token is missing), the chalk surfaces and the
 * rule colours of light and chalk pages. Inks are stored by name on the board, never as colours.
 */
import { bgColorOf, type Background } from '../model/backgrounds';
import { DEFAULT_INK, HIGHLIGHT_INK } from '../model/inks';

export type Palette = Readonly<Record<string, string>>;

export const BOARD_INKS: Palette = Object.freeze({
  black: '#1C1939',
  blue: '#2447C9',
  red: '#BC2E29',
  green: '#1D7140',
  orange: '#B45309',
  purple: '#6D28D9',
  pink: '#BE185D',
  gray: '#595676',
  yellow: '#FFD400',
});

export const CHALK_INKS: Palette = Object.freeze({
  black: '#F4F4EE',
  blue: '#9CC3FF',
  red: '#FF9E99',
  green: '#9BE3B0',
  orange: '#FFD27A',
  purple: '#D2B8FF',
  pink: '#FFA8D2',
  gray: '#C9CCD1',
  yellow: '#FFD400',
});

export const CHALK_SURFACES = Object.freeze({ black: '#22272B', green: '#1F4A36' });

export const RULE_LIGHT = '#DAD9EE';
export const RULE_STRONG = '#817EA7';
/** Rules on chalk pages: the chalk gray at these opacities. */
export const CHALK_RULE_ALPHA = Object.freeze({ light: 0.28, strong: 0.55, dots: 0.5 });

/** Reads style tokens; none outside a document (tests, workers). */
export type TokenReader = (name: string) => string;

function documentTokens(): TokenReader {
  if (typeof document === 'undefined' || typeof getComputedStyle !== 'function') return () => '';
  const style = getComputedStyle(document.documentElement);
  return (name) => style.getPropertyValue(name);
}

function readInks(prefix: string, defaults: Palette, read: TokenReader): Palette {
  const out: Record<string, string> = {};
  for (const [name, fallback] of Object.entries(defaults)) out[name] = read(`${prefix}${name}`).trim() || fallback;
  return Object.freeze(out);
}

/** The ink palette of light pages (`--board-ink-<name>`). */
export function readPalette(read: TokenReader = documentTokens()): Palette {
  return readInks('--board-ink-', BOARD_INKS, read);
}

/** The chalk palette (`--board-chalk-ink-<name>`); yellow always stays the highlighter yellow. */
export function readChalkPalette(read: TokenReader = documentTokens(), palette?: Palette): Palette {
  const inks = readInks('--board-chalk-ink-', CHALK_INKS, read);
  return Object.freeze({ ...inks, [HIGHLIGHT_INK]: palette?.[HIGHLIGHT_INK] ?? (BOARD_INKS[HIGHLIGHT_INK] as string) });
}

/** The surface colour of a chalk background, none for light pages. */
export function chalkSurface(bg: Background | undefined, read: TokenReader = documentTokens()): string | null {
  const color = bgColorOf(bg);
  if (color === 'white') return null;
  return read(`--board-chalk-${color}`).trim() || CHALK_SURFACES[color];
}

/** The colour of an ink name; an unknown name draws black. */
export function inkColor(palette: Palette, name: string | undefined): string {
  return palette[name ?? DEFAULT_INK] ?? palette[DEFAULT_INK] ?? BOARD_INKS[DEFAULT_INK] as string;
}

/** "#RGB", "#RRGGBB", "rgb(…)" or "rgba(…)" → [r, g, b] in 0..255, or none. */
export function parseRgb(css: string): [number, number, number] | null {
  const s = css.trim();
  let m = /^#([0-9a-f]{3})$/i.exec(s);
  if (m) {
    const h = m[1] as string;
    return [0, 1, 2].map((i) => parseInt(h[i]! + h[i]!, 16)) as [number, number, number];
  }
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(s);
  if (m) {
    const h = m[1] as string;
    return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
  }
  m = /^rgba?\(\s*([\d.]+)\s*[, ]\s*([\d.]+)\s*[, ]\s*([\d.]+)\s*(?:[,/]\s*[\d.]+%?\s*)?\)$/i.exec(s);
  if (m) {
    const v = [m[1], m[2], m[3]].map(Number);
    if (v.every((x) => Number.isFinite(x) && x >= 0 && x <= 255)) return v.map(Math.round) as [number, number, number];
  }
  return null;
}

/** The opacity of "rgba(…)" (a number or a percentage) or "#RRGGBBAA", 0..1; 1 for any other colour. */
export function parseAlpha(css: string): number {
  const s = css.trim();
  const hex = /^#[0-9a-f]{6}([0-9a-f]{2})$/i.exec(s);
  if (hex) return parseInt(hex[1] as string, 16) / 255;
  const m = /^rgba?\(.*[,/]\s*([\d.]+)(%?)\s*\)$/i.exec(s);
  if (!m || s.split(/[,/]/).length < 4) return 1;
  const v = Number(m[1]) / (m[2] ? 100 : 1);
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
}

/** A colour with an opacity, as CSS; the colour itself when it cannot be parsed. */
export function withAlpha(css: string, alpha: number): string {
  const rgb = parseRgb(css);
  return rgb ? `rgba(${rgb[0]},${rgb[1]},${rgb[2]},${alpha})` : css;
}

export interface RuleColours {
  readonly light: string;
  readonly strong: string;
  readonly dots: string;
}

/** Rule colours of a page: the border tokens on light pages, the chalk gray on chalk pages. */
export function ruleColours(chalk: boolean, chalkPalette: Palette = CHALK_INKS, read: TokenReader = documentTokens()): RuleColours {
  if (chalk) {
    const gray = chalkPalette.gray ?? (CHALK_INKS.gray as string);
    return {
      light: withAlpha(gray, CHALK_RULE_ALPHA.light),
      strong: withAlpha(gray, CHALK_RULE_ALPHA.strong),
      dots: withAlpha(gray, CHALK_RULE_ALPHA.dots),
    };
  }
  const light = read('--color-border').trim() || RULE_LIGHT;
  const strong = read('--color-border-strong').trim() || RULE_STRONG;
  return { light, strong, dots: strong };
}
