import type { Perm, PermChange, StudentMode } from './types';

/** A student may write when listed among the writers or standing at the board. */
export function studentCanWrite(perm: Perm, uid: string): boolean {
  return perm.writers.includes(uid) || (perm.stage !== '' && perm.stage === uid);
}
export const writerOn = studentCanWrite;

/** One student's tick: the full set plus the one-student delta the server applies under a lock. */
export function toggleWriter(perm: Perm, uid: string, on: boolean): PermChange {
  const writers = perm.writers.filter((w) => w !== uid);
  if (on) writers.push(uid);
  return { writers, auto: perm.auto, delta: on ? { add: [uid] } : { remove: [uid] } };
}

function unique(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

/** Everyone in `ids` may write; the late-join switch turns on unless the list is filtered. */
export function permitAll(perm: Perm, ids: readonly string[], filtered: boolean): PermChange {
  return { writers: unique([...perm.writers, ...ids]), auto: filtered ? perm.auto : true };
}

/** Nobody writes; a filtered list removes only its own students and keeps the switch. */
export function permitNone(perm: Perm, ids: readonly string[], filtered: boolean): PermChange {
  if (!filtered) return { writers: [], auto: false };
  const gone = new Set(ids);
  return { writers: perm.writers.filter((w) => !gone.has(w)), auto: perm.auto };
}

/** Only this student writes. */
export function permitOnly(uid: string): PermChange {
  return { writers: [uid], auto: false };
}

export type AllState = 'none' | 'some' | 'all';

/** How many of `ids` may write, for a three-state "select all" box. */
export function allState(perm: Perm, ids: readonly string[]): AllState {
  if (ids.length === 0) return 'none';
  const writers = new Set(perm.writers);
  const n = ids.filter((id) => writers.has(id)).length;
  if (n === 0) return 'none';
  return n === ids.length ? 'all' : 'some';
}

/** What a student may do on the class board. */
export function studentMode(perm: Perm, uid: string, classTotal?: number): StudentMode {
  if (perm.stage !== '' && perm.stage === uid) return 'onboard';
  if (!studentCanWrite(perm, uid)) return 'readonly';
  if (classTotal !== undefined && classTotal > 0 && new Set(perm.writers).size >= classTotal) return 'all';
  return 'granted';
}

/** The mode to show when the connection says the student cannot really write. */
export function shownStudentMode(s: { canWrite: boolean; studentMode: StudentMode }): StudentMode {
  if (!s.canWrite && (s.studentMode === 'granted' || s.studentMode === 'all')) return 'readonly';
  return s.studentMode;
}
