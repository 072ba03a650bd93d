import { CombinedGraphQLErrors, ServerError } from '@apollo/client/errors';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  RETRY_DELAYS_MS,
  isRetryableKeyed,
  isTransient,
  retryTransient,
} from '.';

const http = (status: number) =>
  new ServerError(`HTTP ${status}`, { response: new Response('', { status }), bodyText: '' });
const coded = (code: string) =>
  new CombinedGraphQLErrors({ errors: [{ message: code, extensions: { code } }] });

/** A command that fails with `errors` in turn, then succeeds. */
function command(...errors: unknown[]) {
  const run = vi.fn(async (attempt: number) => {
    const error = errors[attempt];
    if (error !== undefined) throw error;
    return `ok after ${attempt}`;
  });
  return run;
}

function recordingWait() {
  const waits: number[] = [];
  return { waits, wait: async (ms: number) => void waits.push(ms) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('which failures are retried', () => {
  it.each<[string, unknown, boolean, boolean]>([
    ['HTTP 503', http(503), true, true],
    ['HTTP 500', http(500), true, true],
    ['HTTP 400', http(400), false, false],
    ['network failure', new TypeError('Failed to fetch'), true, true],
    ['UNAVAILABLE', coded('UNAVAILABLE'), true, true],
    ['INTERNAL', coded('INTERNAL'), false, true],
    ['FORBIDDEN', coded('FORBIDDEN'), false, false],
    ['RATE_LIMITED', coded('RATE_LIMITED'), false, false],
    ['NOT_FOUND', coded('NOT_FOUND'), false, false],
    ['a business error code', coded('QUIZ_CLOSED'), false, false],
  ])('%s: transient %s, keyed %s', (_, error, transient, keyed) => {
    expect(isTransient(error)).toBe(transient);
    expect(isRetryableKeyed(error)).toBe(keyed);
  });
});

describe('retryTransient', () => {
  it('retries an HTTP 503 twice, waiting 200–600 ms then 600–1800 ms, then throws the last error', async () => {
    const last = http(503);
    const run = command(http(503), http(503), last);
    const { waits, wait } = recordingWait();
    await expect(retryTransient(run, undefined, wait)).rejects.toBe(last);
    expect(run).toHaveBeenCalledTimes(3);
    expect(waits).toHaveLength(2);
    expect(waits[0]).toBeGreaterThanOrEqual(200);
    expect(waits[0]).toBeLessThan(600);
    expect(waits[1]).toBeGreaterThanOrEqual(600);
    expect(waits[1]).toBeLessThan(1800);
    expect(RETRY_DELAYS_MS).toEqual([400, 1200]);
  });

  it.each([
    [0, [200, 600]],
    [0.5, [400, 1200]],
    [0.99, [596, 1788]],
  ])('spreads each wait by delay × (0.5 + u): u = %s', async (u, expected) => {
    const { waits, wait } = recordingWait();
    const run = command(http(502), new TypeError('offline'));
    await expect(retryTransient(run, undefined, wait, undefined, () => u)).resolves.toBe('ok after 2');
    expect(waits.map(Math.round)).toEqual(expected);
  });

  it('throws a refusal at once', async () => {
    const forbidden = coded('FORBIDDEN');
    const run = command(forbidden);
    const { waits, wait } = recordingWait();
    await expect(retryTransient(run, undefined, wait)).rejects.toBe(forbidden);
    expect(run).toHaveBeenCalledTimes(1);
    expect(waits).toEqual([]);
  });

  it('retries INTERNAL only for commands that re-send their idempotency key', async () => {
    const { wait } = recordingWait();
    const internal = coded('INTERNAL');
    await expect(retryTransient(command(internal), undefined, wait)).rejects.toBe(internal);
    await expect(
      retryTransient(command(internal), undefined, wait, isRetryableKeyed),
    ).resolves.toBe('ok after 1');
  });

  it('waits on the page timers by default', async () => {
    vi.useFakeTimers();
    const run = command(http(503), http(503));
    let done = false;
    void retryTransient(run, undefined, undefined, undefined, () => 0.5).then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(399);
    expect(run).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(run).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1200);
    expect(run).toHaveBeenCalledTimes(3);
    expect(done).toBe(true);
  });
});
