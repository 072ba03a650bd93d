/**
 * Dates and clock times as the school sees them. Every date and time shown to a user is in the
 * school's time zone, whatever the device's own zone is.
 */
export const SCHOOL_TIME_ZONE = 'Asia/Ho_Chi_Minh';

const DAY_MS = 24 * 60 * 60 * 1000;

export interface SchoolClock {
  readonly year: number;
  readonly month: number;
  readonly day: number;
  readonly hour: number;
  readonly minute: number;
  readonly second: number;
  /** Days since 1970-01-01 of the school's calendar date; equal numbers are the same day. */
  readonly dayNumber: number;
}

const partsFormat = new Intl.DateTimeFormat('en-GB', {
  timeZone: SCHOOL_TIME_ZONE,
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
  hourCycle: 'h23',
});

/** The school's calendar date and wall-clock time at an instant (Unix milliseconds). */
export function schoolClockOf(ms: number): SchoolClock {
  const parts: Record<string, number> = {};
  for (const part of partsFormat.formatToParts(new Date(ms))) {
    if (part.type !== 'literal') parts[part.type] = Number(part.value);
  }
  const year = parts.year ?? 1970;
  const month = parts.month ?? 1;
  const day = parts.day ?? 1;
  return {
    year,
    month,
    day,
    hour: parts.hour ?? 0,
    minute: parts.minute ?? 0,
    second: parts.second ?? 0,
    dayNumber: Math.floor(Date.UTC(year, month - 1, day) / DAY_MS),
  };
}

const two = (value: number): string => String(value).padStart(2, '0');

/** "HH:MM", or "HH:MM:SS" with seconds. */
export function clockTimeOf(clock: SchoolClock, withSeconds = false): string {
  const time = `${two(clock.hour)}:${two(clock.minute)}`;
  return withSeconds ? `${time}:${two(clock.second)}` : time;
}

/** "DD/MM". */
export function dayMonthOf(clock: SchoolClock): string {
  return `${two(clock.day)}/${two(clock.month)}`;
}

const weekdayFormats = new Map<string, Intl.DateTimeFormat>();

/** The weekday of an instant in the school's time zone ("Thứ Hai", "Monday"), in `language`. */
export function weekdayOf(ms: number, language = 'vi'): string {
  let format = weekdayFormats.get(language);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(language, { timeZone: SCHOOL_TIME_ZONE, weekday: 'long' });
    weekdayFormats.set(language, format);
  }
  const name = format.format(new Date(ms));
  return name.charAt(0).toLocaleUpperCase(language) + name.slice(1);
}

/** "YYYY-MM-DD" of the school's calendar date. */
export function isoDateOf(clock: SchoolClock): string {
  return `${clock.year}-${two(clock.month)}-${two(clock.day)}`;
}
