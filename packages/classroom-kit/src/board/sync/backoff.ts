import { BACKOFF_BASE_MS, BACKOFF_MAX_MS } from './constants';

/** Delay before reconnect attempt `attempt` (from 0): about 1, 2, 4, 5, 5, … seconds, jittered. */
export function reconnectDelay(attempt: number, random: () => number): number {
  const step = Math.min(BACKOFF_MAX_MS, BACKOFF_BASE_MS * 2 ** Math.min(attempt, 16));
  return Math.round(step * (0.7 + 0.6 * random()));
}
