/**
 * Who sees "Quiz của tôi": only accounts that can author quizzes (not parents, not students),
 * and among them only lead teachers. The lessons of today and the seven following days decide.
 */
import type { AccountKind, MyDay } from '../../api';

export type QuizAccess = 'yes' | 'no' | 'loading';

/** One read of days as a query gives it. */
export interface DaysRead {
  readonly loading: boolean;
  readonly failed: boolean;
  readonly days: readonly MyDay[];
}

/**
 * "yes" as soon as any lesson is the user's as main teacher; "loading" while a read is still
 * running; "no" when both reads finished and every lesson is an assistant's; otherwise (no
 * lessons at all, or a read failed) "yes" — the server enforces authorship anyway.
 */
export function quizAccessOf(kind: AccountKind, today: DaysRead, upcoming: DaysRead): QuizAccess {
  if (kind === 'PARENT' || kind === 'STUDENT') return 'no';
  const lessons = [...today.days, ...upcoming.days].flatMap((day) => day.lessons);
  if (lessons.some((lesson) => lesson.role === 'MAIN_TEACHER')) return 'yes';
  if (today.loading || upcoming.loading) return 'loading';
  if (!today.failed && !upcoming.failed && lessons.some((lesson) => lesson.role === 'ASSISTANT')) {
    return 'no';
  }
  return 'yes';
}
