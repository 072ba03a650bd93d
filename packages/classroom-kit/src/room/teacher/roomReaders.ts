/**
 * The room's re-reads: one paced reader per list, so a burst of messages costs one read in
 * flight plus one more per list, and a resync reads each list once at once.
 */
import { pacedRefetch, type PacedRefetch, type PacedRefetchOptions } from '../../logic/pacedRefetch';
import type { ReadOrder, RoomRead } from './roomRules';

export type RoomReadRuns = Partial<Record<RoomRead, () => unknown>>;

export interface RoomReaders {
  /** Schedules what a message asks for. */
  apply(orders: readonly ReadOrder[]): void;
  /** Reads these lists now (a scheduled read of them is served by it). */
  readNow(reads: readonly RoomRead[]): void;
  /** Drops every schedule. */
  stop(): void;
}

/** `runs` is read at call time: a list without a reader (its feature is off) reads nothing. */
export function createRoomReaders(runs: () => RoomReadRuns, opts: PacedRefetchOptions = {}): RoomReaders {
  const readers = new Map<RoomRead, PacedRefetch>();
  const readerOf = (read: RoomRead): PacedRefetch => {
    let reader = readers.get(read);
    if (!reader) {
      reader = pacedRefetch(() => runs()[read]?.(), opts);
      readers.set(read, reader);
    }
    return reader;
  };
  return {
    apply(orders) {
      for (const order of orders) {
        if (order.now) readerOf(order.read)();
        else readerOf(order.read).soon();
      }
    },
    readNow(reads) {
      for (const read of reads) readerOf(read)();
    },
    stop() {
      for (const reader of readers.values()) reader.cancel();
      readers.clear();
    },
  };
}
