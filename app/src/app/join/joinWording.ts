/**
 * What the join screen says in each state, as keys of the room table (the join group) with
 * their values. Dates and clock times are the school's.
 */
import type { TextVars } from '@norvanta/classroom-kit';
import type { ClassRole, JoinTarget } from '../../api';
import { clockTimeOf, dayMonthOf, schoolClockOf, weekdayOf } from '../../lib/schedule/schoolTime';
import { canRetryJoin, type JoinFailure, type JoinFailureKind } from './joinFailure';
import type { JoinEnded } from './joinLinkStore';

export type JoinKey =
  | 'joinHeroTitle'
  | 'joinHeroBy'
  | 'joinHead'
  | 'joinGenericHead'
  | 'joinInvalidHead'
  | 'joinInvalid'
  | 'joinInvalidText'
  | 'joinEnded'
  | 'joinEndedText'
  | 'joinCancelled'
  | 'joinCancelledText'
  | 'joinLocked'
  | 'joinDeviceLimit'
  | 'joinDeviceLimitText'
  | 'joinRateLimited'
  | 'joinRateLimitedText'
  | 'joinNetwork'
  | 'joinNetworkText'
  | 'joinServer'
  | 'joinServerText'
  | 'joinRetry'
  | 'joinEarly'
  | 'joinEarlyIn'
  | 'joinEarlyDay'
  | 'joinEarlyLater'
  | 'joinWhen'
  | 'joinWhenNextDay'
  | 'joinEntering'
  | 'joinTeacherEarly'
  | 'joinReplaced'
  | 'joinRoleTeacher'
  | 'joinRoleAssistant'
  | 'joinRoleStudent'
  | 'joinAppOpened'
  | 'joinAppOpenedText'
  | 'joinEndedHero'
  | 'joinLoggedOut'
  | 'joinLoggedOutNoTime'
  | 'joinLoggedOutByMe'
  | 'joinLoggedOutByMeNoTime'
  | 'joinCancelledLoggedOut'
  | 'joinToLogin';

export interface JoinText {
  readonly key: JoinKey;
  readonly vars?: TextVars;
}

const say = (key: JoinKey, vars?: TextVars): JoinText => (vars === undefined ? { key } : { key, vars });

/** Up to this many minutes before the opening the screen counts down in minutes. */
export const EARLY_COUNTDOWN_MAX_MIN = 120;
/** How often the screen refreshes its clock while it counts down. */
export const JOIN_CLOCK_TICK_MS = 30_000;

const MINUTE_MS = 60_000;

const instant = (iso: string | null | undefined): number | null => {
  if (!iso) return null;
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
};

/** "Thứ Hai 14/12": the weekday and dd/mm of an instant at the school. */
export function schoolDayOf(ms: number): string {
  return `${weekdayOf(ms)} ${dayMonthOf(schoolClockOf(ms))}`;
}

const timeOf = (ms: number): string => clockTimeOf(schoolClockOf(ms));

/** When a not-yet-valid link opens: its `validFrom`, else the session's opening time. */
export function openingOf(failure: JoinFailure): number | null {
  return instant(failure.validFrom) ?? instant(failure.target?.opensAt);
}

/**
 * Within two hours: the time and a countdown in minutes (rounded up, at least one); later: the
 * time and the day.
 */
export function earlyWordsOf(opensAt: number, now: number): { title: JoinText; text: JoinText } {
  const minutes = Math.max(1, Math.ceil((opensAt - now) / MINUTE_MS));
  const time = timeOf(opensAt);
  if (minutes <= EARLY_COUNTDOWN_MAX_MIN) {
    return { title: say('joinEarly', { time }), text: say('joinEarlyIn', { count: minutes }) };
  }
  return { title: say('joinEarlyDay', { time, day: schoolDayOf(opensAt) }), text: say('joinEarlyLater') };
}

const FAILURE_WORDS: Readonly<Record<Exclude<JoinFailureKind, 'LINK_NOT_YET_VALID'>, readonly [JoinKey, JoinKey | null]>> = {
  LINK_INVALID: ['joinInvalid', 'joinInvalidText'],
  LINK_EXPIRED: ['joinEnded', 'joinEndedText'],
  LINK_REVOKED: ['joinCancelled', 'joinCancelledText'],
  ACCOUNT_LOCKED: ['joinLocked', null],
  RATE_LIMITED: ['joinRateLimited', 'joinRateLimitedText'],
  DEVICE_LIMIT_REACHED: ['joinDeviceLimit', 'joinDeviceLimitText'],
  NETWORK: ['joinNetwork', 'joinNetworkText'],
  SERVER: ['joinServer', 'joinServerText'],
};

export interface FailureWords {
  /** Above the failure when no session is shown. */
  readonly heading: JoinText | null;
  readonly title: JoinText;
  readonly text: JoinText | null;
  /** The session to show above the failure. */
  readonly session: JoinTarget | null;
  readonly retry: boolean;
}

export function failureWordsOf(failure: JoinFailure, now: number): FailureWords {
  const session = failure.kind === 'LINK_INVALID' ? null : failure.target;
  const heading = session !== null ? null : say(failure.kind === 'LINK_INVALID' ? 'joinInvalidHead' : 'joinGenericHead');
  const retry = canRetryJoin(failure.kind);
  if (failure.kind === 'LINK_NOT_YET_VALID') {
    const opensAt = openingOf(failure);
    if (opensAt === null) return { heading, title: say('joinGenericHead'), text: say('joinEarlyLater'), session, retry };
    return { heading, ...earlyWordsOf(opensAt, now), session, retry };
  }
  const [title, text] = FAILURE_WORDS[failure.kind];
  return { heading, title: say(title), text: text === null ? null : say(text), session, retry };
}

export interface SessionBlock {
  readonly line: string;
  readonly title: string;
  readonly when: JoinText;
}

/**
 * "Toán · 4A" (subject and class, joined as the room's title joins them), the session's title, and
 * "Thứ Hai 14/12 · 08:00 – 08:45" (" (hôm sau)" past midnight).
 */
export function sessionBlockOf(target: JoinTarget): SessionBlock {
  const starts = instant(target.startsAt) ?? 0;
  const ends = instant(target.endsAt) ?? starts;
  const nextDay = schoolClockOf(ends).dayNumber > schoolClockOf(starts).dayNumber;
  return {
    line: `${target.subjectName} · ${target.className}`,
    title: target.title,
    when: say(nextDay ? 'joinWhenNextDay' : 'joinWhen', {
      day: schoolDayOf(starts),
      from: timeOf(starts),
      to: timeOf(ends),
    }),
  };
}

export function roleWordOf(role: ClassRole): JoinText {
  if (role === 'MAIN_TEACHER') return say('joinRoleTeacher');
  if (role === 'ASSISTANT') return say('joinRoleAssistant');
  return say('joinRoleStudent');
}

/** The ended screen: who ended the session and when, or that it was cancelled. */
export function endedWordsOf(ended: JoinEnded): { title: JoinText; text: JoinText } {
  if (ended.reason === 'SESSION_CANCELLED') {
    return { title: say('joinCancelled'), text: say('joinCancelledLoggedOut') };
  }
  const at = instant(ended.at);
  const time = at === null ? null : timeOf(at);
  const text = ended.byMe
    ? time === null ? say('joinLoggedOutByMeNoTime') : say('joinLoggedOutByMe', { time })
    : time === null ? say('joinLoggedOutNoTime') : say('joinLoggedOut', { time });
  return { title: say('joinEndedHero'), text };
}
