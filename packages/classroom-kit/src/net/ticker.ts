/** Repeating ticks, as the persistent socket's keep-alive pings use them. */
import { realTimers, type Timers } from '../logic/timers';

/** Calls `tick` every `everyMs` until the returned function is called. */
export type Ticker = (everyMs: number, tick: () => void) => () => void;

/** Ticks from ordinary timers. */
export function timerTicker(timers: Timers = realTimers): Ticker {
  return (everyMs, tick) => {
    let handle: unknown = null;
    let running = true;
    const arm = (): void => {
      handle = timers.setTimeout(() => {
        if (!running) return;
        arm();
        tick();
      }, everyMs);
    };
    arm();
    return () => {
      running = false;
      timers.clearTimeout(handle);
    };
  };
}
