/**
 * The school code typed on the sign-in screen and the state of its field.
 */
import type { School } from '../../api';
import type { AppKey } from '../../i18n';

/** 1–63 lower-case ASCII letters, digits and "-", neither first nor last a "-". */
export const CODE_RE = /^(?!-)[a-z0-9-]{1,63}(?<!-)$/;

/** Trimmed and lower-cased. */
export function normalizeCode(raw: string): string {
  return raw.trim().toLowerCase();
}

export type LookupResult = 'found' | 'missing' | 'offline' | 'server';

/** The answer to looking one exact code up. */
export interface SchoolLookup {
  readonly code: string;
  readonly result: LookupResult;
  /** The school when found. */
  readonly school: School | null;
  /** A failed lookup is being tried again in the background; the failure still shows. */
  readonly retrying: boolean;
}

export type CodeState = 'idle' | 'bad' | 'sending' | 'ok' | 'offline' | 'server';

export interface CodeFieldState {
  readonly state: CodeState;
  /** The line under the field; none while the found school's card shows. */
  readonly key: AppKey | null;
}

/** The lookup if it was made for exactly this code. */
export function lookupFor(code: string, lookup: SchoolLookup | null): SchoolLookup | null {
  return lookup !== null && lookup.code === normalizeCode(code) ? lookup : null;
}

export function isFailedLookup(lookup: SchoolLookup | null): boolean {
  return lookup?.result === 'offline' || lookup?.result === 'server';
}

export function codeStateOf(code: string, lookup: SchoolLookup | null): CodeFieldState {
  const normal = normalizeCode(code);
  if (normal === '') return { state: 'idle', key: 's15.codeHint' };
  // No school can carry a code outside the syntax.
  if (!CODE_RE.test(normal)) return { state: 'bad', key: 's15.codeNotFound' };
  const mine = lookupFor(normal, lookup);
  switch (mine?.result) {
    case undefined:
      return { state: 'sending', key: 's15.codeSearching' };
    case 'found':
      return { state: 'ok', key: null };
    case 'missing':
      return { state: 'bad', key: 's15.codeNotFound' };
    case 'offline':
      return { state: 'offline', key: 's15.codeOffline' };
    case 'server':
      return { state: 'server', key: 's15.codeServer' };
  }
}

/**
 * "Tiếp" needs the lookup for the exact typed code to have answered. A failed check never
 * blocks: the server checks the code at sign-in anyway.
 */
export function canProceed(code: string, lookup: SchoolLookup | null): boolean {
  const state = codeStateOf(code, lookup).state;
  return state === 'ok' || state === 'offline' || state === 'server';
}
