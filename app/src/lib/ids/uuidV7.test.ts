import { describe, expect, it } from 'vitest';
import { uuidV7Millis } from './uuidV7';

describe('uuidV7Millis', () => {
  it('reads the creation time from the first 48 bits', () => {
    // 0x019b1e4a5c00 = 1765625486336 ms.
    expect(uuidV7Millis('019b1e4a-5c00-7abc-8def-0123456789ab')).toBe(0x019b1e4a5c00);
    expect(uuidV7Millis('019B1E4A-5C00-7ABC-BDEF-0123456789AB')).toBe(0x019b1e4a5c00);
    expect(uuidV7Millis('ffffffff-ffff-7fff-bfff-ffffffffffff')).toBe(2 ** 48 - 1);
  });

  it.each([
    ['a version-4 UUID', '019b1e4a-5c00-4abc-8def-0123456789ab'],
    ['a wrong variant', '019b1e4a-5c00-7abc-cdef-0123456789ab'],
    ['no dashes', '019b1e4a5c007abc8def0123456789ab'],
    ['an opaque id', 'dev-1'],
    ['an empty id', ''],
  ])('gives no time for %s', (_what, id) => {
    expect(uuidV7Millis(id)).toBeNull();
  });
});
