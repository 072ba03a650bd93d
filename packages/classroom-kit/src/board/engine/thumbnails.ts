/**
 * When page thumbnails are drawn: 2 s after a page's last change but never later than 4 s after
 * its first change not yet drawn; at once for a new page or a background change; each drawing
 * waits for the interface to be idle (at most 1 s). Also the priming of PDF-page backgrounds
 * around the open page: up to 4 pages each side, 2 at a time, nearest first. The drawing itself
 * belongs to the renderer, handed in as `draw`.
 */
import type { Timers } from '../../logic/timers';

export const THUMB_DEBOUNCE_MS = 2000;
export const THUMB_MAX_WAIT_MS = 4000;
export const THUMB_IDLE_MAX_MS = 1000;
export const THUMB_PRIME_AROUND = 4;
export const THUMB_PRIME_PARALLEL = 2;

/** Runs work when the interface is idle, at the latest after `maxMs`. */
export type IdleRunner = (run: () => void, maxMs: number) => void;

interface Dirty {
  first: number;
  last: number;
}

export class ThumbSchedule {
  private readonly dirty = new Map<string, Dirty>();
  private timer: unknown = null;
  private timerAt = Infinity;
  private stopped = false;

  constructor(
    private readonly timers: Timers,
    private readonly draw: (pageId: string) => void,
    private readonly idle: IdleRunner,
  ) {}

  /** The page changed: draw it after the quiet time. Cheap: one timer for all pages. */
  touch(pageId: string): void {
    if (this.stopped) return;
    const now = this.timers.now();
    const d = this.dirty.get(pageId);
    if (d) d.last = now;
    else this.dirty.set(pageId, { first: now, last: now });
    // An armed timer that fires too early re-arms itself; only an earlier deadline needs a new one.
    const due = Math.min(now + THUMB_DEBOUNCE_MS, (d?.first ?? now) + THUMB_MAX_WAIT_MS);
    if (this.timer === null || due < this.timerAt) this.arm(due, now);
  }

  /** Draw now (a new page, a background change). */
  now(pageId: string): void {
    if (this.stopped) return;
    this.dirty.delete(pageId);
    this.idle(() => {
      if (!this.stopped) this.draw(pageId);
    }, THUMB_IDLE_MAX_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.dirty.clear();
  }

  private arm(due: number, now: number): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timerAt = due;
    this.timer = this.timers.setTimeout(() => this.fire(), Math.max(0, due - now));
  }

  private fire(): void {
    this.timer = null;
    this.timerAt = Infinity;
    const now = this.timers.now();
    let next = Infinity;
    for (const [pageId, d] of this.dirty) {
      const due = Math.min(d.last + THUMB_DEBOUNCE_MS, d.first + THUMB_MAX_WAIT_MS);
      if (due <= now) this.now(pageId);
      else next = Math.min(next, due);
    }
    if (next < Infinity) this.arm(next, now);
  }
}

/** Pages whose backgrounds to load ahead: up to 4 each side of the open page, nearest first. */
export function primeOrder(order: readonly string[], openId: string, wanted: (pageId: string) => boolean): string[] {
  const at = order.indexOf(openId);
  if (at < 0) return [];
  const out: string[] = [];
  for (let d = 1; d <= THUMB_PRIME_AROUND; d++) {
    for (const id of [order[at + d], order[at - d]]) if (id !== undefined && wanted(id)) out.push(id);
  }
  return out;
}

/** Loads the given work at most `parallel` at a time, in order; a new list replaces what has not started. */
export class PrimeQueue {
  private waiting: string[] = [];
  private running = 0;
  private stopped = false;

  constructor(
    private readonly load: (pageId: string) => Promise<unknown>,
    private readonly parallel = THUMB_PRIME_PARALLEL,
  ) {}

  set(list: readonly string[]): void {
    this.waiting = [...list];
    this.pump();
  }

  stop(): void {
    this.stopped = true;
    this.waiting = [];
  }

  private pump(): void {
    while (!this.stopped && this.running < this.parallel && this.waiting.length > 0) {
      const id = this.waiting.shift() as string;
      this.running += 1;
      void this.load(id)
        .catch(() => undefined)
        .finally(() => {
          this.running -= 1;
          this.pump();
        });
    }
  }
}
