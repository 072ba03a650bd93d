/**
 * Rejoining the media room after a drop. For a while after losing the media connection the
 * client may ask to join again without passing through the waiting room; the server's clock
 * decides whether the window is still open, so these rules only pace the asking.
 */
import { spreadMs } from '../net/backOff';
import { cryptoRandomUnit, type RandomUnit } from './random';

/** How long after a media drop a join request may skip the waiting room. */
export const RECONNECT_WINDOW_MS = 60_000;

/** Base wait between two join requests; each wait is jittered by × [0.5, 1.5). */
export const RECONNECT_RETRY_MS = 3000;

/** A join request after the window that gets no answer within this counts as still offline. */
export const REJOIN_ASK_TIMEOUT_MS = 4000;

/** One jittered step between join requests: [1500, 4500) ms. */
export function rejoinRetryMs(random: RandomUnit = cryptoRandomUnit): number {
  return spreadMs(RECONNECT_RETRY_MS, [0.5, 1.5], random());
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

/** What a media disconnect means for the room. */
export type LeaveOutcome = 'ignore' | 'ended' | 'switchedDevice' | 'rejoin';

/** Disconnect reasons the room tells apart, as the media client names them. */
export type DisconnectReasonName =
  | 'CLIENT_INITIATED'
  | 'ROOM_DELETED'
  | 'DUPLICATE_IDENTITY'
  | (string & {});

/**
 * A leave this client asked for (or the user's own temporary leave) needs nothing; a deleted
 * room has ended; the same identity joining elsewhere means this device was replaced; any other
 * loss is worth rejoining.
 */
export function afterLeave(
  reason: DisconnectReasonName | null | undefined,
  leavingByMe: boolean,
): LeaveOutcome {
  if (leavingByMe || reason === 'CLIENT_INITIATED') return 'ignore';
  if (reason === 'ROOM_DELETED') return 'ended';
  if (reason === 'DUPLICATE_IDENTITY') return 'switchedDevice';
  return 'rejoin';
}
