/**
 * Outside the live room there is no realtime channel: My Day keeps itself current by reading the
 * schedule again, faster while a session is open somewhere on the list, and only while the page
 * is visible.
 */
import type { Timers } from '@norvanta/classroom-kit';
import type { MyDay } from '../../api';
import { LIVE_ENTRY_STATES } from './lessonRules';

export const MY_DAY_LIVE_POLL_MS = 10_000;
export const MY_DAY_POLL_MS = 60_000;

/** 10 s while any lesson of the day, or the next one, is open (or locked, or left); else 60 s. */
export function myDayPollMs(day: Pick<MyDay, 'lessons' | 'next'> | null | undefined): number {
  if (!day) return MY_DAY_POLL_MS;
  const lessons = day.next ? [...day.lessons, day.next] : day.lessons;
  return lessons.some((lesson) => LIVE_ENTRY_STATES.has(lesson.entry.state))
    ? MY_DAY_LIVE_POLL_MS
    : MY_DAY_POLL_MS;
}

/** Whether the page is shown, and when that changes. */
export interface PageVisibility {
  visible(): boolean;
  subscribe(listener: () => void): () => void;
}

export const pageVisibility: PageVisibility = {
  visible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
  subscribe(listener) {
    if (typeof document === 'undefined') return () => undefined;
    document.addEventListener('visibilitychange', listener);
    return () => document.removeEventListener('visibilitychange', listener);
  },
};

export interface Poller {
  /** Changes the interval; a changed interval counts from now. */
  setInterval(ms: number): void;
  /** Releases the timer and the visibility listener. */
  stop(): void;
}

export interface PollerOptions {
  /** One read; the poller does not wait for it. */
  readonly read: () => void;
  readonly intervalMs: number;
  readonly timers: Timers;
  readonly visibility: PageVisibility;
}

/**
 * Reads every `intervalMs` while the page is visible. Hidden, it does nothing; shown again
 * after being hidden, it reads at once and counts the interval from there.
 */
export function startPoller(options: PollerOptions): Poller {
  const { read, timers, visibility } = options;
  let interval = options.intervalMs;
  let timer: unknown = null;
  let wasHidden = !visibility.visible();
  let stopped = false;

  const unschedule = (): void => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  const schedule = (): void => {
    unschedule();
    if (stopped || !visibility.visible()) return;
    timer = timers.setTimeout(() => {
      timer = null;
      read();
      schedule();
    }, interval);
  };

  const unsubscribe = visibility.subscribe(() => {
    if (stopped) return;
    if (!visibility.visible()) {
      wasHidden = true;
      unschedule();
    } else if (wasHidden) {
      wasHidden = false;
      read();
      schedule();
    }
  });

  schedule();

  return {
    setInterval(ms) {
      if (ms === interval) return;
      interval = ms;
      if (timer !== null) schedule();
    },
    stop() {
      stopped = true;
      unschedule();
      unsubscribe();
    },
  };
}
