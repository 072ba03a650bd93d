/**
 * The rules a first password must meet, checked as the user types. The school server checks
 * the same rules; both are tested against the same shared cases.
 */
import { familyName, givenName } from '@norvanta/classroom-kit/names/givenName';
import type { AccountKind } from '../../api';
import type { AppKey } from '../../i18n';

export type PasswordRuleName = 'length' | 'mix' | 'name' | 'slip';

export interface PasswordRule {
  readonly name: PasswordRuleName;
  readonly met: boolean;
  /** The rule as listed under the field. */
  readonly label: AppKey;
  /** What to do when the rule fails. */
  readonly fix: AppKey;
  readonly vars?: Readonly<Record<string, string>>;
}

export const ADULT_MIN_LENGTH = 10;
export const STUDENT_MIN_LENGTH = 8;

const DIGIT_RE = /[0-9]/;
const LETTER_RE = /\p{L}/u;

/** Lower case without Vietnamese diacritics (đ → d). */
export function foldName(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase();
}

/** Runs of letters, split at non-letters and where a lower-case letter meets an upper-case one. */
export function letterRuns(text: string): string[] {
  return text
    .replace(/(\p{Ll})(?=\p{Lu})/gu, '$1 ')
    .split(/[^\p{L}\p{M}]+/u)
    .filter((run) => run !== '');
}

/**
 * A name part of three letters or more is refused anywhere in the password; a shorter one
 * only as a run of its own ("An" is in "my-An-2026" but not in "Banana").
 */
export function containsNamePart(password: string, part: string): boolean {
  const folded = foldName(part);
  if (folded === '') return false;
  if (Array.from(folded).length >= 3) return foldName(password).includes(folded);
  return letterRuns(password).some((run) => foldName(run) === folded);
}

function rule(
  name: PasswordRuleName,
  met: boolean,
  label: AppKey,
  fix: AppKey,
  vars?: Record<string, string>,
): PasswordRule {
  return vars === undefined ? { name, met, label, fix } : { name, met, label, fix, vars };
}

/** The rules in display order, each met or not. Any kind but `STUDENT` gets the adult rules. */
export function passwordRules(
  kind: AccountKind | null,
  fullName: string,
  slip: string,
  password: string,
): PasswordRule[] {
  const length = Array.from(password).length;
  const differs = slip === '' || password !== slip;
  if (kind === 'STUDENT') {
    return [
      rule('length', length >= STUDENT_MIN_LENGTH, 's16.rules.kidLength', 's16.rules.kidLengthFix'),
      rule(
        'mix',
        LETTER_RE.test(password) && DIGIT_RE.test(password),
        's16.rules.kidMix',
        's16.rules.kidMixFix',
      ),
      rule('slip', differs, 's16.rules.slip', 's16.rules.kidSlipFix'),
    ];
  }
  const rules = [
    rule('length', length >= ADULT_MIN_LENGTH, 's16.rules.length', 's16.rules.lengthFix'),
    rule(
      'mix',
      /\p{Lu}/u.test(password) && /\p{Ll}/u.test(password) && DIGIT_RE.test(password),
      's16.rules.mix',
      's16.rules.mixFix',
    ),
  ];
  const given = givenName(fullName);
  if (given !== '') {
    const family = familyName(fullName);
    const oneWord = family === given;
    const hasName =
      containsNamePart(password, given) || (!oneWord && containsNamePart(password, family));
    rules.push(
      oneWord
        ? rule('name', !hasName, 's16.rules.nameOne', 's16.rules.nameFix', { given })
        : rule('name', !hasName, 's16.rules.name', 's16.rules.nameFix', { family, given }),
    );
  }
  rules.push(rule('slip', differs, 's16.rules.slip', 's16.rules.slipFix'));
  return rules;
}

/** The first rule the password fails, or null when it meets them all. */
export function firstFailedRule(rules: readonly PasswordRule[]): PasswordRule | null {
  return rules.find((candidate) => !candidate.met) ?? null;
}
