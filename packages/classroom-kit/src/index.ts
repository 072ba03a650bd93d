export { chatLinkOpener, setChatLinkOpener, type ChatLinkOpener } from './chat/linkOpener';

export { cryptoRandomUnit, type RandomUnit } from './logic/random';
export { realTimers, type Timers } from './logic/timers';
export {
  RT_SPREAD_MS,
  pacedRefetch,
  type PacedRefetch,
  type PacedRefetchOptions,
} from './logic/pacedRefetch';
export { failureKeyOf, failureKindOf, loadFailKeyOf, type FailureKind } from './logic/failure';
export { JOIN_ENDINGS, joinSignedOutOf, type JoinEnding } from './join/joinEnding';
