import { describe, expect, it } from 'vitest';
import { appList, appT } from '../../i18n';
import { schoolClockOf } from '../../lib/schedule/schoolTime';
import { todayLine } from './todayLine';

describe('todayLine', () => {
  it.each([
    // 17:30 UTC is already the next day at the school.
    ['2026-09-27T17:30:00Z', 'Hôm nay thứ hai, 28/9'],
    ['2026-09-30T01:00:00Z', 'Hôm nay thứ tư, 30/9'],
    ['2026-10-04T10:00:00Z', 'Hôm nay chủ nhật, 4/10'],
    ['1969-12-31T12:00:00Z', 'Hôm nay thứ tư, 31/12'],
  ])('names %s in the school calendar', (instant, expected) => {
    expect(todayLine(appT(), appList('dow'), schoolClockOf(Date.parse(instant)))).toBe(expected);
  });
});
