import { describe, expect, it } from 'vitest';
import sharedCases from '../../../../conformance/password_rules.json';
import { containsNamePart, firstFailedRule, letterRuns, passwordRules } from './passwordRules';

interface SharedCase {
  readonly student: boolean;
  readonly fullName: string;
  readonly slip: string;
  readonly password: string;
  readonly failed: readonly string[];
}

// The same cases the school server's tests read.
const shared = sharedCases as { cases: SharedCase[] };

const failedOf = (kind: 'STUDENT' | 'TEACHER', fullName: string, slip: string, password: string) =>
  passwordRules(kind, fullName, slip, password)
    .filter((rule) => !rule.met)
    .map((rule) => rule.name);

describe('passwordRules', () => {
  it('has shared cases to check', () => {
    expect(shared.cases.length).toBeGreaterThan(20);
  });

  it.each(shared.cases)('$fullName / $password (student: $student) fails $failed', (c) => {
    expect(failedOf(c.student ? 'STUDENT' : 'TEACHER', c.fullName, c.slip, c.password)).toEqual(
      c.failed,
    );
  });

  it('gives every kind but STUDENT the adult rules', () => {
    for (const kind of ['TEACHER', 'STAFF', 'PARENT', null] as const) {
      expect(passwordRules(kind, 'Nguyễn Thị Lan', 'x', 'Hoc2026').map((rule) => rule.name)).toEqual([
        'length',
        'mix',
        'name',
        'slip',
      ]);
    }
    expect(passwordRules('STUDENT', 'Lê Minh An', 'x', 'a').map((rule) => rule.name)).toEqual([
      'length',
      'mix',
      'slip',
    ]);
  });

  it('names the family and given name, or only the given name for a one-word name', () => {
    const two = passwordRules('TEACHER', 'Trần Văn Minh B.', 'x', '').find((r) => r.name === 'name');
    expect(two).toMatchObject({ label: 's16.rules.name', vars: { family: 'Trần', given: 'Minh' } });
    const one = passwordRules('TEACHER', 'Hoa', 'x', '').find((r) => r.name === 'name');
    expect(one).toMatchObject({ label: 's16.rules.nameOne', vars: { given: 'Hoa' } });
  });

  it('counts characters, not UTF-16 units', () => {
    // Nine code points, one of them outside the basic plane (two UTF-16 units).
    expect(failedOf('TEACHER', 'Lê Văn An', 'x', 'Xy2026ab😀')).toEqual(['length']);
    expect(failedOf('TEACHER', 'Lê Văn An', 'x', 'Xy2026abc😀')).toEqual([]);
  });

  it('tells the first failed rule with its fix', () => {
    const rules = passwordRules('TEACHER', 'Nguyễn Thị Lan', 'Abc123', 'Abc123');
    expect(firstFailedRule(rules)).toMatchObject({ name: 'length', fix: 's16.rules.lengthFix' });
    const kid = passwordRules('STUDENT', 'Lê Minh An', 'abc12345', 'abc12345');
    expect(firstFailedRule(kid)).toMatchObject({ name: 'slip', fix: 's16.rules.kidSlipFix' });
    expect(firstFailedRule(passwordRules('TEACHER', 'Lê Văn An', 'x', 'Banana2026X'))).toBeNull();
  });
});

describe('name parts in a password', () => {
  it('splits letter runs at non-letters and at lower-to-upper changes', () => {
    expect(letterRuns('myAnPass2026')).toEqual(['my', 'An', 'Pass']);
    expect(letterRuns('Ok-Le-2026x')).toEqual(['Ok', 'Le', 'x']);
    expect(letterRuns('ĐứcMinh')).toEqual(['Đức', 'Minh']);
  });

  it.each([
    ['Duc1990abcX', 'Đức', true],
    ['xxDUCxx', 'Đức', true],
    ['Banana2026X', 'An', false],
    ['ban-AN-2026', 'An', true],
    ['Ha2026', 'Hà', true],
    ['Hanoi2026', 'Hà', false],
  ])('%j contains %j: %s', (password, part, expected) => {
    expect(containsNamePart(password, part)).toBe(expected);
  });
});
