import { IndexedDBQueue } from './indexedDbQueue';
import { MemoryQueue } from './memoryQueue';
import type { QueueStore } from './types';

/** The durable queue where the web view has IndexedDB, else one in memory. */
export function defaultQueue(boardId: string, options: { readonly sole?: boolean } = {}): QueueStore {
  const hasIndexedDb = typeof (globalThis as { indexedDB?: unknown }).indexedDB !== 'undefined';
  return hasIndexedDb ? new IndexedDBQueue(boardId, { sole: options.sole ?? false }) : new MemoryQueue();
}
