export { byClientSeq, type QueueStore } from './types';
export { MemoryQueue } from './memoryQueue';
export {
  BYTES_RESCAN,
  IndexedDBQueue,
  LEASE_BEAT_MS,
  LEASE_DEAD_MS,
  LEGACY_TAB,
  QUEUE_DB_NAME,
  QUEUE_DB_VERSION,
  type IndexedDBQueueOptions,
} from './indexedDbQueue';
export { PROCESS_ID, newSessionId } from './sessionId';
export { defaultQueue } from './defaultQueue';
