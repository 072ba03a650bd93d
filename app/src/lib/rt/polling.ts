/**
 * How screens read their session when the realtime channel cannot be fully trusted: polls while
 * the socket is down, a safety poll while it is up, and the one read after it comes back.
 */
import { clampUnit, cryptoRandomUnit, type RandomUnit } from '@norvanta/classroom-kit';

/** No offline indicator during the first seconds after a screen mounts: the socket is dialing. */
export const CONNECT_GRACE_MS = 5000;

/** Interval of the offline polls while the socket is down. */
export const POLL_MS = 10_000;

/** The first offline poll comes after this plus a random spread of up to the same again. */
export const OFFLINE_POLL_FIRST_MS = 5000;

/** The read after the socket comes back is spread over [0, this). */
export const RESYNC_SPREAD_MS = 2000;

/** Safety poll when the server's message bus is not known to be healthy. */
export const FAST_POLL_MS = 10_000;

/** Safety poll with a healthy bus, plus a per-screen spread in [0, SAFE_POLL_JITTER_MS). */
export const SAFE_POLL_MS = 60_000;
export const SAFE_POLL_JITTER_MS = 15_000;

/** Wait before the first offline poll: [5 s, 10 s). */
export function offlinePollFirstMs(random: RandomUnit = cryptoRandomUnit): number {
  return OFFLINE_POLL_FIRST_MS + clampUnit(random()) * OFFLINE_POLL_FIRST_MS;
}

/** Wait before the read after the socket comes back: [0, 2 s). */
export function resyncDelayMs(random: RandomUnit = cryptoRandomUnit): number {
  return clampUnit(random()) * RESYNC_SPREAD_MS;
}

/**
 * Poll interval of a screen's session query (0 = no poll): the socket down → 0, the channel's
 * own offline poll reads instead; the bus not known healthy → 10 s; healthy → 60 s plus the
 * screen's spread (`spread` is a unit value chosen once per screen).
 */
export function safetyPollMs(wsOnline: boolean, busOk: boolean | null, spread: number): number {
  if (!wsOnline) return 0;
  if (busOk !== true) return FAST_POLL_MS;
  return SAFE_POLL_MS + Math.floor(clampUnit(spread) * SAFE_POLL_JITTER_MS);
}
