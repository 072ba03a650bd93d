/** Waits between attempts to reach the realtime channel again after a loss. */

/**
 * Longest wait between two attempts. With a resync spread of 2 s on top, a screen is back in
 * step within 10 s of the server being reachable again.
 */
export const RECONNECT_CAP_MS = 8000;

const FIRST_SPREAD_MS = 1000;

/** A random unit value made safe: not finite or ≤ 0 → 0, above 1 → 1. */
export function clampUnit(value: number): number {
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(1, value);
}

/**
 * The wait before attempt `attempt` (counted from 1 after each loss): the first in [0, 1 s),
 * then half the step plus a random half of it, the step doubling from 2 s up to the cap
 * (1–2 s, 2–4 s, 4–8 s, then 4–8 s for ever).
 */
export function reconnectDelayMs(attempt: number, random: number): number {
  const r = clampUnit(random);
  if (!(attempt >= 2)) return r * FIRST_SPREAD_MS;
  const step = Math.min(RECONNECT_CAP_MS, FIRST_SPREAD_MS * 2 ** Math.min(attempt - 1, 30));
  return step / 2 + (r * step) / 2;
}
