import { describe, expect, it } from 'vitest';
import { addDays, calendarClockOf, dayOfWeek, daysBetween, schoolDateOf } from './calendarDate';

describe('school calendar dates', () => {
  it.each([
    ['2026-12-31', 1, '2027-01-01'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2027-02-28', 1, '2027-03-01'],
    ['2026-03-01', -1, '2026-02-28'],
  ])('%s plus %i day is %s', (date, days, expected) => {
    expect(addDays(date, days)).toBe(expected);
    expect(daysBetween(date, expected)).toBe(days);
  });

  it('refuses what is not a calendar date', () => {
    for (const text of ['2026-02-29', '2026-13-01', '14/12/2026', '']) {
      expect(calendarClockOf(text)).toBeNull();
      expect(addDays(text, 1)).toBeNull();
    }
  });

  it('knows the weekday, Sunday first', () => {
    expect(dayOfWeek(calendarClockOf('2026-12-13')!)).toBe(0);
    expect(dayOfWeek(calendarClockOf('2026-12-14')!)).toBe(1);
    expect(dayOfWeek(calendarClockOf('1969-12-31')!)).toBe(3);
  });

  it('reads the date at an instant in the school zone', () => {
    expect(schoolDateOf(Date.parse('2026-12-13T16:59:59Z'))).toBe('2026-12-13');
    expect(schoolDateOf(Date.parse('2026-12-13T17:00:00Z'))).toBe('2026-12-14');
  });
});
