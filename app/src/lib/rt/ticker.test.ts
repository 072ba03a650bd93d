import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { timerTicker, workerTicker, type TickWorker } from './ticker';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

class FakeWorker implements TickWorker {
  readonly posted: unknown[] = [];
  terminated = false;
  onmessage: TickWorker['onmessage'] = null;
  onerror: TickWorker['onerror'] = null;
  postMessage(message: unknown): void {
    this.posted.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  tick(): void {
    this.onmessage?.(new MessageEvent('message', { data: 'tick' }));
  }
  fail(): void {
    this.onerror?.(new Event('error'));
  }
}

describe('workerTicker', () => {
  it('asks the worker for the interval, passes its ticks on and ends it when stopped', () => {
    const worker = new FakeWorker();
    const tick = vi.fn();
    const stop = workerTicker(() => worker, timerTicker())(2000, tick);
    expect(worker.posted).toEqual([{ everyMs: 2000 }]);
    worker.tick();
    worker.tick();
    expect(tick).toHaveBeenCalledTimes(2);
    stop();
    worker.tick();
    expect(tick).toHaveBeenCalledTimes(2);
    expect(worker.terminated).toBe(true);
  });

  it.each([
    {
      name: 'cannot be made',
      make: (): TickWorker => {
        throw new DOMException('blocked', 'SecurityError');
      },
    },
    {
      name: 'fails to load',
      make: (): TickWorker => {
        const worker = new FakeWorker();
        queueMicrotask(() => worker.fail());
        return worker;
      },
    },
  ])('falls back to a normal timer when the worker $name', async ({ make }) => {
    const tick = vi.fn();
    const stop = workerTicker(make, timerTicker())(2000, tick);
    await vi.advanceTimersByTimeAsync(6000);
    expect(tick).toHaveBeenCalledTimes(3);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
