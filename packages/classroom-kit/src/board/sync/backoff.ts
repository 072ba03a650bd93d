import { backOffMs, type BackOff } from '../../net/backOff';
import { BACKOFF_BASE_MS, BACKOFF_MAX_MS } from './constants';

/** Reconnect back-off: about 1, 2, 4, 5, 5, … seconds, each × [0.7, 1.3), whole milliseconds. */
export const BOARD_BACK_OFF: BackOff = {
  firstMs: BACKOFF_BASE_MS,
  capMs: BACKOFF_MAX_MS,
  spread: [0.7, 1.3],
  round: true,
};

/** Delay before reconnect attempt `attempt` (from 0). */
export function reconnectDelay(attempt: number, random: () => number): number {
  return backOffMs(BOARD_BACK_OFF, attempt, random());
}
