/**
 * Addresses of the application. Code builds addresses from these, never from literals: route
 * patterns use `$name` for a parameter, and `pathOf` fills them in.
 */
export const HOME_PATH = '/';

/** The Vietnamese paths. */
export const LEGACY_PATHS = {
  login: '/dang-nhap',
  firstPassword: '/doi-mat-khau',
  deviceLimit: '/thiet-bi',
  roomCheck: '/lop/$subjectId/kiem-tra',
  room: '/lop/$subjectId',
  boardReview: '/lop/$subjectId/bang/$boardId',
  classWorks: '/lop/$subjectId/bai-ca-lop/$sessionId',
} as const;

/** Join links: the address that carries a token, and the join screen itself. */
export const JOIN_PATHS = {
  link: '/j/$token',
  screen: '/j',
} as const;

/** The other pages of the application. */
export const APP_PATHS = {
  /** A subject's own link: opens its room check when the session is open. */
  subjectLink: '/l/$slug',
  review: '/class/$subjectId/session/$sessionId/review',
  prep: '/class/$subjectId/prep/$date',
  lessonPrep: '/class/$subjectId/lesson-prep/$date',
  groups: '/class/$subjectId/groups',
  quizzes: '/quizzes',
  quiz: '/quizzes/$quizId',
} as const;

/** The page the desktop host opens the window on. */
export const START_PAGE_PATH = '/index.html';

/** The addresses a sign-in flow moves between. */
export type AppPath = typeof HOME_PATH | (typeof LEGACY_PATHS)['login' | 'firstPassword' | 'deviceLimit'];

type ParamNames<P extends string> = P extends `${string}$${infer Name}/${infer Rest}`
  ? Name | ParamNames<`/${Rest}`>
  : P extends `${string}$${infer Name}`
    ? Name
    : never;

/** The parameters a route pattern names. */
export type PathParams<P extends string> = Readonly<Record<ParamNames<P>, string>>;

/** Fills a route pattern's `$name` segments with URL-encoded values. */
export function pathOf<P extends string>(pattern: P, params: PathParams<P>): string {
  const values = params as Readonly<Record<string, string>>;
  return pattern.replace(/\$(\w+)/g, (_, name: string) => encodeURIComponent(values[name] ?? ''));
}

/** The room check of a subject, where every way into a class passes. */
export function roomCheckPath(subjectId: string): string {
  return pathOf(LEGACY_PATHS.roomCheck, { subjectId });
}

/** Lesson preparation of a subject for a school date (YYYY-MM-DD). */
export function lessonPrepPath(subjectId: string, date: string): string {
  return pathOf(APP_PATHS.lessonPrep, { subjectId, date });
}

/** `/j` followed by "/" or the end: the first requests of these pages must not leak the token. */
export function isJoinPath(pathname: string): boolean {
  return /^\/j(\/|$)/.test(pathname);
}

/**
 * A class in progress: `/lop/<one segment>` with an optional trailing "/". The room check and
 * the read-only pages under `/lop/<subject>/…` are not the live room.
 */
export function isLiveRoomPath(pathname: string): boolean {
  return /^\/lop\/[^/]+\/?$/.test(pathname);
}
