/**
 * Lessons as the server sends them, for tests: a teacher's school lesson on 2026-12-14 from
 * 08:00 to 08:45 school time unless told otherwise. Times are written in the school's zone.
 */
import type { Lesson, LessonEntry, MyDay } from '../api';

type WireLesson = Lesson & { readonly __typename: 'Lesson' };

export interface LessonOptions extends Partial<Omit<Lesson, 'entry'>> {
  readonly entry?: Partial<LessonEntry>;
  /** Materials of the preparation board: ready, converting, failed. */
  readonly materials?: readonly [number, number, number];
}

const TZ = '+07:00';

/** A school-zone wall time on a date as an ISO instant: `at('2026-12-14', '08:00')`. */
export const at = (date: string, time: string): string => `${date}T${time}:00${TZ}`;

/** Unix milliseconds of a school-zone wall time. */
export const ms = (date: string, time: string): number => Date.parse(at(date, time));

export function lesson(options: LessonOptions = {}): WireLesson {
  const date = options.date ?? '2026-12-14';
  const startTime = options.startTime ?? '08:00';
  const endTime = options.endTime ?? '08:45';
  const { entry, materials, ...rest } = options;
  return {
    __typename: 'Lesson',
    subjectId: 'toan-3a',
    subjectName: 'Toán',
    className: '3A',
    channelSessionId: null,
    title: null,
    source: 'SCHOOL',
    channelName: null,
    date,
    startTime,
    endTime,
    startsAt: at(date, startTime),
    endsAt: at(date, endTime),
    status: 'UPCOMING',
    role: 'MAIN_TEACHER',
    linkSlug: null,
    teacher: { fullName: 'Nguyễn Thị Lan' },
    prepBoard: materials
      ? { id: `prep-${rest.subjectId ?? 'toan-3a'}-${startTime}`, livePageCount: 1, prepMaterials: { ready: materials[0], converting: materials[1], failed: materials[2] } }
      : null,
    ...rest,
    entry: { state: 'NOT_YET', opensAt: null, sessionId: null, ...entry },
  };
}

/** The cache needs type names on nested objects the server sends. */
export function wire(value: WireLesson): unknown {
  return {
    ...value,
    teacher: value.teacher && { __typename: 'PersonName', ...value.teacher },
    entry: { __typename: 'LessonEntry', ...value.entry },
    prepBoard: value.prepBoard && {
      __typename: 'PrepBoard',
      ...value.prepBoard,
      prepMaterials: { __typename: 'PrepMaterials', ...value.prepBoard.prepMaterials },
    },
  };
}

export function day(date: string, lessons: readonly WireLesson[], next: WireLesson | null = null, enrolled = true): MyDay & { __typename: 'MyDay' } {
  return { __typename: 'MyDay', date, enrolled, lessons, next };
}

/** A `myDay` answer with the type names the server sends. */
export function myDayAnswer(value: MyDay) {
  return {
    data: {
      myDay: {
        __typename: 'MyDay',
        ...value,
        lessons: value.lessons.map((l) => wire(l as WireLesson)),
        next: value.next && wire(value.next as WireLesson),
      },
    },
  };
}
