export { BoardSync } from './boardSync';
export * from './constants';
export { reconnectDelay } from './backoff';
export { boardFieldsAfter, type BoardFieldChange } from './boardFields';
export { seenPageAfter, seenPageIdOf } from './seenPages';
export { TokenBucket } from './tokenBucket';
export { frameOf, permOf, showcaseOf, stageOf } from './wireState';
export {
  NOTICE_TICK_MS,
  OFFLINE_NOTICE_MS,
  PENDING_NOTICE_MS,
  SENDING_OUTAGE_MS,
  SENDING_SLOW_MS,
  connectionNotice,
  flushSentNotice,
  noticeTicks,
  type ConnectionNotice,
  type ConnectionNoticeKind,
} from './notices';
export type {
  OpDelivery,
  OpOutcome,
  PlaybackHealthInfo,
  PlaybackInfo,
  PlaybackStateName,
  SeenPage,
  StageFrameInfo,
  StageInfo,
  SyncHandlers,
  SyncInitial,
  SyncOptions,
  SyncSocket,
  SyncSocketFactory,
  SyncState,
  SyncStatus,
} from './types';
