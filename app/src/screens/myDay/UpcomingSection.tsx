import { useSyncExternalStore } from 'react';
import type { Lesson } from '../../api';
import { dayLabel } from '../../app/myDay/days';
import { useUpcomingDays } from '../../app/myDay/hooks';
import { isStaffRole, lessonName, vietnameseOrder } from '../../app/myDay/lessonRules';
import { useMyDayDeps } from '../../app/myDay/myDayDeps';
import { prepOwnerTime } from '../../app/myDay/prep';
import { appList, useT } from '../../i18n';
import { whoLine } from './LessonCard';
import { PrepFooter } from './PrepFooter';

/** The lessons a teacher or assistant prepares, day by day, by start time within a day. */
export function upcomingLessons(days: readonly { readonly lessons: readonly Lesson[] }[]): Lesson[] {
  return days.flatMap((day) =>
    day.lessons
      .filter((lesson) => isStaffRole(lesson.role))
      .sort(
        (a, b) =>
          Date.parse(a.startsAt) - Date.parse(b.startsAt) ||
          vietnameseOrder.compare(a.className, b.className) ||
          vietnameseOrder.compare(a.subjectName, b.subjectName),
      ),
  );
}

/**
 * The seven days after today for teachers and assistants: folded, one line names the nearest
 * session; unfolded, a card per session with the way into its preparation. Not drawn when there
 * is nothing to prepare.
 */
export function UpcomingSection(props: { today: string }) {
  const t = useT();
  const { upcomingOpen } = useMyDayDeps();
  const open = useSyncExternalStore(upcomingOpen.subscribe, upcomingOpen.getSnapshot, upcomingOpen.getSnapshot);
  const { days } = useUpcomingDays(props.today, 'cache-and-network');
  const lessons = upcomingLessons(days ?? []);
  const first = lessons[0];
  if (first === undefined) return null;
  const weekdays = appList('dow');

  return (
    <section className="upcoming" aria-label={t('s18.upcomingLabel')}>
      <button
        type="button"
        className="upcoming__toggle"
        aria-expanded={open}
        data-testid="upcoming-toggle"
        onClick={() => upcomingOpen.set(!open)}
      >
        <span className="upcoming__title">{t('s18.upcoming')}</span>
        {!open && (
          <span className="upcoming__summary">
            {t('s18.upcomingNext', {
              day: dayLabel(weekdays, first.date),
              time: first.startTime,
              name: lessonName(first),
            })}{' '}
            {t('s18.upcomingCount', { n: lessons.length })}
          </span>
        )}
      </button>
      {open && (
        <ul className="upcoming__list">
          {lessons.map((lesson) => (
            <li
              key={`${lesson.date}|${lesson.startsAt}|${lesson.channelSessionId ?? lesson.subjectId}`}
              className="lesson-card lesson-card--upcoming-day"
              data-testid="upcoming-card"
              data-subject={lesson.subjectId}
            >
              <div className="lesson-card__time">
                <span className="lesson-card__day">{dayLabel(weekdays, lesson.date)}</span>
                <span className="lesson-card__end">
                  {lesson.startTime} – {lesson.endTime}
                </span>
              </div>
              <div className="lesson-card__body">
                <h3 className="lesson-card__name">{lessonName(lesson)}</h3>
                <p className="lesson-card__class">{lesson.className}</p>
                <p className="lesson-card__who">{whoLine(t, lesson)}</p>
                <PrepFooter lesson={lesson} sharedWith={prepOwnerTime(lesson, lessons)} counts={false} />
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
