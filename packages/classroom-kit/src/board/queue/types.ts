import type { Op } from '../wire';

/**
 * Where a board's own ops wait for their outcome, so that strokes drawn offline survive a
 * restart. One store object is one queue session; several sessions (tabs, or a previous run that
 * died) may hold ops of the same board.
 */
export interface QueueStore {
  /** This session's ops in `client_seq` order, followed by ops adopted from dead sessions. */
  load(): Promise<Op[]>;
  /** Stores the op under its current `client_seq` (one row per op id). */
  put(op: Op): Promise<void>;
  /** Drops the op, whichever session holds it. */
  remove(opId: string): Promise<void>;
  /** Drops this session's ops. */
  clear(): Promise<void>;
  /** Bytes held for the board, all sessions together. */
  bytes(): Promise<number>;
  /** Takes over the ops of dead sessions, renumbered after `after` (and after own numbers). */
  adopt?(after: number): Promise<Op[]>;
  /** Gives up the session now, so that another one may adopt its ops. */
  release?(): void;
  /** Takes the session again after a release. */
  renew?(): void;
  /** When the oldest op held for the board was written, or null. */
  since?(): Promise<number | null>;
}

/** Orders ops by `client_seq`. */
export function byClientSeq(a: Op, b: Op): number {
  return a.clientSeq < b.clientSeq ? -1 : a.clientSeq > b.clientSeq ? 1 : 0;
}
