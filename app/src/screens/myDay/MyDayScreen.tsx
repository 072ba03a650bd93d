/**
 * My Day, the signed-in home: today's class sessions in the school's time zone, each with the one
 * action that matters now (enter through the device check, or review an ended session), and the
 * next seven days with the way into lesson preparation.
 */
import { givenName } from '@norvanta/classroom-kit/names/givenName';
import { useEffect, useState } from 'react';
import type { MyDay, Viewer } from '../../api';
import { nextText } from '../../app/myDay/days';
import { useEnterLesson, useMinuteNow, useMyDayQuery } from '../../app/myDay/hooks';
import { enterKey, lessonName, orderLessons } from '../../app/myDay/lessonRules';
import { nextPreparable, prepOwnerTime } from '../../app/myDay/prep';
import { todayLine } from '../../app/myDay/todayLine';
import { useClassroomStore } from '../../app/signIn';
import { AppHeader } from '../../components/AppHeader';
import { appList, useT, type AppT } from '../../i18n';
import type { AppError } from '../../lib/errors';
import { calendarClockOf, schoolDateOf } from '../../lib/schedule/calendarDate';
import { FlashBanner } from './FlashBanner';
import { LessonCard } from './LessonCard';
import { UpcomingSection } from './UpcomingSection';
import './myDay.css';

const SKELETON_CARDS = 3;

function errorText(t: AppT, error: AppError): string {
  if (error.kind === 'network') return t('s18.errorText');
  if (error.kind === 'graphql' && error.message !== '') return error.message;
  return t('boot.serverText');
}

export function MyDayScreen(props: { viewer: Viewer }) {
  const t = useT();
  const { viewer } = props;
  const store = useClassroomStore();
  // Shown once: taken from the store when the screen opens; leaving the screen drops it.
  const [flash] = useState(() => store.getSnapshot().flash);
  useEffect(() => {
    if (store.getSnapshot().flash !== null) store.setFlash(null);
  }, [store]);

  const now = useMinuteNow();
  const query = useMyDayQuery();
  const { day } = query;
  // Before the server answers, today is the school's date on this page's clock.
  const today = day?.date ?? schoolDateOf(now);
  const todayClock = calendarClockOf(today);
  const todayText = todayClock === null ? today : todayLine(t, appList('dow'), todayClock);
  const name = givenName(viewer.fullName) || viewer.givenName || viewer.fullName;

  return (
    <div className="my-day" data-testid="my-day">
      <AppHeader viewer={viewer} />
      <main className="my-day__main">
        {flash && <FlashBanner flash={flash} today={today} />}
        <h1 className="my-day__hello">{t('s18.hello', { name })}</h1>
        <Body viewer={viewer} day={day} query={query} now={now} todayText={todayText} t={t} />
        {day !== undefined && day.enrolled && viewer.kind !== 'PARENT' && viewer.kind !== 'STUDENT' && (
          <UpcomingSection today={day.date} />
        )}
      </main>
    </div>
  );
}

interface BodyProps {
  readonly viewer: Viewer;
  readonly day: MyDay | undefined;
  readonly query: ReturnType<typeof useMyDayQuery>;
  readonly now: number;
  readonly todayText: string;
  readonly t: AppT;
}

/** In priority order: loading, failed, parent, not enrolled, no lessons, the cards. */
function Body({ viewer, day, query, now, todayText, t }: BodyProps) {
  if (day === undefined && query.error === undefined) {
    return (
      <section className="my-day__loading" aria-busy="true">
        <p className="my-day__count">{t('s18.loading', { today: todayText })}</p>
        <p className="visually-hidden" role="status">{t('s18.loadingSr')}</p>
        <ul className="my-day__list" aria-hidden="true" data-testid="skeleton">
          {Array.from({ length: SKELETON_CARDS }, (_, i) => (
            <li key={i} className="lesson-card lesson-card--skeleton" />
          ))}
        </ul>
      </section>
    );
  }
  if (day === undefined) {
    return (
      <section className="banner banner--error my-day__error" role="alert" data-testid="day-error">
        <p className="banner__title">{t('s18.errorTitle')}</p>
        <p className="banner__text">{errorText(t, query.error!)}</p>
        <button type="button" className="button button--ghost button--small" onClick={query.retry}>
          {t('retry')}
        </button>
      </section>
    );
  }
  if (viewer.kind === 'PARENT') {
    return <Notice title={t('s18.parentTitle')} text={t('s18.parentText')} testId="day-parent" />;
  }
  if (!day.enrolled) {
    return <Notice title={t('s18.notEnrolledTitle')} text={t('s18.notEnrolledText')} testId="day-not-enrolled" />;
  }
  if (day.lessons.length === 0) {
    const next = day.next;
    return (
      <Notice
        title={t('s18.emptyTitle')}
        text={
          next
            ? t('s18.next', {
                when: nextText(
                  appList('dow'),
                  { date: next.date, startsAt: next.startsAt, name: lessonName(next), className: next.className },
                  day.date,
                ),
              })
            : t('s18.noUpcoming')
        }
        testId="day-empty"
      />
    );
  }
  return <Cards day={day} now={now} todayText={todayText} t={t} />;
}

function Notice(props: { title: string; text: string; testId: string }) {
  return (
    <section className="my-day__notice" data-testid={props.testId}>
      <h2 className="my-day__notice-title">{props.title}</h2>
      <p className="my-day__notice-text">{props.text}</p>
    </section>
  );
}

function Cards(props: { day: MyDay; now: number; todayText: string; t: AppT }) {
  const { day, now, t } = props;
  const entry = useEnterLesson();
  const ordered = orderLessons(day.lessons, now);
  const prepNext = nextPreparable(ordered);
  return (
    <section>
      <p className="my-day__count" data-testid="day-count">
        {t('s18.count', { today: props.todayText, count: day.lessons.length })}
      </p>
      <ul className="my-day__list" aria-label={t('s18.listLabel')}>
        {ordered.map((lesson) => (
          <LessonCard
            key={`${enterKey(lesson)}|${lesson.startsAt}`}
            lesson={lesson}
            now={now}
            entry={entry}
            onEnter={entry.enter}
            sharedWith={prepOwnerTime(lesson, ordered)}
            counts={lesson === prepNext}
          />
        ))}
      </ul>
    </section>
  );
}
