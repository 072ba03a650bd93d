export { chatLinkOpener, setChatLinkOpener, type ChatLinkOpener } from './chat/linkOpener';

export { cryptoRandomUnit, type RandomUnit } from './logic/random';
export { realTimers, type Timers } from './logic/timers';
export * from './net';
export { createStore, type Store, type StoreCell } from './logic/store';
export {
  RT_SPREAD_MS,
  pacedRefetch,
  type PacedRefetch,
  type PacedRefetchOptions,
} from './logic/pacedRefetch';
export {
  RECONNECT_RETRY_MS,
  RECONNECT_WINDOW_MS,
  REJOIN_ASK_TIMEOUT_MS,
  afterLeave,
  rejoinDelay,
  rejoinRetryMs,
  settleWithin,
  type AfterLeave,
} from './logic/reconnect';
export { failureKeyOf, failureKindOf, loadFailKeyOf, type FailureKind } from './logic/failure';
export { JOIN_ENDINGS, joinSignedOutOf, type JoinEnding } from './join/joinEnding';
export {
  KIT_LANGUAGES,
  KIT_TABLES,
  RECORDS_NS,
  REVIEW_NS,
  ROOM_NS,
  RoomLanguageProvider,
  RoomLanguageScope,
  TEXT_OPTIONS,
  addReviewStrings,
  addRoomStrings,
  kitT,
  lngOf,
  useReviewT,
  useRoomLanguage,
  useRoomT,
  type KitLng,
  type KitNamespace,
  type KitT,
  type KitTable,
  type ReviewNamespace,
  type RoomLanguage,
  type TextVars,
} from './i18n';
export * from './board/model';
export * from './board/sync';
export * from './board/queue';
export * from './livekit/mediaRoom';
export { browserDevices, liveKitRoom } from './livekit/liveKitRoom';
export * from './room/media';
export * from './room/notices';
export * from './room/controls';
export * from './board/stage';
