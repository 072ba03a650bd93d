/**
 * Leaving a room makes the LiveKit engine complain that its data channel closed; that line is
 * noise for a short while after this client chose to leave, and a real error any other time.
 */
import { realTimers, type Timers } from '../../logic/timers';

/** How long after a leave the engine's closing complaints are expected. */
export const LEAVE_GRACE_MS = 10_000;

const CLOSED_CHANNEL = /^publisher data channel '\w+' closed unexpectedly$/;

let leavingAt: number | null = null;
let clock: Timers = realTimers;

/** Marks that this client is leaving (Leave button, room change, give-up, page leave). */
export function markLeaving(timers: Timers = clock): void {
  clock = timers;
  leavingAt = timers.now();
}

/** Within the grace after the last `markLeaving`. */
export function isLeaving(): boolean {
  return leavingAt !== null && clock.now() - leavingAt < LEAVE_GRACE_MS;
}

export interface LeveledLogger {
  error(...args: unknown[]): void;
  debug(...args: unknown[]): void;
}

/** The error method of `logger`, downgrading the closing complaint while leaving; returns an undo. */
export function quietLeaveErrors(logger: LeveledLogger): () => void {
  const error = logger.error;
  logger.error = (...args: unknown[]) => {
    if (isLeaving() && typeof args[0] === 'string' && CLOSED_CHANNEL.test(args[0])) logger.debug(...args);
    else error.apply(logger, args);
  };
  return () => {
    logger.error = error;
  };
}
