import { describe, expect, it } from 'vitest';
import { TEXT_OP_BYTES } from './constants';
import { fitText, propsTooLarge, textWireBytes } from './textCeiling';
import { plainRun } from './runFixtures';
import type { BProps } from './types';

const run = plainRun;

/** A box of `n` two-character runs alternating black and red. */
function striped(n: number, math = false): BProps {
  const runs = Array.from({ length: n }, (_, i) =>
    math && i === 0 ? run('ab', { math: '\\alpha' }) : run('ab', { color: i % 2 ? 'red' : 'black' }),
  );
  return { points: [10, 10], text: 'ab'.repeat(n), color: 'black', fontSize: 30, runs };
}

describe('the size ceiling of a text box', () => {
  const small = striped(100);
  const large = striped(1500);

  it('measures the props as they are sent', () => {
    expect(textWireBytes(small)).toBeLessThan(TEXT_OP_BYTES);
    expect(textWireBytes(large)).toBeGreaterThan(TEXT_OP_BYTES);
  });

  it('keeps a box under the ceiling as it is', () => {
    expect(fitText(small)).toBe(small);
  });

  it('reduces a box over the ceiling to its box style, keeping the text', () => {
    const fitted = fitText(large);
    expect(fitted.runs).toBeUndefined();
    expect(fitted.text).toBe(large.text);
    expect(fitted.color).toBe('black');
    expect(propsTooLarge(fitted)).toBe(false);
  });

  it('never reduces a box with a formula; the caller refuses it', () => {
    const withMath = striped(1500, true);
    expect(fitText(withMath)).toBe(withMath);
    expect(propsTooLarge(withMath)).toBe(true);
  });

  it('counts UTF-8 bytes, not characters', () => {
    const ascii: BProps = { points: [], text: 'a'.repeat(2000) };
    const vietnamese: BProps = { points: [], text: 'ữ'.repeat(2000) };
    // 'ữ' is three bytes in UTF-8; both lengths still fit a two-byte size prefix
    expect(textWireBytes(vietnamese) - textWireBytes(ascii)).toBe(2 * 2000);
  });
});
