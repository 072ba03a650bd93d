import type { Timers } from '@norvanta/classroom-kit';

/** Timers that only move when a test says so. */
export interface ManualTimers extends Timers {
  /** Moves time on, running every timer that falls due, in order. */
  advance(ms: number): void;
  /** Timers not yet run nor cleared. */
  pending(): number;
}

export function manualTimers(start = 0): ManualTimers {
  let now = start;
  let nextId = 1;
  const due = new Map<number, { at: number; run: () => void }>();
  return {
    now: () => now,
    setTimeout(run, ms) {
      const id = nextId++;
      due.set(id, { at: now + Math.max(0, ms), run });
      return id;
    },
    clearTimeout(handle) {
      due.delete(handle as number);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const next = [...due.entries()]
          .filter(([, timer]) => timer.at <= end)
          .sort(([a, x], [b, y]) => x.at - y.at || a - b)[0];
        if (next === undefined) break;
        due.delete(next[0]);
        now = next[1].at;
        next[1].run();
      }
      now = end;
    },
    pending: () => due.size,
  };
}
