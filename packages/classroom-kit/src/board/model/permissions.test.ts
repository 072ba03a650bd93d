import { describe, expect, it } from 'vitest';
import {
  allState,
  permitAll,
  permitNone,
  permitOnly,
  shownStudentMode,
  studentCanWrite,
  studentMode,
  toggleWriter,
} from './permissions';
import { NO_PERM, type Perm, type StudentMode } from './types';

const perm = (over: Partial<Perm> = {}): Perm => ({ ...NO_PERM, writers: ['a', 'b'], auto: true, stage: '', version: 3, ...over });

describe('studentCanWrite', () => {
  it.each([
    ['a listed writer', perm(), 'a', true],
    ['a student not listed', perm(), 'c', false],
    ['the student at the board', perm({ writers: [], stage: 'c' }), 'c', true],
    ['nobody at the board does not match an empty uid', perm({ writers: [] }), '', false],
  ])('%s', (_name, p, uid, can) => {
    expect(studentCanWrite(p, uid)).toBe(can);
  });
});

describe('table changes', () => {
  it('toggleWriter moves the student to the end and carries the one-student delta', () => {
    expect(toggleWriter(perm(), 'a', true)).toEqual({ writers: ['b', 'a'], auto: true, delta: { add: ['a'] } });
    expect(toggleWriter(perm(), 'a', false)).toEqual({ writers: ['b'], auto: true, delta: { remove: ['a'] } });
  });

  it('permitAll unions in first-seen order; the switch turns on only for the whole list', () => {
    expect(permitAll(perm({ auto: false }), ['c', 'a', 'c'], false)).toEqual({ writers: ['a', 'b', 'c'], auto: true });
    expect(permitAll(perm({ auto: false }), ['c'], true)).toEqual({ writers: ['a', 'b', 'c'], auto: false });
  });

  it('permitNone clears everyone, or only a filtered list keeping the switch', () => {
    expect(permitNone(perm(), ['a'], false)).toEqual({ writers: [], auto: false });
    expect(permitNone(perm(), ['a'], true)).toEqual({ writers: ['b'], auto: true });
  });

  it('permitOnly leaves one writer and the switch off', () => {
    expect(permitOnly('c')).toEqual({ writers: ['c'], auto: false });
  });

  it.each([
    [[], 'none'],
    [['c'], 'none'],
    [['a', 'c'], 'some'],
    [['a', 'b'], 'all'],
  ])('allState of %j is %s', (ids, state) => {
    expect(allState(perm(), ids)).toBe(state);
  });
});

describe('studentMode', () => {
  it.each<[string, Perm, string, number | undefined, StudentMode]>([
    ['at the board', perm({ stage: 'a' }), 'a', 2, 'onboard'],
    ['not allowed', perm(), 'c', 2, 'readonly'],
    ['allowed, the whole class writes', perm({ auto: false }), 'a', 2, 'all'],
    ['allowed, duplicates do not count twice', perm({ writers: ['a', 'a'] }), 'a', 2, 'granted'],
    ['allowed, part of the class', perm(), 'a', 3, 'granted'],
    ['class size unknown never reports all', perm(), 'a', undefined, 'granted'],
    ['class size zero never reports all', perm(), 'a', 0, 'granted'],
  ])('%s → %s', (_name, p, uid, total, mode) => {
    expect(studentMode(p, uid, total)).toBe(mode);
  });

  it.each<[StudentMode, boolean, StudentMode]>([
    ['granted', false, 'readonly'],
    ['all', false, 'readonly'],
    ['onboard', false, 'onboard'],
    ['granted', true, 'granted'],
  ])('shows %s with canWrite %s as %s', (mode, canWrite, shown) => {
    expect(shownStudentMode({ canWrite, studentMode: mode })).toBe(shown);
  });
});
