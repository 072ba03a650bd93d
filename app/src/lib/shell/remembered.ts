/**
 * Small values remembered between runs: the school code last used (never the user name) and a
 * short-lived note of why this device was signed out. Blocked storage behaves as empty.
 */
import { IS_HOST } from './hostBridge';
import { pageStorage } from './page';
import { readItem, writeItem, type StoreSource } from './storage';

export const SCHOOL_CODE_KEY = 'norvanta.edu.schoolCode';
export const SIGNED_OUT_KEY = 'norvanta.edu.signedOut';

/** The signed-out note explains a reload or restart; it must not greet the next person. */
export const SIGNED_OUT_TTL_MS = 10 * 60 * 1000;

export function rememberedSchoolCodeIn(store: StoreSource): string {
  return readItem(store, SCHOOL_CODE_KEY) ?? '';
}

export function rememberSchoolCodeIn(store: StoreSource, code: string): void {
  writeItem(store, SCHOOL_CODE_KEY, code);
}

/** Stores "reason|epochMs", or removes the note when `reason` is null. */
export function rememberSignedOutIn(store: StoreSource, reason: string | null, now: number): void {
  writeItem(store, SIGNED_OUT_KEY, reason === null ? null : `${reason}|${now}`);
}

/** The note's reason while it is fresh; a stale or malformed note is removed. */
export function rememberedSignedOutIn(store: StoreSource, now: number): string | null {
  const note = readItem(store, SIGNED_OUT_KEY);
  if (note === null) return null;
  const bar = note.lastIndexOf('|');
  const reason = bar < 0 ? '' : note.slice(0, bar);
  const written = bar < 0 ? '' : note.slice(bar + 1).trim();
  const age = now - Number(written);
  if (reason !== '' && written !== '' && Number.isFinite(age) && age < SIGNED_OUT_TTL_MS) {
    return reason;
  }
  writeItem(store, SIGNED_OUT_KEY, null);
  return null;
}

/** Desktop: survives a restart of the application. Browser: this tab only. */
export function signedOutStoreOf(isHost: boolean): StoreSource {
  return pageStorage(isHost ? 'local' : 'session');
}

const schoolCodeStore = pageStorage('local');
const signedOutStore = signedOutStoreOf(IS_HOST);

export function rememberedSchoolCode(): string {
  return rememberedSchoolCodeIn(schoolCodeStore);
}

export function rememberSchoolCode(code: string): void {
  rememberSchoolCodeIn(schoolCodeStore, code);
}

export function rememberSignedOut(reason: string | null, now: number): void {
  rememberSignedOutIn(signedOutStore, reason, now);
}

export function rememberedSignedOut(now: number): string | null {
  return rememberedSignedOutIn(signedOutStore, now);
}
