import { describe, expect, it } from 'vitest';
import {
  BACKGROUNDS,
  BG_PATTERNS,
  backgroundOf,
  backgroundOfName,
  backgroundProto,
  bgColorOf,
  bgPatternOf,
  chalkBaseOf,
  composeBackground,
  isChalk,
  type BgColor,
} from './backgrounds';
import { HIGHLIGHT_INKS, INKS, isInk, isPaletteInk } from './inks';
import { nearestTextSize, sizeOf } from './sizes';
import { subjectFamilyOf, subjectFamilyProto } from './subjectFamily';
import { SUBJECT_FAMILIES } from './types';

describe('inks', () => {
  it('offers yellow to the highlighter only', () => {
    expect(HIGHLIGHT_INKS).toEqual(['yellow', ...INKS]);
    expect([isInk('yellow'), isPaletteInk('yellow'), isInk('gray'), isPaletteInk('#000')]).toEqual([false, true, true, false]);
  });
});

describe('sizes', () => {
  it.each([
    [undefined, 'medium'],
    [1, 'thin'],
    [2, 'thin'],
    [3, 'medium'],
    [7.9, 'medium'],
    [8, 'thick'],
    [20, 'thick'],
  ])('a width of %s is %s', (px, size) => {
    expect(sizeOf(px)).toBe(size);
  });

  it.each([
    [undefined, 30],
    [35, 30],
    [48, 40],
    [48.1, 56],
    [26, 22],
    [100, 72],
    [0, 22],
  ])('the text size nearest %s is %i', (px, size) => {
    expect(nearestTextSize(px)).toBe(size);
  });
});

describe('backgrounds', () => {
  it('maps every background to its wire value and back; unknown values are plain', () => {
    BACKGROUNDS.forEach((bg, i) => {
      expect(backgroundProto(bg)).toBe(i + 1);
      expect(backgroundOf(i + 1)).toBe(bg);
    });
    expect([backgroundOf(0), backgroundOf(16), backgroundOf(undefined), backgroundProto(undefined)]).toEqual(['plain', 'plain', 'plain', 1]);
  });

  it('composes every colour and pattern and splits them back', () => {
    for (const color of ['white', 'black', 'green'] as BgColor[]) {
      for (const pattern of BG_PATTERNS) {
        const bg = composeBackground(color, pattern);
        expect(BACKGROUNDS).toContain(bg);
        expect([bgColorOf(bg), bgPatternOf(bg)]).toEqual([color, pattern]);
        expect(isChalk(bg)).toBe(color !== 'white');
        expect(chalkBaseOf(bg)).toBe(color === 'white' ? null : `chalk_${color}`);
      }
    }
  });

  it.each([
    ['CHALK_GREEN_OLI', 'chalk_green_oli'],
    ['DOTS', 'dots'],
    ['SOMETHING_NEW', 'plain'],
    [null, 'plain'],
  ])('reads the GraphQL name %s as %s', (name, bg) => {
    expect(backgroundOfName(name)).toBe(bg);
  });
});

describe('subject families', () => {
  it('maps names to wire values and back; unknown values mean the class subject', () => {
    for (const f of SUBJECT_FAMILIES) expect(subjectFamilyOf(subjectFamilyProto(f))).toBe(f);
    expect([subjectFamilyProto(null), subjectFamilyOf(0), subjectFamilyOf(42)]).toEqual([0, null, null]);
  });
});
