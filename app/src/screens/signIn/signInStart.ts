/**
 * Where the sign-in screen starts. In the browser the page's address may name the school; in
 * the desktop host the school code is typed, and a remembered one opens the screen at the
 * account step.
 */
import {
  CODE_RE,
  normalizeCode,
  type SchoolLookup,
  type SignInServices,
} from '../../app/signIn';

export type SignInStep = 'school' | 'login';

export interface SignInStart {
  /** "host": the school is the page address's; it cannot be changed here. */
  readonly mode: 'host' | 'typed';
  readonly step: SignInStep;
  readonly code: string;
  /** A known answer for `code` (a recent school), so no lookup is needed. */
  readonly lookup: SchoolLookup | null;
}

export function signInStartOf(services: SignInServices): SignInStart {
  if (!services.isHost) {
    const hostCode = services.hostSchoolCode();
    if (hostCode !== null) return { mode: 'host', step: 'login', code: hostCode, lookup: null };
  }
  const remembered = normalizeCode(services.rememberedSchoolCode());
  if (!CODE_RE.test(remembered)) return { mode: 'typed', step: 'school', code: '', lookup: null };
  const recent = services.recentSchools().find((school) => school.code === remembered);
  return {
    mode: 'typed',
    step: 'login',
    code: remembered,
    lookup:
      recent === undefined
        ? null
        : { code: remembered, result: 'found', school: recent, retrying: false },
  };
}
