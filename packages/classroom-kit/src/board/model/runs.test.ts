import { describe, expect, it } from 'vitest';
import { hardWrapRuns } from './hardWrap';
import { sliceRuns, styleRuns, trimRuns } from './runEdits';
import { plainRun } from './runFixtures';
import { packRuns, runsOf, runsText, sameText, styleAt, withRuns } from './runs';
import type { BProps, BRun } from './types';

const plain = plainRun;
const bold = (text: string) => plain(text, { bold: true });
const red = (text: string) => plain(text, { color: 'red' });
const formula = (text: string, math: string, over: Partial<BRun> = {}) => plain(text, { math, ...over });

describe('packRuns', () => {
  it('drops empty runs and merges equal plain neighbours but never formulas', () => {
    expect(packRuns([plain('a'), plain(''), plain('b'), bold('c'), formula('x', 'x'), formula('y', 'y')])).toEqual([
      plain('ab'),
      bold('c'),
      formula('x', 'x'),
      formula('y', 'y'),
    ]);
    expect(packRuns([formula('', 'x'), plain('a')])).toEqual([plain('a')]);
  });
});

describe('runsOf', () => {
  it.each<[string, BProps, BRun[]]>([
    ['stored runs that spell the text', { points: [], text: 'ab', runs: [plain('a'), bold('b')] }, [plain('a'), bold('b')]],
    [
      'stored runs that no longer spell the text fall back to the box style',
      { points: [], text: 'abc', color: 'blue', bold: true, runs: [plain('a'), bold('b')] },
      [plain('abc', { color: 'blue', bold: true })],
    ],
    ['a single stored plain run is not a run list', { points: [], text: 'a', fontSize: 40, runs: [red('a')] }, [plain('a', { fontSize: 40 })]],
    ['a lone formula run is kept', { points: [], text: 'x²', runs: [formula('x²', 'x^2')] }, [formula('x²', 'x^2')]],
    ['empty text has no runs', { points: [], text: '' }, []],
  ])('%s', (_name, props, want) => {
    expect(runsOf(props)).toEqual(want);
  });
});

describe('styleAt', () => {
  const runs = [plain('ab'), bold('cd')];
  it.each([
    [0, false],
    [1, false],
    [2, true],
    [3, true],
    [99, true],
  ])('position %i is bold: %s', (i, isBold) => {
    expect(styleAt(runs, i)?.bold).toBe(isBold);
  });
  it('has no style without runs', () => {
    expect(styleAt([], 0)).toBeUndefined();
  });
});

describe('sliceRuns and styleRuns keep surrogate pairs whole', () => {
  // "a😀b": the emoji takes positions 1 and 2.
  const runs = [plain('a😀b')];

  it('sliceRuns leaves out a character the range cuts', () => {
    expect(sliceRuns(runs, 2, 4)).toEqual([plain('b')]);
    expect(sliceRuns(runs, 0, 2)).toEqual([plain('a')]);
    expect(sliceRuns(runs, 1, 3)).toEqual([plain('😀')]);
  });

  it('styleRuns takes in a character the range cuts', () => {
    expect(styleRuns(runs, 2, 4, { bold: true })).toEqual([plain('a'), bold('😀b')]);
    expect(styleRuns(runs, 0, 2, { color: 'red' })).toEqual([red('a😀'), plain('b')]);
  });

  it('never leaves a lone surrogate in any slice or styling of the text', () => {
    const text = '😀x😀😀y';
    for (let a = 0; a <= text.length; a++) {
      for (let z = a; z <= text.length; z++) {
        const sliced = runsText(sliceRuns([plain(text)], a, z));
        const styled = styleRuns([plain(text)], a, z, { bold: true });
        expect(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(sliced)).toBe(false);
        for (const r of styled) {
          expect(/^[\udc00-\udfff]|[\ud800-\udbff]$/.test(r.text)).toBe(false);
        }
        expect(runsText(styled)).toBe(text);
      }
    }
  });
});

