/**
 * Rejoining the media room after a drop. For a while after losing the media connection the
 * client may ask to join again without passing through the waiting room; the server's clock
 * decides whether the window is still open, so these rules only pace the asking.
 */
import { spreadMs } from '../net/backOff';
import type { LeaveReason } from '../room/media/types';
import { cryptoRandomUnit, type RandomUnit } from './random';
import { realTimers, type Timers } from './timers';

/** How long after a media drop a join request may skip the waiting room. */
export const RECONNECT_WINDOW_MS = 60_000;

/** Base wait between two join requests; each wait is jittered by × [0.5, 1.5). */
export const RECONNECT_RETRY_MS = 3000;

/** A join request after the window that gets no answer within this counts as still offline. */
export const REJOIN_ASK_TIMEOUT_MS = 4000;

/** One jittered step between join requests: [1500, 4500) ms. */
export function rejoinRetryMs(random: RandomUnit = cryptoRandomUnit): number {
  return Math.floor(spreadMs(RECONNECT_RETRY_MS, [0.5, 1.5], random()));
}

/**
 * `p`'s result, or `fallback` once `ms` pass first; `p` keeps running (a late answer can still be
 * taken by whoever holds `p`).
 */
export function settleWithin<T, F>(p: Promise<T>, ms: number, fallback: F, timers: Timers = realTimers): Promise<T | F> {
  return new Promise<T | F>((resolve, reject) => {
    const handle = timers.setTimeout(() => resolve(fallback), ms);
    p.then(
      (value) => {
        timers.clearTimeout(handle);
        resolve(value);
      },
      (error: unknown) => {
        timers.clearTimeout(handle);
        reject(error);
      },
    );
  });
}

/**
 * How long to wait before the next join request after a drop at `lostAt`. Inside the window
 * the jittered step is cut short so that one request goes out right as the window ends; a
 * first request that is already past the window goes out at once.
 */
export function rejoinDelay(
  lostAt: number,
  now: number,
  first: boolean,
  random: RandomUnit = cryptoRandomUnit,
): number {
  const step = rejoinRetryMs(random);
  const left = lostAt + RECONNECT_WINDOW_MS - now;
  if (left <= 0) return first ? 0 : step;
  return Math.min(step, left);
}

/** What a leave from the media room means for the room. */
export type AfterLeave = 'ignore' | 'ended' | 'switched' | 'rejoin';

/**
 * A leave this client asked for (or one during the user's own temporary leave of the class) needs
 * nothing; a deleted room has ended; the same identity joining elsewhere means the class moved to
 * another device; any other loss asks the server again, which decides.
 */
export function afterLeave(reason: LeaveReason, leavingByMe: boolean): AfterLeave {
  if (leavingByMe || reason === 'client') return 'ignore';
  if (reason === 'roomDeleted') return 'ended';
  if (reason === 'duplicate') return 'switched';
  return 'rejoin';
}
