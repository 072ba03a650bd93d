import type { AppT } from '../../i18n';
import { dayOfWeek } from '../../lib/schedule/calendarDate';
import type { SchoolClock } from '../../lib/schedule/schoolTime';

/**
 * The day named at the top of My Day: "Hôm nay thứ hai, 28/9" (weekday from `weekdays`, Sunday
 * first, in lower case; date as day/month without leading zeros), in the school's calendar.
 */
export function todayLine(t: AppT, weekdays: readonly string[], clock: SchoolClock): string {
  const weekday = (weekdays[dayOfWeek(clock)] ?? '').toLocaleLowerCase('vi');
  return t('s18.today', { weekday, date: `${clock.day}/${clock.month}` });
}
