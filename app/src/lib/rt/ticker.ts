/**
 * The clock of the lead teacher's fast pings. A hidden tab's timers may be throttled to once a
 * minute, so the ticks come from a dedicated worker whose timers are not; where no worker can
 * be made (or it fails to load) an ordinary timer stands in.
 */
import { timerTicker, type Ticker } from '@norvanta/classroom-kit';

export { timerTicker, type Ticker };

/** What the ticker needs of a worker. */
export interface TickWorker {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => unknown) | null;
  onerror: ((event: Event) => unknown) | null;
}

/** Start message understood by the ping worker. */
export interface TickRequest {
  readonly everyMs: number;
}

/** The page's ping worker (same origin: the content policy allows no blob workers). */
export function createPingWorker(): TickWorker {
  return new Worker(new URL('./ping.worker.ts', import.meta.url), {
    type: 'module',
    name: 'rt-ping',
  }) as TickWorker;
}

/**
 * Ticks from a worker made by `createWorker`, one worker per run; falls back to `fallback`
 * when the worker cannot be made or reports an error.
 */
export function workerTicker(
  createWorker: () => TickWorker = createPingWorker,
  fallback: Ticker = timerTicker(),
): Ticker {
  return (everyMs, tick) => {
    let worker: TickWorker;
    try {
      worker = createWorker();
    } catch (error) {
      console.warn('[rt] không tạo được luồng nhịp ping, dùng bộ hẹn giờ thường', error);
      return fallback(everyMs, tick);
    }
    let stopFallback: (() => void) | null = null;
    let running = true;
    worker.onmessage = () => {
      if (running && stopFallback === null) tick();
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (!running || stopFallback !== null) return;
      console.warn('[rt] luồng nhịp ping lỗi, dùng bộ hẹn giờ thường');
      worker.terminate();
      stopFallback = fallback(everyMs, tick);
    };
    const request: TickRequest = { everyMs };
    worker.postMessage(request);
    return () => {
      running = false;
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      stopFallback?.();
    };
  };
}
