/**
 * The room's notice queue: one notice showing and at most one waiting. Important notices (warnings,
 * notices with a button, quiz openings, or flagged) are not pushed aside by plain ones; everything
 * else replaces what shows. Each notice lives for its own lifetime from the moment it shows.
 */
import { createStore, type Store } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';

export type ToastIcon = 'check' | 'warn' | 'quiz' | (string & {});

export interface ToastAction {
  readonly label: string;
  readonly onClick: () => void;
  /** Accessible label when the visible one would repeat another button's name. */
  readonly aria?: string;
}

export interface ToastState {
  readonly text: string;
  /** Default a check mark; `warn` makes it a warning. */
  readonly icon?: ToastIcon;
  readonly kind?: 'info' | 'warn';
  /** A long text, shown longer. */
  readonly long?: boolean;
  readonly action?: ToastAction;
  /** An explicit lifetime. */
  readonly ms?: number;
  /** Important though neither a warning nor actionable. */
  readonly must?: boolean;
}

export interface ToastQueue {
  readonly cur: ToastState | null;
  readonly next: ToastState | null;
}

export const EMPTY_TOASTS: ToastQueue = { cur: null, next: null };

export const TOAST_MS = 3200;
export const TOAST_LONG_MS = 6000;
export const TOAST_ACTION_MS = 8000;

/** Whether a notice must not be pushed aside by a plain one. */
export function isMust(t: ToastState): boolean {
  return t.kind === 'warn' || t.icon === 'warn' || t.icon === 'quiz' || t.action !== undefined || t.must === true;
}

export function toastLifetime(t: ToastState): number {
  if (t.ms !== undefined) return t.ms;
  if (t.action !== undefined) return TOAST_ACTION_MS;
  return t.long === true ? TOAST_LONG_MS : TOAST_MS;
}

function sameToast(a: ToastState | null, b: ToastState | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  return (
    a.text === b.text &&
    a.icon === b.icon &&
    a.kind === b.kind &&
    a.long === b.long &&
    a.ms === b.ms &&
    a.must === b.must &&
    a.action?.label === b.action?.label
  );
}

/** Queues `incoming`; null clears the showing notice so the waiting one shows. */
export function queueToast(queue: ToastQueue, incoming: ToastState | null, must: (t: ToastState) => boolean = isMust): ToastQueue {
  if (incoming !== null && sameToast(queue.cur, incoming)) return queue;
  if (incoming === null) return queue.cur === null && queue.next === null ? queue : { cur: queue.next, next: null };
  if (queue.cur !== null && must(queue.cur) && !must(incoming)) return { cur: queue.cur, next: incoming };
  return { cur: incoming, next: null };
}

/** Replaces the showing notice in place (keeping the waiting one); null lets the waiting one show. */
export function replaceToast(queue: ToastQueue, result: ToastState | null): ToastQueue {
  if (result === null) return { cur: queue.next, next: null };
  return { cur: result, next: queue.next };
}

/** While a panel shows its own results, its plain notices are dropped; important ones still show. */
export function keepWhilePanelOpen(t: ToastState, panelOpen: boolean): boolean {
  return !panelOpen || isMust(t);
}

/** A notice setter's argument: a notice to queue, or an update of the one showing. */
export type ToastInput = ToastState | null | ((cur: ToastState | null) => ToastState | null);

/** The queue with its expiry timer; lives with the room screen. */
export class ToastQueueStore implements Store<ToastQueue> {
  private readonly cell = createStore<ToastQueue>(EMPTY_TOASTS);
  private timer: unknown = null;
  private timed: ToastState | null = null;

  constructor(private readonly timers: Timers = realTimers) {}

  readonly subscribe = (l: () => void) => this.cell.subscribe(l);
  readonly getSnapshot = () => this.cell.getSnapshot();

  readonly show = (input: ToastInput): void => {
    const q = this.cell.getSnapshot();
    this.apply(typeof input === 'function' ? replaceToast(q, input(q.cur)) : queueToast(q, input));
  };

  /** Clears the notice showing (the hands panel opening, for one). */
  readonly clear = (): void => this.apply(queueToast(this.cell.getSnapshot(), null));

  stop(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.timed = null;
    this.cell.set(EMPTY_TOASTS);
  }

  private apply(next: ToastQueue): void {
    this.cell.set(next);
    if (next.cur === this.timed) return;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.timed = next.cur;
    if (next.cur === null) return;
    const shown = next.cur;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (this.cell.getSnapshot().cur === shown) this.clear();
    }, toastLifetime(shown));
  }
}

/** Which notice takes the one position, and until when the media notices stay. */
export interface NoticeSources {
  readonly queued: ToastState | null;
  /** The mic/camera network failure, shown for `TOAST_MS` after each new failure. */
  readonly mediaNetErr: { readonly toast: ToastState; readonly since: number } | null;
  /** The weak-network notice, shown for `TOAST_MS` after each new fallback step. */
  readonly weak: { readonly toast: ToastState; readonly since: number } | null;
}

export function noticeShown(s: NoticeSources, now: number): ToastState | null {
  if (s.queued !== null) return s.queued;
  if (s.mediaNetErr !== null && now - s.mediaNetErr.since < TOAST_MS) return s.mediaNetErr.toast;
  if (s.weak !== null && now - s.weak.since < TOAST_MS) return s.weak.toast;
  return null;
}
