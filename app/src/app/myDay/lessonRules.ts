/**
 * What a lesson card shows and in which order, decided on the client's clock (the server's
 * time) so that cards change state between two reads of the schedule.
 */
import type { EntryState, Lesson, LessonEntry } from '../../api';
import type { AppKey } from '../../i18n';

/** The room opens this long before the start when the server names no opening time. */
export const OPEN_BEFORE_MS = 15 * 60 * 1000;

/** The state a card shows. */
export type ShownState = 'ONGOING' | 'UPCOMING' | 'DONE';

/** Entry states that mean a session is open somewhere on the list (the schedule is read faster). */
export const LIVE_ENTRY_STATES: ReadonlySet<EntryState> = new Set(['OPEN', 'ROOM_LOCKED', 'REMOVED']);

/** Vietnamese order, numbers by value ("3A" before "10A"). */
export const vietnameseOrder = new Intl.Collator('vi', { numeric: true });

type Timed = Pick<Lesson, 'startsAt' | 'endsAt'> & { readonly entry: Pick<LessonEntry, 'state'> };

const instant = (iso: string | null | undefined): number => (iso ? Date.parse(iso) : Number.NaN);

/**
 * An ended entry is done, also before the scheduled end (the teacher ended early). Otherwise the
 * clock decides, except that a lesson past its end whose room is still open stays on: the server
 * closes it up to half an hour later.
 */
export function lessonLive(lesson: Timed, now: number): ShownState {
  if (lesson.entry.state === 'ENDED') return 'DONE';
  if (now < instant(lesson.startsAt)) return 'UPCOMING';
  if (now < instant(lesson.endsAt)) return 'ONGOING';
  return lesson.entry.state === 'OPEN' ? 'ONGOING' : 'DONE';
}

/** A partner channel's session that ended without any session being held. */
export function notHeld(lesson: Pick<Lesson, 'source' | 'entry'>): boolean {
  return lesson.source === 'CHANNEL' && lesson.entry.state === 'ENDED' && !lesson.entry.sessionId;
}

/** The label of a card's state. */
export function stateLabelKey(lesson: Timed & Pick<Lesson, 'source' | 'entry'>, now: number): AppKey {
  if (notHeld(lesson)) return 's18.notHeld';
  switch (lessonLive(lesson, now)) {
    case 'ONGOING':
      return 's18.live';
    case 'UPCOMING':
      return 's18.soon';
    default:
      return 's18.done';
  }
}

/** A channel session's own title when it has one, else the subject. */
export function lessonName(lesson: Pick<Lesson, 'source' | 'title' | 'subjectName'>): string {
  const title = lesson.title?.trim() ?? '';
  return lesson.source === 'CHANNEL' && title !== '' ? title : lesson.subjectName;
}

/** Identifies a card for "entering" and its error: the channel session, else the subject. */
export function enterKey(lesson: Pick<Lesson, 'channelSessionId' | 'subjectId'>): string {
  return lesson.channelSessionId || lesson.subjectId;
}

const RANK: Readonly<Record<ShownState, number>> = { ONGOING: 0, UPCOMING: 1, DONE: 2 };

/**
 * Running first, then coming, then done; within a group by start instant (not by the clock text,
 * so sessions across midnight sort right), then class and subject in Vietnamese order. The
 * server's order is not used.
 */
export function orderLessons<L extends Lesson>(lessons: readonly L[], now: number): L[] {
  return lessons
    .map((lesson) => ({ lesson, rank: RANK[lessonLive(lesson, now)], at: instant(lesson.startsAt) }))
    .sort(
      (a, b) =>
        a.rank - b.rank ||
        a.at - b.at ||
        vietnameseOrder.compare(a.lesson.className, b.lesson.className) ||
        vietnameseOrder.compare(a.lesson.subjectName, b.lesson.subjectName),
    )
    .map(({ lesson }) => lesson);
}

/** Teachers and assistants always pass the device check first; students just enter. */
export function isStaffRole(role: Lesson['role']): boolean {
  return role === 'MAIN_TEACHER' || role === 'ASSISTANT';
}

export type EntryButton =
  /** Enterable now. */
  | { readonly kind: 'open' }
  /** Opens within the hour: minutes left, rounded up. */
  | { readonly kind: 'countdown'; readonly minutes: number }
  /** Opens later: the opening instant. */
  | { readonly kind: 'opensAt'; readonly at: number };

/** Minutes up to which the button counts down; later openings show the clock time. */
export const COUNTDOWN_MAX_MIN = 60;

/**
 * The entry button of a card, or null when there is none (ended, or no lesson today). The
 * client opens the button itself once the opening time has passed, without waiting for the
 * server to say so.
 */
export function entryButton(
  entry: Pick<LessonEntry, 'state' | 'opensAt'>,
  startsAt: string,
  now: number,
): EntryButton | null {
  if (entry.state === 'ENDED' || entry.state === 'NO_LESSON_TODAY') return null;
  if (entry.state === 'OPEN') return { kind: 'open' };
  let opensAt = instant(entry.opensAt);
  if (Number.isNaN(opensAt)) opensAt = instant(startsAt) - OPEN_BEFORE_MS;
  if (Number.isNaN(opensAt) || now >= opensAt) return { kind: 'open' };
  const minutes = Math.ceil((opensAt - now) / 60_000);
  return minutes <= COUNTDOWN_MAX_MIN ? { kind: 'countdown', minutes } : { kind: 'opensAt', at: opensAt };
}
