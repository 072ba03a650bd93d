import { describe, expect, it } from 'vitest';
import { INK_DEFAULTS, readCoreFlag, readInkConfig, type SettingStore } from './inkSettings';

function store(initial: Record<string, string> = {}): SettingStore & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

describe('ink settings', () => {
  it.each([
    ['nothing stored', {}, '', INK_DEFAULTS],
    ['stored values', { 'norvanta.inkCond': 'off', 'norvanta.inkSettleDelta': '0.3', 'norvanta.inkLookahead': '5', 'norvanta.inkTrace': 'on' }, '', { on: false, delta: 0.3, lookahead: 5, trace: true }],
    ['clamped numbers', { 'norvanta.inkSettleDelta': '2', 'norvanta.inkLookahead': '8.6' }, '', { ...INK_DEFAULTS, delta: 0.5, lookahead: 8 }],
    ['negative numbers', { 'norvanta.inkSettleDelta': '-1', 'norvanta.inkLookahead': '-3' }, '', { ...INK_DEFAULTS, delta: 0, lookahead: 0 }],
    ['unparseable numbers fall back', { 'norvanta.inkSettleDelta': 'abc', 'norvanta.inkLookahead': '' }, '', INK_DEFAULTS],
    ['the address overrides the store', { 'norvanta.inkCond': 'on' }, '?inkCond=off&inkLookahead=2.4', { ...INK_DEFAULTS, on: false, lookahead: 2 }],
  ])('%s', (_name, stored, query, want) => {
    expect(readInkConfig(store(stored), new URLSearchParams(query))).toEqual(want);
  });

  it('stores what the address gave, for the next load', () => {
    const s = store();
    readInkConfig(s, new URLSearchParams('?inkTrace=on&inkSettleDelta=0.1'));
    expect(s.data).toEqual({ 'norvanta.inkTrace': 'on', 'norvanta.inkSettleDelta': '0.1' });
    expect(readInkConfig(s, new URLSearchParams(''))).toMatchObject({ trace: true, delta: 0.1 });
  });

  it('works without storage, and with storage that throws', () => {
    const throwing: SettingStore = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    expect(readInkConfig(null, new URLSearchParams('?inkCond=off')).on).toBe(false);
    expect(readInkConfig(throwing, new URLSearchParams(''))).toEqual(INK_DEFAULTS);
    expect(readInkConfig(throwing, new URLSearchParams('?inkCond=off')).on).toBe(false);
  });

  it.each([
    [{}, '', false, false],
    [{}, '', true, true],
    [{ 'norvanta.boardCore': 'core' }, '', false, true],
    [{ 'norvanta.boardCore': 'core' }, '?boardCore=builtin', true, false],
    [{ 'norvanta.boardCore': 'what' }, '', true, true],
  ])('core flag %j %s with build default %s → %s', (stored, query, build, want) => {
    expect(readCoreFlag(store(stored as Record<string, string>), new URLSearchParams(query), build)).toBe(want);
  });
});
