/**
 * The teaching day: a day's class sessions (today and the seven days after), whether a subject's
 * room can be entered now, and the short records of held sessions shown on their cards.
 *
 * A `Lesson` has no identity of its own: the cache keeps it inside the day it belongs to.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';
import { CLASS_SESSION_FIELDS, type ClassSession, type RoomLanguage } from './classSession';
import type { ClassRole } from './joinLink';

export type LessonSource = 'SCHOOL' | 'CHANNEL';

/** The server's view of a lesson at the time it answered. */
export type LessonStatus = 'UPCOMING' | 'ONGOING' | 'DONE';

export type EntryState = 'OPEN' | 'NOT_YET' | 'NO_LESSON_TODAY' | 'ENDED' | 'ROOM_LOCKED' | 'REMOVED';

export type RecordStatus = 'BUILDING' | 'COMPLETED' | 'ABNORMAL' | 'NOT_STARTED';

export interface LessonEntry {
  readonly state: EntryState;
  /** When the room opens (ISO instant); null when the server sent none. */
  readonly opensAt: string | null;
  /** The held (or running) session, once there is one. */
  readonly sessionId: string | null;
}

export interface PrepMaterials {
  readonly ready: number;
  readonly converting: number;
  readonly failed: number;
}

export interface PrepBoard {
  readonly id: string;
  readonly livePageCount: number;
  readonly prepMaterials: PrepMaterials;
}

export interface Lesson {
  readonly subjectId: string;
  readonly subjectName: string;
  readonly className: string;
  /** A partner channel's session has its own id; its subject then has no weekly slot. */
  readonly channelSessionId: string | null;
  readonly title: string | null;
  readonly source: LessonSource;
  readonly channelName: string | null;
  /** YYYY-MM-DD in the school's time zone. */
  readonly date: string;
  /** HH:MM in the school's time zone. */
  readonly startTime: string;
  readonly endTime: string;
  readonly startsAt: string;
  readonly endsAt: string;
  readonly status: LessonStatus;
  readonly role: ClassRole;
  readonly linkSlug: string | null;
  readonly teacher: { readonly fullName: string } | null;
  readonly entry: LessonEntry;
  readonly prepBoard: PrepBoard | null;
}

export interface MyDay {
  readonly date: string;
  /** The account belongs to at least one class. */
  readonly enrolled: boolean;
  readonly lessons: readonly Lesson[];
  /** The first lesson after this day, when there is one. */
  readonly next: Lesson | null;
}

export const LESSON_FIELDS = gql`
  fragment LessonFields on Lesson {
    subjectId
    subjectName
    className
    channelSessionId
    title
    source
    channelName
    date
    startTime
    endTime
    startsAt
    endsAt
    status
    role
    linkSlug
    teacher {
      fullName
    }
    entry {
      state
      opensAt
      sessionId
    }
    prepBoard {
      id
      livePageCount
      prepMaterials {
        ready
        converting
        failed
      }
    }
  }
`;

export interface MyDayData {
  readonly myDay: MyDay;
}

/** No date: today, as the server counts it. */
export interface MyDayVars {
  readonly date?: string;
}

export const UPCOMING_DAY_FIELDS = gql`
  fragment UpcomingDayFields on MyDay {
    date
    enrolled
    lessons {
      ...LessonFields
    }
    next {
      ...LessonFields
    }
  }
  ${LESSON_FIELDS}
`;

export const MY_DAY: TypedDocumentNode<MyDayData, MyDayVars> = gql`
  query ClassroomMyDay($date: String) {
    myDay(date: $date) {
      ...UpcomingDayFields
    }
  }
  ${UPCOMING_DAY_FIELDS}
`;

