/**
 * Naming days on My Day: the seven days after today, a day as "Thứ Tư 30/9", and the next
 * session as "ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A".
 */
import { addDays, calendarClockOf, dayOfWeek, daysBetween } from '../../lib/schedule/calendarDate';
import { clockTimeOf, schoolClockOf } from '../../lib/schedule/schoolTime';

export const UPCOMING_DAY_COUNT = 7;

/** The calendar days after `today` (no time-zone shift: dates are the school's own days). */
export function upcomingDates(today: string, count: number = UPCOMING_DAY_COUNT): string[] {
  const dates: string[] = [];
  for (let n = 1; n <= count; n += 1) {
    const date = addDays(today, n);
    if (date === null) return [];
    dates.push(date);
  }
  return dates;
}

/** "Thứ Tư 30/9": the weekday from `weekdays` (Sunday first) and day/month without zeros. */
export function dayLabel(weekdays: readonly string[], date: string): string {
  const clock = calendarClockOf(date);
  if (clock === null) return date;
  return `${weekdays[dayOfWeek(clock)] ?? ''} ${clock.day}/${clock.month}`.trim();
}

/** A start time "HH:MM" in the school's time zone. */
export function schoolTimeOf(iso: string): string {
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? '' : clockTimeOf(schoolClockOf(ms));
}

/** What `nextText` names: the session's day, start, name and class. */
export interface NextSession {
  /** YYYY-MM-DD in the school's time zone. */
  readonly date: string;
  /** ISO instant. */
  readonly startsAt: string;
  readonly name: string;
  readonly className: string;
}

// The words around the day of the next session; the sentence itself ("Buổi tiếp theo: …")
// comes from the message table.
const TOMORROW = 'ngày mai';
const DAY_AFTER = 'ngày kia';
const AT = 'lúc';

/**
 * "ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A"; "ngày kia (…)" for the day after; any
 * other day just "Thứ Sáu 2/10".
 */
export function nextText(weekdays: readonly string[], next: NextSession, today: string): string {
  const day = dayLabel(weekdays, next.date);
  const ahead = daysBetween(today, next.date);
  const when = ahead === 1 ? `${TOMORROW} (${day})` : ahead === 2 ? `${DAY_AFTER} (${day})` : day;
  return `${when} ${AT} ${schoolTimeOf(next.startsAt)} — ${next.name} · ${next.className}`;
}
