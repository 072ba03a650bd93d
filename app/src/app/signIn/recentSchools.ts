/**
 * The schools this device signed in to lately, offered as one-tap choices on the sign-in
 * screen. Never holds user names.
 */
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';

export const RECENT_SCHOOLS_KEY = 'norvanta.edu.recentSchools';
export const RECENT_SCHOOLS_MAX = 3;

export interface RecentSchool {
  readonly code: string;
  readonly name: string;
  readonly logoUrl: string | null;
}

function recentSchoolOf(value: unknown): RecentSchool | null {
  if (typeof value !== 'object' || value === null) return null;
  const { code, name, logoUrl } = value as Record<string, unknown>;
  if (typeof code !== 'string' || code === '' || typeof name !== 'string' || name === '') {
    return null;
  }
  if (logoUrl !== undefined && logoUrl !== null && typeof logoUrl !== 'string') return null;
  return { code, name, logoUrl: logoUrl || null };
}

/** The stored list, most recent first; unreadable entries are skipped. */
export function parseRecentSchools(raw: string | null): RecentSchool[] {
  if (raw === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const schools: RecentSchool[] = [];
  for (const entry of value) {
    const school = recentSchoolOf(entry);
    if (school !== null && !schools.some((known) => known.code === school.code)) {
      schools.push(school);
    }
  }
  return schools.slice(0, RECENT_SCHOOLS_MAX);
}

/** The list with `school` at the front; a school without code or name is not remembered. */
export function withRecentSchool(
  list: readonly RecentSchool[],
  school: RecentSchool,
): readonly RecentSchool[] {
  if (school.code === '' || school.name === '') return list;
  const entry: RecentSchool = { code: school.code, name: school.name, logoUrl: school.logoUrl || null };
  return [entry, ...list.filter((known) => known.code !== school.code)].slice(0, RECENT_SCHOOLS_MAX);
}

export function recentSchoolsIn(store: StoreSource): RecentSchool[] {
  return parseRecentSchools(readItem(store, RECENT_SCHOOLS_KEY));
}

export function rememberRecentSchoolIn(store: StoreSource, school: RecentSchool): void {
  const list = recentSchoolsIn(store);
  const next = withRecentSchool(list, school);
  if (next !== list) writeItem(store, RECENT_SCHOOLS_KEY, JSON.stringify(next));
}
