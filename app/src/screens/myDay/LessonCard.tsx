import type { Lesson } from '../../api';
import type { EnterSnapshot } from '../../app/myDay/enterLesson';
import {
  enterKey,
  entryButton,
  isStaffRole,
  lessonLive,
  lessonName,
  stateLabelKey,
  type EntryButton,
} from '../../app/myDay/lessonRules';
import { hasPrepFooter } from '../../app/myDay/prep';
import { APP_PATHS, pathOf } from '../../app/router/paths';
import { AppLink } from '../../components/AppLink';
import { useT, type AppT } from '../../i18n';
import { clockTimeOf, schoolClockOf } from '../../lib/schedule/schoolTime';
import { StaffSummary, StudentStars } from './CardSummary';
import { PrepFooter } from './PrepFooter';

/** Who the user is in this lesson, and who created a channel session. */
export function whoLine(t: AppT, lesson: Lesson): string {
  const parts: string[] = [];
  if (lesson.role === 'MAIN_TEACHER') parts.push(t('s18.youTeach'));
  else if (lesson.role === 'ASSISTANT') {
    parts.push(t('s18.assistant'));
    if (lesson.teacher?.fullName) parts.push(t('s18.mainTeacher', { name: lesson.teacher.fullName }));
  } else if (lesson.teacher?.fullName) parts.push(lesson.teacher.fullName);
  if (lesson.source === 'CHANNEL') {
    parts.push(
      lesson.channelName ? t('s18.channelTag', { channel: lesson.channelName }) : t('s18.channelTagAny'),
    );
  }
  return parts.join(' · ');
}

function waitText(t: AppT, button: EntryButton): string | null {
  if (button.kind === 'countdown') return t('s18.opensIn', { n: button.minutes });
  if (button.kind === 'opensAt') return t('s18.opensAt', { time: clockTimeOf(schoolClockOf(button.at)) });
  return null;
}

export interface LessonCardProps {
  readonly lesson: Lesson;
  readonly now: number;
  readonly entry: EnterSnapshot;
  readonly onEnter: (lesson: Lesson) => void;
  /** The earlier session's start time when this one shares its preparation. */
  readonly sharedWith: string | null;
  /** This is the next card to prepare: its counts are shown. */
  readonly counts: boolean;
}

/** One of today's sessions: its state, who teaches, and the one action that matters now. */
export function LessonCard(props: LessonCardProps) {
  const t = useT();
  const { lesson, now } = props;
  const key = enterKey(lesson);
  const staff = isStaffRole(lesson.role);
  const shown = lessonLive(lesson, now);
  const button = entryButton(lesson.entry, lesson.startsAt, now);
  const entering = props.entry.entering === key;
  const failed = props.entry.failed?.key === key ? props.entry.failed : null;
  const ended = lesson.entry.state === 'ENDED';
  const sessionId = lesson.entry.sessionId;
  const wait = button === null ? null : waitText(t, button);

  return (
    <li
      className={`lesson-card lesson-card--${shown.toLowerCase()}`}
      data-testid="lesson-card"
      data-state={shown}
      data-subject={lesson.subjectId}
    >
      <div className="lesson-card__time">
        <span className="lesson-card__start">{lesson.startTime}</span>
        <span className="lesson-card__end">{t('s18.until', { time: lesson.endTime })}</span>
      </div>
      <div className="lesson-card__body">
        <p className={`lesson-card__state lesson-card__state--${shown.toLowerCase()}`} data-testid="lesson-state-label">
          {t(stateLabelKey(lesson, now))}
        </p>
        <h3 className="lesson-card__name">{lessonName(lesson)}</h3>
        <p className="lesson-card__class">{lesson.className}</p>
        <p className="lesson-card__who">{whoLine(t, lesson)}</p>
        {ended && sessionId && staff && <StaffSummary sessionId={sessionId} now={now} />}
        {ended && sessionId && !staff && <StudentStars sessionId={sessionId} />}
        {failed && (
          <div className="banner banner--error lesson-card__error" role="alert" data-testid="entry-error">
            <p className="banner__title">{t('s18.enterErrTitle')}</p>
            <p className="banner__text">
              {failed.kind === 'server'
                ? t('boot.serverText')
                : t(staff ? 's18.enterCheckErrText' : 's18.enterErrText')}
            </p>
          </div>
        )}
        {hasPrepFooter(lesson) && (
          <PrepFooter lesson={lesson} sharedWith={props.sharedWith} counts={props.counts} />
        )}
      </div>
      <div className="lesson-card__action">
        {ended && sessionId ? (
          <AppLink
            className="button button--ghost"
            href={pathOf(APP_PATHS.review, { subjectId: lesson.subjectId, sessionId })}
            fromMyDay
            data-testid="review-button"
          >
            {t('s18.viewBoard')}
          </AppLink>
        ) : button !== null ? (
          <button
            type="button"
            className="button button--primary"
            data-testid="entry-button"
            disabled={wait !== null || entering || props.entry.entering !== null}
            aria-busy={entering || undefined}
            onClick={() => props.onEnter(lesson)}
          >
            {entering ? t('s18.entering') : (wait ?? t(staff ? 's18.enterCheck' : 's18.enter'))}
          </button>
        ) : null}
      </div>
    </li>
  );
}
