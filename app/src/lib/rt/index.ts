export {
  RT_FIELD_KINDS,
  RT_MESSAGES,
  RT_MESSAGE_TYPES,
  isRtMessageType,
  rtMessageOf,
  type RtFieldName,
  type RtFrame,
  type RtMessage,
  type RtMessageOf,
  type RtMessageType,
} from './messages';
export {
  BYE_CLOSE_CODE,
  BYE_CLOSE_REASON,
  HOST_PING_MS,
  PING_MS,
  REVOKED_CLOSE_CODE,
  RT_CAPS,
  parseMessage,
  revokedReasonOf,
  watchFrame,
} from './protocol';
export { RECONNECT_CAP_MS, reconnectDelayMs } from './reconnectDelay';
export {
  CONNECT_GRACE_MS,
  FAST_POLL_MS,
  POLL_MS,
  RESYNC_SPREAD_MS,
  SAFE_POLL_JITTER_MS,
  SAFE_POLL_MS,
  offlinePollFirstMs,
  resyncDelayMs,
  safetyPollMs,
} from './polling';
export { readAfterChange, rtReadsOf, type RtReads, type SessionReaders } from './rtReads';
export {
  RtClient,
  type PageEvents,
  type RtClientOptions,
  type RtSocket,
  type RtSocketFactory,
} from './rtClient';
export { timerTicker, workerTicker, type Ticker, type TickWorker } from './ticker';
export { VersionFilter } from './versionFilter';
