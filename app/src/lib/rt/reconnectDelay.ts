/** Waits between attempts to reach the realtime channel again after a loss. */
import { backOffMs, type BackOff } from '@norvanta/classroom-kit';

/**
 * Longest wait between two attempts. With a resync spread of 2 s on top, a screen is back in
 * step within 10 s of the server being reachable again.
 */
export const RECONNECT_CAP_MS = 8000;

/**
 * The first wait anywhere in [0, 1 s), then half the step plus a random half of it, the step
 * doubling from 2 s up to the cap (1–2 s, 2–4 s, 4–8 s, then 4–8 s for ever).
 */
export const RT_BACK_OFF: BackOff = {
  firstMs: 1000,
  capMs: RECONNECT_CAP_MS,
  spread: [0.5, 1],
  firstSpread: [0, 1],
};

/** The wait before attempt `attempt` (counted from 1 after each loss). */
export function reconnectDelayMs(attempt: number, random: number): number {
  return backOffMs(RT_BACK_OFF, attempt - 1, random);
}
