import { describe, expect, it } from 'vitest';
import { failureKeyOf, failureKindOf, loadFailKeyOf } from './failure';

describe('failure message keys', () => {
  it.each([
    [Object.assign(new Error('503'), { server: true }), 'server', 'saveErrServer'],
    [new TypeError('Failed to fetch'), 'network', 'saveErr'],
    [{ server: 'yes' }, 'network', 'saveErr'],
    [null, 'network', 'saveErr'],
    ['boom', 'network', 'saveErr'],
  ])('%o is a %s failure → %s', (error, kind, key) => {
    expect(failureKindOf(error)).toBe(kind);
    expect(failureKeyOf('saveErr', error)).toBe(key);
  });

  it.each([
    [true, 'loadErr'],
    ['network', 'loadErr'],
    ['server', 'loadErrServer'],
  ] as const)('a read that failed with %s → %s', (failed, key) => {
    expect(loadFailKeyOf('loadErr', failed)).toBe(key);
  });
});
