export {
  APP_WAIT_MS,
  ENTERED_HOLD_MS,
  PREP_NOTE_MS,
  REPLACED_NOTE_MS,
  createJoinFlow,
  destinationOf,
  enteringHoldOf,
  type JoinFlow,
  type JoinFlowDeps,
  type JoinFlowSnapshot,
  type JoinPage,
  type JoinView,
} from './joinFlow';
export {
  JOIN_REFUSALS,
  canRetryJoin,
  joinFailureOf,
  joinTargetOf,
  type JoinFailure,
  type JoinFailureKind,
  type JoinRefusal,
} from './joinFailure';
export {
  JOIN_LINK_KEY,
  NO_JOIN_LINK,
  createJoinLinkStore,
  joinLinkSessionStateOf,
  parseJoinLinkState,
  type JoinEnded,
  type JoinEntered,
  type JoinLinkState,
  type JoinLinkStore,
} from './joinLinkStore';
export {
  isJoinToken,
  joinAppLink,
  joinRoleOf,
  parseJoinLink,
  studentWebLink,
  studentWebUrlOf,
  type JoinRole,
} from './joinToken';
export {
  EARLY_COUNTDOWN_MAX_MIN,
  JOIN_CLOCK_TICK_MS,
  earlyWordsOf,
  endedWordsOf,
  failureWordsOf,
  roleWordOf,
  schoolDayOf,
  sessionBlockOf,
  type FailureWords,
  type JoinKey,
  type JoinText,
  type SessionBlock,
} from './joinWording';
export { DEEP_LINK_CURRENT_KEY, joinTokenOfLinks, listenJoinLinks, type JoinLinkListenerDeps } from './listenJoinLinks';
export {
  JoinLinkStoreProvider,
  JoinServicesContext,
  pageJoinLinkStore,
  pageJoinPage,
  pageJoinServices,
  useJoinLink,
  useJoinLinkStore,
  useJoinServices,
  type JoinServices,
} from './useJoinLink';
