import { encodeOp, type Op } from '../wire';
import { byClientSeq, type QueueStore } from './types';

interface Held {
  readonly op: Op;
  readonly size: number;
  readonly at: number;
}

/** A queue that lives as long as the page: for viewers and where no durable store exists. */
export class MemoryQueue implements QueueStore {
  private readonly held = new Map<string, Held>();

  constructor(private readonly now: () => number = Date.now) {}

  load(): Promise<Op[]> {
    return Promise.resolve([...this.held.values()].map((h) => h.op).sort(byClientSeq));
  }

  put(op: Op): Promise<void> {
    const encoded = encodeOp(op);
    const size = encoded.ok ? encoded.bytes.length : 0;
    const at = this.held.get(op.opId)?.at ?? this.now();
    this.held.set(op.opId, { op, size, at });
    return Promise.resolve();
  }

  remove(opId: string): Promise<void> {
    this.held.delete(opId);
    return Promise.resolve();
  }

  clear(): Promise<void> {
    this.held.clear();
    return Promise.resolve();
  }

  bytes(): Promise<number> {
    let total = 0;
    for (const h of this.held.values()) total += h.size;
    return Promise.resolve(total);
  }

  since(): Promise<number | null> {
    let oldest: number | null = null;
    for (const h of this.held.values()) if (oldest === null || h.at < oldest) oldest = h.at;
    return Promise.resolve(oldest);
  }
}
