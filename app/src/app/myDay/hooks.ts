/**
 * My Day's reads and clocks as a screen uses them. Every timer belongs to the mounted screen and
 * is released when it unmounts.
 */
import { useApolloClient, useQuery } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import {
  MY_DAY,
  ROOM_ENTRY,
  SESSION_CARD_SUMMARY,
  UPCOMING_DAYS,
  UPCOMING_DAY_ALIASES,
  type AccountKind,
  type MyDay,
  type UpcomingDaysData,
  type UpcomingDaysVars,
} from '../../api';
import { classifyError, requireResult, type AppError } from '../../lib/errors';
import { usePacedRefetch } from '../../lib/pacing';
import { useOwnedStore } from '../../lib/react/useOwnedStore';
import { roomCheckPath } from '../router/paths';
import { useClassroomStore } from '../signIn';
import { upcomingDates } from './days';
import { createEnterLesson, type EnterSnapshot, type EnterableLesson } from './enterLesson';
import { createMinuteClock } from './minuteClock';
import { useMyDayDeps } from './myDayDeps';
import { myDayPollMs, startPoller } from './polling';
import { quizAccessOf, type QuizAccess } from './quizAccess';
import { watchRecord, type RecordWatchSnapshot } from './summary';

export interface MyDayQuery {
  /** The last schedule read; a failed refetch keeps it. */
  readonly day: MyDay | undefined;
  /** The last read's failure. */
  readonly error: AppError | undefined;
  readonly loading: boolean;
  /** The interval the schedule is read again at. */
  readonly pollMs: number;
  /** Reads the schedule again now. */
  readonly retry: () => void;
}

const TODAY_VARS = {};

/**
 * Today's schedule, shown from the cache and read from the server, then again every 10 s while
 * a session is open somewhere on the list and every 60 s otherwise; only while the page is
 * visible, and at once when it is shown again.
 */
export function useMyDayQuery(): MyDayQuery {
  const deps = useMyDayDeps();
  const { data, previousData, error, loading, refetch } = useQuery(MY_DAY, {
    variables: TODAY_VARS,
    fetchPolicy: 'cache-and-network',
  });
  const day = (data ?? previousData)?.myDay;
  const pollMs = myDayPollMs(day);
  // One read in flight at a time: a poll that falls during a read adds at most one more.
  const read = usePacedRefetch(() => refetch(), { timers: deps.timers });

  const poller = useOwnedStore(() =>
    startPoller({ read, intervalMs: pollMs, timers: deps.timers, visibility: deps.visibility }),
  );
  useEffect(() => poller.setInterval(pollMs), [poller, pollMs]);

  return {
    day,
    error: error === undefined ? undefined : classifyError(error),
    loading,
    pollMs,
    retry: read,
  };
}

export interface UpcomingDaysQuery {
  readonly days: readonly MyDay[] | undefined;
  readonly loading: boolean;
  readonly failed: boolean;
}

/** The seven days after `today`, in one request; nothing is read while `today` is unknown. */
export function useUpcomingDays(
  today: string | undefined,
  fetchPolicy: 'cache-first' | 'cache-and-network',
): UpcomingDaysQuery {
  const variables = useMemo(() => upcomingVars(today), [today]);
  const { data, previousData, error, loading } = useQuery(UPCOMING_DAYS, {
    variables: variables ?? ({} as UpcomingDaysVars),
    fetchPolicy,
    skip: variables === null,
  });
  const shown = data ?? previousData;
  return {
    days: shown === undefined ? undefined : UPCOMING_DAY_ALIASES.map((alias) => shown[alias]),
    loading: variables === null || loading,
    failed: error !== undefined,
  };
}

function upcomingVars(today: string | undefined): UpcomingDaysVars | null {
  if (today === undefined) return null;
  const dates = upcomingDates(today);
  if (dates.length !== UPCOMING_DAY_ALIASES.length) return null;
  return Object.fromEntries(UPCOMING_DAY_ALIASES.map((alias, i) => [alias, dates[i]])) as UpcomingDaysVars;
}

export type { UpcomingDaysData };

/** The server's time, taken again at each whole minute. */
export function useMinuteNow(): number {
  const { clock, timers } = useMyDayDeps();
  const minute = useOwnedStore(() => createMinuteClock(clock, timers));
  return useSyncExternalStore(minute.subscribe, minute.getSnapshot, minute.getSnapshot);
}

/**
 * Whether the header offers "Quiz của tôi", from today and the seven following days (both read
 * cache-first, shared with My Day's own reads).
 */
export function useQuizAccess(kind: AccountKind): QuizAccess {
  const quizAuthor = kind !== 'PARENT' && kind !== 'STUDENT';
  const today = useQuery(MY_DAY, { variables: TODAY_VARS, fetchPolicy: 'cache-first', skip: !quizAuthor });
  const todayDay = (today.data ?? today.previousData)?.myDay;
  const todayFailed = today.error !== undefined;
  // The following days count from the server's today; a failed read of today leaves only them.
  const upcoming = useUpcomingDays(todayDay?.date, 'cache-first');
  if (!quizAuthor) return 'no';
  return quizAccessOf(
    kind,
    { loading: todayDay === undefined && !todayFailed, failed: todayFailed, days: todayDay ? [todayDay] : [] },
    {
      loading: !todayFailed && upcoming.loading,
      failed: todayFailed || upcoming.failed,
      days: upcoming.days ?? [],
    },
  );
}

/**
 * Entering a class from a card: pick the card's session, read the room entry from the server,
 * note it in the sign-in store (the room check reuses it) and go to the room check.
 */
export function useEnterLesson(): EnterSnapshot & { readonly enter: (lesson: EnterableLesson) => void } {
  const client = useApolloClient();
  const store = useClassroomStore();
  const navigate = useNavigate();
  const { cardSession, deviceNow } = useMyDayDeps();
  const entering = useOwnedStore(() =>
    createEnterLesson({
      pick: (subjectId, sessionId) => cardSession.pick(subjectId, sessionId),
      readEntry: async (lesson) => {
        const variables = lesson.channelSessionId
          ? { subjectId: lesson.subjectId, sessionId: lesson.channelSessionId }
          : { subjectId: lesson.subjectId };
        const { data } = await client.query({ query: ROOM_ENTRY, variables, fetchPolicy: 'network-only' });
        return requireResult(data?.roomEntry);
      },
      entered: (subjectId) => store.setEntered({ subjectId, at: deviceNow() }),
      go: (subjectId) => void navigate({ href: roomCheckPath(subjectId) }),
    }),
  );
  const snapshot = useSyncExternalStore(entering.subscribe, entering.getSnapshot, entering.getSnapshot);
  return useMemo(() => ({ ...snapshot, enter: (lesson: EnterableLesson) => entering.enter(lesson) }), [snapshot, entering]);
}

/** Follows a just-ended session's record until it is built (for the home banner). */
export function useRecordWatch(sessionId: string): RecordWatchSnapshot {
  const client = useApolloClient();
  const { timers } = useMyDayDeps();
  const watch = useOwnedStore(() =>
    watchRecord(async () => {
      const { data } = await client.query({
        query: SESSION_CARD_SUMMARY,
        variables: { sessionId },
        fetchPolicy: 'network-only',
      });
      return requireResult(data);
    }, timers),
  );
  return useSyncExternalStore(watch.subscribe, watch.getSnapshot, watch.getSnapshot);
}
