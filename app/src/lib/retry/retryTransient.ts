/**
 * Retries of idempotent commands. Only failures that may pass on their own are retried: the
 * server unreachable, a 5xx answer, `UNAVAILABLE`. Refusals and business errors never are.
 */
import { cryptoRandomUnit, spreadMs, type RandomUnit } from '@norvanta/classroom-kit';
import { classifyError, SERVER_CODES } from '../errors';

/** Waits before the second and the third attempt (each spread to 50–150 %). */
export const RETRY_DELAYS_MS: readonly number[] = [400, 1200];

export type Wait = (ms: number) => Promise<void>;

export const realWait: Wait = (ms) =>
  new Promise((resolve) => {
    globalThis.setTimeout(resolve, ms);
  });

export function isTransient(error: unknown): boolean {
  const appError = classifyError(error);
  if (appError.kind === 'network') return true;
  if (appError.status !== null && appError.status >= 500) return true;
  return appError.code === SERVER_CODES.UNAVAILABLE;
}

/**
 * For commands that re-send the same idempotency key: also `INTERNAL`, which the back end
 * answers when a service timed out after the command may have committed; the same key then
 * returns the recorded result.
 */
export function isRetryableKeyed(error: unknown): boolean {
  return isTransient(error) || classifyError(error).code === SERVER_CODES.INTERNAL;
}

/** How long to wait before the next attempt: `delay` × (0.5 + u), u uniform in [0, 1). */
export function jittered(delayMs: number, random: RandomUnit = cryptoRandomUnit): number {
  return spreadMs(delayMs, [0.5, 1.5], random());
}

export async function retryTransient<T>(
  run: (attempt: number) => Promise<T>,
  delays: readonly number[] = RETRY_DELAYS_MS,
  wait: Wait = realWait,
  retryable: (error: unknown) => boolean = isTransient,
  random: RandomUnit = cryptoRandomUnit,
): Promise<T> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await run(attempt);
    } catch (error) {
      const delay = delays[attempt];
      if (delay === undefined || !retryable(error)) throw error;
      await wait(jittered(delay, random));
    }
  }
}
