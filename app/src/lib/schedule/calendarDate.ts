/**
 * School calendar dates written "YYYY-MM-DD", as the server names a school day. Arithmetic is on
 * calendar days (no time zone is involved: a date is already the school's own day).
 */
import { isoDateOf, schoolClockOf, type SchoolClock } from './schoolTime';

const DAY_MS = 24 * 60 * 60 * 1000;
const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The school's calendar date at an instant. */
export function schoolDateOf(ms: number): string {
  return isoDateOf(schoolClockOf(ms));
}

/** Midnight of a calendar date as a school clock; null when the text is not a real date. */
export function calendarClockOf(date: string): SchoolClock | null {
  const match = DATE_RE.exec(date);
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const utc = Date.UTC(year, month - 1, day);
  const check = new Date(utc);
  if (check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day) return null;
  return { year, month, day, hour: 0, minute: 0, second: 0, dayNumber: Math.floor(utc / DAY_MS) };
}

/** The weekday of a school calendar date as `Date.getDay()` counts it: 0 is Sunday. */
export function dayOfWeek(clock: SchoolClock): number {
  // Day 0 of the count, 1970-01-01, was a Thursday.
  return (((clock.dayNumber + 4) % 7) + 7) % 7;
}

/** The date `days` calendar days after `date` (before it when negative); null for a non-date. */
export function addDays(date: string, days: number): string | null {
  const clock = calendarClockOf(date);
  if (clock === null) return null;
  const moved = new Date((clock.dayNumber + days) * DAY_MS);
  return `${moved.getUTCFullYear()}-${String(moved.getUTCMonth() + 1).padStart(2, '0')}-${String(moved.getUTCDate()).padStart(2, '0')}`;
}

/** Calendar days from `from` to `to` (1 = the next day); null when either is not a date. */
export function daysBetween(from: string, to: string): number | null {
  const a = calendarClockOf(from);
  const b = calendarClockOf(to);
  return a === null || b === null ? null : b.dayNumber - a.dayNumber;
}
