import { describe, expect, it } from 'vitest';
import { appList } from '../../i18n';
import { dayLabel, nextText, upcomingDates } from './days';

const weekdays = () => appList('dow');

describe('upcomingDates', () => {
  it.each([
    ['2026-12-14', ['2026-12-15', '2026-12-16', '2026-12-17', '2026-12-18', '2026-12-19', '2026-12-20', '2026-12-21']],
    ['2026-12-28', ['2026-12-29', '2026-12-30', '2026-12-31', '2027-01-01', '2027-01-02', '2027-01-03', '2027-01-04']],
    ['2028-02-26', ['2028-02-27', '2028-02-28', '2028-02-29', '2028-03-01', '2028-03-02', '2028-03-03', '2028-03-04']],
  ])('the seven calendar days after %s', (today, expected) => {
    expect(upcomingDates(today)).toEqual(expected);
  });

  it('gives nothing for a day it cannot read', () => {
    expect(upcomingDates('2026-02-30')).toEqual([]);
    expect(upcomingDates('')).toEqual([]);
  });
});

describe('nextText', () => {
  const english = { name: 'Tiếng Anh', className: '3A' };

  it.each([
    ['tomorrow', '2026-09-29', '2026-09-30', '2026-09-30T12:00:00Z', 'ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A'],
    ['the day after', '2026-09-28', '2026-09-30', '2026-09-30T12:00:00Z', 'ngày kia (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A'],
    ['later', '2026-09-27', '2026-09-30', '2026-09-30T12:00:00Z', 'Thứ Tư 30/9 lúc 19:00 — Tiếng Anh · 3A'],
    ['tomorrow across the new year', '2026-12-31', '2027-01-01', '2027-01-01T00:30:00Z', 'ngày mai (Thứ Sáu 1/1) lúc 07:30 — Tiếng Anh · 3A'],
    // 17:30 UTC the day before is already 00:30 of the school day.
    ['a session just after midnight', '2026-10-02', '2026-10-04', '2026-10-03T17:30:00Z', 'ngày kia (Chủ nhật 4/10) lúc 00:30 — Tiếng Anh · 3A'],
  ])('%s', (_what, today, date, startsAt, expected) => {
    expect(nextText(weekdays(), { ...english, date, startsAt }, today)).toBe(expected);
  });

  it('names a day by weekday and day/month without zeros', () => {
    expect(dayLabel(weekdays(), '2026-10-04')).toBe('Chủ nhật 4/10');
    expect(dayLabel(weekdays(), '2026-12-14')).toBe('Thứ Hai 14/12');
  });
});
