import { describe, expect, it } from 'vitest';
import { ObjectType } from '../wire';
import { newPage, type BObject, type PageState } from './types';
import { nextZKey, ordered } from './zOrder';

const withKeys = (...keys: string[]): PageState => {
  const page = newPage();
  keys.forEach((zKey, i) => {
    const o: BObject = { id: `o${i}`, type: ObjectType.STROKE, groupId: '', zKey, props: { points: [] } };
    page.objects.set(o.id, o);
  });
  return page;
};

describe('nextZKey', () => {
  it('is the time in base 36 over 9 digits followed by a 2-digit counter', () => {
    const key = nextZKey(newPage(), () => 1_700_000_000_000);
    expect(key).toMatch(/^0loyw3v28[0-9a-z]{2}$/);
    expect(key).toHaveLength(11);
  });

  it('sorts keys made later after earlier ones, also within one millisecond', () => {
    const page = newPage();
    const keys = Array.from({ length: 50 }, () => nextZKey(page, () => 1000));
    expect([...keys].sort()).toEqual(keys);
    expect(nextZKey(page, () => 1001) > (keys.at(-1) as string)).toBe(true);
  });

  it('lands above a key from a clock that runs ahead', () => {
    const ahead = nextZKey(newPage(), () => 9_000_000_000_000);
    expect(nextZKey(withKeys('00', ahead, '01'), () => 1000)).toBe(`${ahead}z`);
  });

  it('is above every key on the page, whatever their order in the page', () => {
    const page = withKeys('zz', 'zzz', 'zy');
    const key = nextZKey(page, () => 0);
    expect(ordered(page).every((o) => o.zKey < key)).toBe(true);
  });

  it('wraps its counter after 1296 keys', () => {
    const page = newPage();
    const counters = new Set(Array.from({ length: 1296 }, () => nextZKey(page, () => 0).slice(9)));
    expect(counters.size).toBe(1296);
  });
});