describe('formula runs are atomic', () => {
  const runs = [plain('a'), formula('x²', 'x^2'), plain('b')];

  it('sliceRuns keeps a formula only when wholly inside', () => {
    expect(sliceRuns(runs, 0, 2)).toEqual([plain('a')]);
    expect(sliceRuns(runs, 1, 3)).toEqual([formula('x²', 'x^2')]);
    expect(sliceRuns(runs, 2, 4)).toEqual([plain('b')]);
  });

  it('styleRuns patches an overlapped formula whole but keeps its italic', () => {
    expect(styleRuns(runs, 2, 4, { bold: true, italic: true, color: 'red' })).toEqual([
      plain('a'),
      formula('x²', 'x^2', { bold: true, color: 'red' }),
      plain('b', { bold: true, italic: true, color: 'red' }),
    ]);
  });
});

describe('trimRuns', () => {
  it.each<[string, BRun[], BRun[]]>([
    ['trims both ends across runs, keeping styles', [plain('  a'), bold('b \n')], [plain('a'), bold('b')]],
    ['all white space gives nothing', [plain(' \n\t'), bold('  ')], []],
    ['a formula counts as content even with a blank plain form', [plain(' '), formula(' ', 'x')], [formula(' ', 'x')]],
  ])('%s', (_name, runs, want) => {
    expect(trimRuns(runs)).toEqual(want);
  });
});

describe('withRuns', () => {
  it('takes text and box style from the runs and stores them only when multi-style', () => {
    const base: BProps = { points: [1, 2], text: 'old', color: 'blue', bold: true, runs: [plain('o'), bold('ld')] };
    expect(withRuns(base, [bold('a'), bold('b')])).toEqual({ points: [1, 2], text: 'ab', color: 'black', fontSize: 30, bold: true });
    expect(withRuns(base, [red('a'), plain('b', { italic: true })])).toEqual({
      points: [1, 2],
      text: 'ab',
      color: 'red',
      fontSize: 30,
      runs: [red('a'), plain('b', { italic: true })],
    });
  });

  it('falls back to the given base style when nothing is left', () => {
    const p = withRuns({ points: [], text: 'x', bold: true }, [], plain('', { color: 'green', fontSize: 56 }));
    expect(p).toEqual({ points: [], text: '', color: 'green', fontSize: 56 });
  });
});

describe('sameText', () => {
  const a: BProps = { points: [], text: 'ab', runs: [plain('a'), bold('b')] };
  it.each<[string, BProps, boolean]>([
    ['the same runs', { points: [5, 5], text: 'ab', runs: [plain('a'), bold('b')] }, true],
    ['another style of one run', { points: [], text: 'ab', runs: [plain('a'), red('b')] }, false],
    ['a formula where there was plain text', { points: [], text: 'ab', runs: [plain('a'), formula('b', 'b', { bold: true })] }, false],
    ['the same text in one style', { points: [], text: 'ab' }, false],
  ])('%s → %s', (_name, b, same) => {
    expect(sameText(a, b)).toBe(same);
  });
});

describe('hardWrapRuns', () => {
  it.each<[string, BRun[], number[], BRun[]]>([
    ['the space ending a wrapped line becomes the break', [plain('abc efg')], [4], [plain('abc\nefg')]],
    ['a break is inserted where there is no space', [plain('abcdef')], [3], [plain('abc\ndef')]],
    ['position zero is ignored', [plain('abc')], [0], [plain('abc')]],
    ['a break goes at the end of the previous run', [plain('ab'), bold('cd')], [2], [plain('ab\n'), bold('cd')]],
    ['a space of the previous run, whatever its style', [red('ab '), bold('cd')], [3], [red('ab\n'), bold('cd')]],
    ['a formula is moved down whole', [plain('ab'), formula('x²', 'x^2')], [2], [plain('ab\n'), formula('x²', 'x^2')]],
    [
      'after a formula the break is a new run in the current style',
      [formula('x²', 'x^2'), bold('cd')],
      [2],
      [formula('x²', 'x^2'), bold('\ncd')],
    ],
    ['two wraps in one run', [plain('aa bb cc')], [3, 6], [plain('aa\nbb\ncc')]],
  ])('%s', (_name, runs, at, want) => {
    expect(hardWrapRuns(runs, at)).toEqual(want);
  });

  it('keeps the length when a space is replaced and adds one when a break is inserted', () => {
    expect(runsText(hardWrapRuns([plain('abc efg')], [4]))).toHaveLength(7);
    expect(runsText(hardWrapRuns([plain('abcdef')], [3]))).toHaveLength(7);
  });
});
