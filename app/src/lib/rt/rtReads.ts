/** Which reads a change message asks for, from its `parts`. */

export interface RtReads {
  /** Read the session's own fields again. */
  readonly session: boolean;
  /** Read the board again. */
  readonly board: boolean;
}

const BOTH: RtReads = { session: true, board: true };

/** Missing, empty or only unknown parts → both reads. */
export function rtReadsOf(parts: unknown): RtReads {
  if (!Array.isArray(parts)) return BOTH;
  const session = parts.includes('session');
  const board = parts.includes('board');
  return session || board ? { session, board } : BOTH;
}

/** The paced readers of a screen that shows a session and its board. */
export interface SessionReaders {
  readonly session: { soon(): void };
  readonly board: { soon(): void };
}

/** Schedules the reads a change message with these `parts` asks for, each spread and merged. */
export function readAfterChange(readers: SessionReaders, parts: unknown): void {
  const reads = rtReadsOf(parts);
  if (reads.session) readers.session.soon();
  if (reads.board) readers.board.soon();
}
