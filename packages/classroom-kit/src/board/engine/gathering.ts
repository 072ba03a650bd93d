/**
 * Windows that gather many events into one notice: strokes lost for one reason (1.5 s, each new
 * one restarting the window) and late-flushed strokes per student (700 ms).
 */
import type { Timers } from '../../logic/timers';
import type { LostKind } from './rejections';

export const REVOKE_WINDOW_MS = 1500;
export const LATE_WINDOW_MS = 700;

export class LostStrokes {
  private readonly kinds = new Map<LostKind, { keys: Set<string>; timer: unknown }>();

  constructor(
    private readonly timers: Timers,
    private readonly done: (kind: LostKind, count: number) => void,
  ) {}

  /** One refused op of a kind; `key` names its stroke (null: the op counts as no stroke). */
  add(kind: LostKind, key: string | null): void {
    let g = this.kinds.get(kind);
    if (g) this.timers.clearTimeout(g.timer);
    else {
      g = { keys: new Set(), timer: null };
      this.kinds.set(kind, g);
    }
    if (key !== null) g.keys.add(key);
    const gathered = g;
    g.timer = this.timers.setTimeout(() => {
      this.kinds.delete(kind);
      this.done(kind, gathered.keys.size);
    }, REVOKE_WINDOW_MS);
  }

  stop(): void {
    for (const g of this.kinds.values()) this.timers.clearTimeout(g.timer);
    this.kinds.clear();
  }
}

export class LateInk {
  private readonly users = new Map<string, { keys: Set<string>; pages: Set<number>; timer: unknown }>();

  constructor(
    private readonly timers: Timers,
    private readonly done: (uid: string, count: number, pages: number[]) => void,
  ) {}

  add(uid: string, key: string, pagePosition: number): void {
    let g = this.users.get(uid);
    if (!g) {
      const fresh = { keys: new Set<string>(), pages: new Set<number>(), timer: null as unknown };
      fresh.timer = this.timers.setTimeout(() => {
        this.users.delete(uid);
        this.done(uid, fresh.keys.size, [...fresh.pages].sort((a, b) => a - b));
      }, LATE_WINDOW_MS);
      this.users.set(uid, fresh);
      g = fresh;
    }
    g.keys.add(key);
    if (pagePosition > 0) g.pages.add(pagePosition);
  }

  stop(): void {
    for (const g of this.users.values()) this.timers.clearTimeout(g.timer);
    this.users.clear();
  }
}

/** "3" for one page, "2–5" for several (first and last). */
export function pagesLabel(pages: readonly number[]): string {
  if (pages.length === 0) return '';
  if (pages.length === 1) return String(pages[0]);
  return `${pages[0]}–${pages[pages.length - 1]}`;
}
