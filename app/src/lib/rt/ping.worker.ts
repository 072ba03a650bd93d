/**
 * Ticks for the lead teacher's pings. Runs in its own worker because a hidden tab's timers are
 * throttled; it only counts time and posts a tick, the page sends the ping.
 */
import type { TickRequest } from './ticker';

interface WorkerScope {
  onmessage: ((event: MessageEvent<Partial<TickRequest> | null>) => void) | null;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;
let interval: ReturnType<typeof setInterval> | null = null;

scope.onmessage = (event) => {
  if (interval !== null) clearInterval(interval);
  interval = null;
  const everyMs = event.data?.everyMs;
  if (typeof everyMs === 'number' && Number.isFinite(everyMs) && everyMs > 0) {
    interval = setInterval(() => scope.postMessage('tick'), everyMs);
  }
};
