import { describe, expect, it } from 'vitest';
import {
  SIGNED_OUT_TTL_MS,
  rememberSchoolCodeIn,
  rememberSignedOutIn,
  rememberedSchoolCodeIn,
  rememberedSignedOutIn,
} from './remembered';
import { blockedStore, memoryStore } from './testing/fakeHostBridge';

const NOW = 1_750_000_000_000;
const KEY = 'norvanta.edu.signedOut';
const MINUTE_MS = 60_000;

describe('signed-out note', () => {
  it('round-trips as "reason|epochMs" and is cleared with a null reason', () => {
    const store = memoryStore();
    rememberSignedOutIn(() => store, 'userChoice', NOW);
    expect(store.map.get(KEY)).toBe(`userChoice|${NOW}`);
    expect(rememberedSignedOutIn(() => store, NOW + 1000)).toBe('userChoice');
    rememberSignedOutIn(() => store, null, NOW);
    expect(store.map.has(KEY)).toBe(false);
  });

  it.each([
    ['written just now', `EXPIRED|${NOW}`, 'EXPIRED'],
    ['written 9 min 59.999 s ago', `EXPIRED|${NOW - 10 * MINUTE_MS + 1}`, 'EXPIRED'],
    ['written exactly 10 minutes ago', `EXPIRED|${NOW - 10 * MINUTE_MS}`, null],
    ['written an hour ago', `EXPIRED|${NOW - 3_600_000}`, null],
    ['without a time', 'EXPIRED|', null],
    ['without a bar', 'EXPIRED', null],
    ['without a reason', `|${NOW}`, null],
    ['with a time that is not a number', 'EXPIRED|yesterday', null],
  ])('a note %s (%j) → %j', (_case, note, shown) => {
    const store = memoryStore({ [KEY]: note });
    expect(rememberedSignedOutIn(() => store, NOW)).toBe(shown);
    // A note that is not shown is gone for good; a shown one stays until it expires.
    expect(store.map.has(KEY)).toBe(shown !== null);
  });

  it('is absent when storage is blocked, and writing then does nothing', () => {
    expect(() => rememberSignedOutIn(blockedStore, 'LOCKED', NOW)).not.toThrow();
    expect(rememberedSignedOutIn(blockedStore, NOW)).toBeNull();
  });

  it('keeps the ten-minute lifetime', () => {
    expect(SIGNED_OUT_TTL_MS).toBe(600_000);
  });
});

describe('remembered school code', () => {
  it('is written and read back under norvanta.edu.schoolCode', () => {
    const store = memoryStore();
    expect(rememberedSchoolCodeIn(() => store)).toBe('');
    rememberSchoolCodeIn(() => store, 'abc');
    expect(store.map.get('norvanta.edu.schoolCode')).toBe('abc');
    expect(rememberedSchoolCodeIn(() => store)).toBe('abc');
  });

  it('reads as empty when storage is blocked or missing', () => {
    expect(rememberedSchoolCodeIn(blockedStore)).toBe('');
    expect(rememberedSchoolCodeIn(() => null)).toBe('');
    expect(() => rememberSchoolCodeIn(blockedStore, 'abc')).not.toThrow();
  });
});