/** The seven days after today, in order. */
export const UPCOMING_DAY_ALIASES = ['d1', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7'] as const;

export type UpcomingDayAlias = (typeof UPCOMING_DAY_ALIASES)[number];

export type UpcomingDaysData = Readonly<Record<UpcomingDayAlias, MyDay>>;

export type UpcomingDaysVars = Readonly<Record<UpcomingDayAlias, string>>;

/** Seven days in one request (there is no query for several days). */
export const UPCOMING_DAYS: TypedDocumentNode<UpcomingDaysData, UpcomingDaysVars> = gql`
  query ClassroomUpcomingDays(
    $d1: String!
    $d2: String!
    $d3: String!
    $d4: String!
    $d5: String!
    $d6: String!
    $d7: String!
  ) {
    d1: myDay(date: $d1) {
      ...UpcomingDayFields
    }
    d2: myDay(date: $d2) {
      ...UpcomingDayFields
    }
    d3: myDay(date: $d3) {
      ...UpcomingDayFields
    }
    d4: myDay(date: $d4) {
      ...UpcomingDayFields
    }
    d5: myDay(date: $d5) {
      ...UpcomingDayFields
    }
    d6: myDay(date: $d6) {
      ...UpcomingDayFields
    }
    d7: myDay(date: $d7) {
      ...UpcomingDayFields
    }
  }
  ${UPCOMING_DAY_FIELDS}
`;

/** The next session of a subject, as a room entry names it. */
export interface NextLesson {
  readonly subjectId: string;
  readonly subjectName: string;
  readonly className: string;
  readonly date: string;
  readonly startsAt: string;
  readonly endsAt: string;
}

export interface RoomEntry {
  readonly state: EntryState;
  readonly role: ClassRole | null;
  readonly subjectId: string;
  readonly subjectName: string;
  readonly className: string;
  readonly language: RoomLanguage;
  readonly teacher: { readonly fullName: string } | null;
  readonly assistant: { readonly fullName: string } | null;
  readonly startsAt: string | null;
  readonly endsAt: string | null;
  readonly opensAt: string | null;
  readonly session: ClassSession | null;
  readonly next: NextLesson | null;
  readonly teacherPresent: boolean;
  readonly link: string | null;
}

export interface RoomEntryData {
  readonly roomEntry: RoomEntry;
}

/** One of: a subject (with a channel session's id when the card was one), or a subject link. */
export interface RoomEntryVars {
  readonly subjectId?: string;
  readonly slug?: string;
  readonly sessionId?: string;
}

export const ROOM_ENTRY: TypedDocumentNode<RoomEntryData, RoomEntryVars> = gql`
  query ClassroomRoomEntry($subjectId: ID, $slug: String, $sessionId: ID) {
    roomEntry(subjectId: $subjectId, slug: $slug, sessionId: $sessionId) {
      state
      role
      subjectId
      subjectName
      className
      language
      teacher {
        fullName
      }
      assistant {
        fullName
      }
      startsAt
      endsAt
      opensAt
      session {
        ...ClassSessionFields
      }
      next {
        subjectId
        subjectName
        className
        date
        startsAt
        endsAt
      }
      teacherPresent
      link
    }
  }
  ${CLASS_SESSION_FIELDS}
`;

export interface RecordHeader {
  readonly sessionId: string;
  readonly status: RecordStatus;
}

export interface SessionCardSummary {
  readonly header: RecordHeader;
  readonly summary: {
    readonly totalStudents: number;
    readonly present: number;
    readonly starsTotal: number;
    readonly rosterTotal: number;
  };
}

export interface SessionCardSummaryData {
  /** Null while the server has no record of the session. */
  readonly sessionRecord: SessionCardSummary | null;
}

export interface SessionIdVars {
  readonly sessionId: string;
}

/** Teachers' short record of a held session. */
export const SESSION_CARD_SUMMARY: TypedDocumentNode<SessionCardSummaryData, SessionIdVars> = gql`
  query ClassroomSessionCardSummary($sessionId: ID!) {
    sessionRecord(sessionId: $sessionId) {
      header {
        sessionId
        status
      }
      summary {
        totalStudents
        present
        starsTotal
        rosterTotal
      }
    }
  }
`;

export interface MyCardSummary {
  readonly header: RecordHeader;
  readonly starsTotal: number;
  readonly participated: boolean;
}

export interface MyCardSummaryData {
  readonly mySessionRecord: MyCardSummary | null;
}

/** A student's own short record of a held session. */
export const MY_CARD_SUMMARY: TypedDocumentNode<MyCardSummaryData, SessionIdVars> = gql`
  query ClassroomMyCardSummary($sessionId: ID!) {
    mySessionRecord(sessionId: $sessionId) {
      header {
        sessionId
        status
      }
      starsTotal
      participated
    }
  }
`;
