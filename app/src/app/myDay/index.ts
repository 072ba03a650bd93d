export {
  CARD_SESSION_KEY,
  cardSessionIn,
  createCardSessionStore,
  entryVarsOf,
  pickCardSession,
  type CardSession,
  type CardSessionStore,
  type EntryVars,
} from './cardSession';
export { UPCOMING_DAY_COUNT, dayLabel, nextText, schoolTimeOf, upcomingDates, type NextSession } from './days';
export { createEnterLesson, type EnterLesson, type EnterLessonDeps, type EnterSnapshot, type EnterableLesson } from './enterLesson';
export {
  useEnterLesson,
  useMinuteNow,
  useMyDayQuery,
  useQuizAccess,
  useRecordWatch,
  useUpcomingDays,
  type MyDayQuery,
  type UpcomingDaysQuery,
} from './hooks';
export {
  COUNTDOWN_MAX_MIN,
  LIVE_ENTRY_STATES,
  OPEN_BEFORE_MS,
  enterKey,
  entryButton,
  isStaffRole,
  lessonLive,
  lessonName,
  notHeld,
  orderLessons,
  stateLabelKey,
  vietnameseOrder,
  type EntryButton,
  type ShownState,
} from './lessonRules';
export { MINUTE_MS, createMinuteClock, type MinuteClock } from './minuteClock';
export {
  MyDayDepsProvider,
  pageCardSessionStore,
  pageMyDayDeps,
  pick,
  useCardSession,
  useEntryVars,
  useMyDayDeps,
  type MyDayDeps,
} from './myDayDeps';
export {
  MY_DAY_LIVE_POLL_MS,
  MY_DAY_POLL_MS,
  myDayPollMs,
  pageVisibility,
  startPoller,
  type PageVisibility,
  type Poller,
  type PollerOptions,
} from './polling';
export { canPrepare, hasPrepFooter, nextPreparable, prepLine, prepOwnerTime, type PrepLine, type PrepLineFacts } from './prep';
export { quizAccessOf, type DaysRead, type QuizAccess } from './quizAccess';
export {
  BUILDING_POLL_MS,
  isFinalRecord,
  studentStars,
  summaryFetchPolicy,
  summaryLine,
  watchRecord,
  type RecordWatch,
  type RecordWatchSnapshot,
  type SummaryLine,
  type SummaryRead,
} from './summary';
export { todayLine } from './todayLine';
export { UPCOMING_OPEN_KEY, createUpcomingOpenStore, type UpcomingOpenStore } from './upcomingOpen';
