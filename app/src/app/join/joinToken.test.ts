import { describe, expect, it } from 'vitest';
import {
  isJoinToken,
  joinAppLink,
  joinRoleOf,
  parseJoinLink,
  studentWebLink,
  studentWebUrlOf,
} from './joinToken';

// A token as the school server issues them: a role letter and a 43-character digest.
const TEACHER = `t${'A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0_-a'}`;
const STUDENT = `s${TEACHER.slice(1)}`;

describe('join tokens', () => {
  it.each<[unknown, boolean]>([
    [TEACHER, true],
    ['tAbCdEfGhIjKlMnO', true],
    ['tAbCdEfGhIjKlMn', false],
    ['t'.repeat(128), true],
    ['t'.repeat(129), false],
    ['tAbCdEfGhIjKlMnO+', false],
    ['tAbCdEfGhIjKlMnO=', false],
    ['tAbCdEf GhIjKlMnO', false],
    ['x', false],
    ['', false],
    [null, false],
    [12345678901234567, false],
  ])('%j is a token: %s', (value, ok) => {
    expect(isJoinToken(value)).toBe(ok);
  });

  it.each([
    [TEACHER, 'teacher'],
    [`a${TEACHER.slice(1)}`, 'assistant'],
    [STUDENT, 'student'],
    [`T${TEACHER.slice(1)}`, 'unknown'],
    [`p${TEACHER.slice(1)}`, 'unknown'],
  ])('the role of %s is %s', (token, role) => {
    expect(joinRoleOf(token)).toBe(role);
  });
});

describe('parseJoinLink', () => {
  it.each<[string, string | null]>([
    [`norvanta-teacher://j/${TEACHER}`, TEACHER],
    [`norvanta-teacher://j/${TEACHER}/`, TEACHER],
    [`norvanta://j/${STUDENT}`, STUDENT],
    [`https://truong-a.norvanta.test/j/${TEACHER}`, TEACHER],
    [`http://127.0.0.1:58081/j/${TEACHER}/`, TEACHER],
    [`https://x.test/j/${TEACHER}?from=mail#top`, TEACHER],
    [`  norvanta-teacher://j/${TEACHER}  `, TEACHER],
    // The token is URL-decoded before it is checked.
    [`https://x.test/j/${TEACHER.slice(0, 20)}%5F${TEACHER.slice(20)}`, `${TEACHER.slice(0, 20)}_${TEACHER.slice(20)}`],
    [`https://x.test/j/${TEACHER.slice(0, 20)}%2B${TEACHER.slice(20)}`, null],
    [`https://x.test/j/%E0%A4%A`, null],
    // Wrong host, path or scheme.
    [`norvanta-teacher://k/${TEACHER}`, null],
    [`norvanta-teacher://j/${TEACHER}/more`, null],
    [`https://x.test/edu/j/${TEACHER}`, null],
    [`https://x.test/j/`, null],
    [`https://x.test/j/${TEACHER}//`, null],
    [`ftp://x.test/j/${TEACHER}`, null],
    [`otherapp://j/${TEACHER}`, null],
    ['norvanta-teacher://j/short', null],
    ['not a link', null],
  ])('%s → %s', (raw, token) => {
    expect(parseJoinLink(raw)).toBe(token);
  });
});

describe('where a token is opened', () => {
  it.each([
    ['teacher', `norvanta-teacher://j/${TEACHER}`],
    ['assistant', `norvanta-teacher://j/${TEACHER}`],
    ['student', `norvanta://j/${TEACHER}`],
    ['unknown', `norvanta://j/${TEACHER}`],
  ] as const)('the app link for a %s', (role, link) => {
    expect(joinAppLink(TEACHER, role)).toBe(link);
    expect(parseJoinLink(link)).toBe(TEACHER);
  });

  it.each<[string | null, string | null, string | null]>([
    ['https://hoc.norvanta.test', 'truong-a', `https://hoc.norvanta.test/j?school=truong-a#${STUDENT}`],
    ['https://hoc.norvanta.test/', null, `https://hoc.norvanta.test/j#${STUDENT}`],
    ['https://hoc.norvanta.test/web//', 'a b', `https://hoc.norvanta.test/web/j?school=a%20b#${STUDENT}`],
    [null, 'truong-a', null],
    ['', null, null],
  ])('the students’ web app at %j for school %j', (base, school, link) => {
    expect(studentWebLink(STUDENT, school, base)).toBe(link);
  });

  it.each<[unknown, string | null]>([
    ['https://hoc.norvanta.test', 'https://hoc.norvanta.test'],
    [' http://localhost:5174/ ', 'http://localhost:5174/'],
    ['hoc.norvanta.test', null],
    ['', null],
    [undefined, null],
  ])('the build setting %j names the students’ web app %j', (value, url) => {
    expect(studentWebUrlOf({ VITE_STUDENT_WEB_URL: value })).toBe(url);
  });
});

describe('parseJoinLink in an older web engine', () => {
  // Engines before the current URL standard keep "//j/<token>" of an unknown scheme as an opaque
  // path with an empty host; the desktop host's engine is one of them.
  it('still reads the apps’ own links', () => {
    const Modern = globalThis.URL;
    class OpaqueSchemeURL extends Modern {
      override get host(): string {
        return this.protocol === 'http:' || this.protocol === 'https:' ? super.host : '';
      }
      override get pathname(): string {
        return this.protocol === 'http:' || this.protocol === 'https:' ? super.pathname : this.href.slice(this.protocol.length);
      }
    }
    globalThis.URL = OpaqueSchemeURL as typeof URL;
    try {
      const token = `t${'A'.repeat(43)}`;
      expect(parseJoinLink(`norvanta-teacher://j/${token}`)).toBe(token);
      expect(parseJoinLink(`NORVANTA://J/${token}/`)).toBe(token);
      expect(parseJoinLink(`norvanta-teacher://x/${token}`)).toBeNull();
      expect(parseJoinLink(`https://school.example/j/${token}`)).toBe(token);
    } finally {
      globalThis.URL = Modern;
    }
  });
});
