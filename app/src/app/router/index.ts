export { BOOT_SLOW_MS, Boot, SessionReadError } from './BootScreens';
export {
  APP_PATHS,
  HOME_PATH,
  JOIN_PATHS,
  LEGACY_PATHS,
  START_PAGE_PATH,
  isJoinPath,
  isLiveRoomPath,
  lessonPrepPath,
  pathOf,
  roomCheckPath,
  type AppPath,
  type PathParams,
} from './paths';
export { createAppRouter, type AppRouter, type RouterContext } from './routes';
export {
  REVIEW_ARRIVALS,
  REVIEW_QUERY_MAX,
  REVIEW_TABS,
  onlyValidated,
  quizSearchOf,
  reviewSearchOf,
  type QuizSearch,
  type ReviewSearch,
} from './searchParams';
export { createSessionReader, type SessionReader, type SessionReaderDeps } from './sessionReader';
export {
  readSubjectEntry,
  subjectLinkOutcomeOf,
  type SubjectEntry,
  type SubjectEntryResult,
  type SubjectLinkOutcome,
} from './subjectLink';
