import { describe, expect, it } from 'vitest';
import { memoryStore } from '../../lib/shell/testing/fakeHostBridge';
import {
  RECENT_SCHOOLS_KEY,
  parseRecentSchools,
  recentSchoolsIn,
  rememberRecentSchoolIn,
  withRecentSchool,
} from './recentSchools';

const school = (code: string, name = `Trường ${code}`, logoUrl: string | null = null) => ({
  code,
  name,
  logoUrl,
});

describe('recent schools', () => {
  it('puts the latest first, replaces the same code and keeps three', () => {
    let list = withRecentSchool([], school('a'));
    list = withRecentSchool(list, school('b'));
    list = withRecentSchool(list, school('c'));
    expect(list.map((entry) => entry.code)).toEqual(['c', 'b', 'a']);

    list = withRecentSchool(list, school('a', 'Trường A mới', '/logo-a.svg'));
    expect(list).toEqual([school('a', 'Trường A mới', '/logo-a.svg'), school('c'), school('b')]);

    list = withRecentSchool(list, school('d'));
    expect(list.map((entry) => entry.code)).toEqual(['d', 'a', 'c']);
  });

  it('does not remember a school without code or name', () => {
    const list = [school('a')];
    expect(withRecentSchool(list, school('', 'Không mã'))).toBe(list);
    expect(withRecentSchool(list, school('b', ''))).toBe(list);
  });

  it.each([
    ['nothing stored', null, []],
    ['not JSON', '{oops', []],
    ['not a list', '{"code":"a","name":"A"}', []],
    [
      'invalid entries among valid ones',
      JSON.stringify([
        null,
        'a',
        { code: 'a', name: 'A', logoUrl: '/a.svg' },
        { code: '', name: 'Empty code' },
        { code: 'b' },
        { code: 'c', name: 'C', logoUrl: 5 },
        { code: 'a', name: 'A again' },
        { code: 'd', name: 'D' },
        { code: 'e', name: 'E', logoUrl: '' },
        { code: 'f', name: 'F' },
      ]),
      [
        { code: 'a', name: 'A', logoUrl: '/a.svg' },
        { code: 'd', name: 'D', logoUrl: null },
        { code: 'e', name: 'E', logoUrl: null },
      ],
    ],
  ])('reads %s', (_what, raw, expected) => {
    expect(parseRecentSchools(raw)).toEqual(expected);
  });

  it('keeps the list in storage without user names, and survives blocked storage', () => {
    const store = memoryStore();
    rememberRecentSchoolIn(() => store, school('a'));
    rememberRecentSchoolIn(() => store, school('b', 'Trường B', '/b.svg'));
    expect(JSON.parse(store.map.get(RECENT_SCHOOLS_KEY) ?? '')).toEqual([
      school('b', 'Trường B', '/b.svg'),
      school('a'),
    ]);
    expect(recentSchoolsIn(() => store)).toHaveLength(2);

    const blocked = () => {
      throw new Error('storage blocked');
    };
    expect(() => rememberRecentSchoolIn(blocked, school('a'))).not.toThrow();
    expect(recentSchoolsIn(blocked)).toEqual([]);
  });
});
