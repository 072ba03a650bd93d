/**
 * Ending a class for everyone after the confirmation: a grace countdown during which nothing
 * reaches the server, then (once) the board images, withholding unticked materials, and the end
 * itself. The deadline is fixed when the countdown opens and checked against the clock, so a
 * throttled window still ends on time.
 */
import { createStore, type Store } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';

export const END_GRACE_SECONDS = 10;
/** How often the countdown looks at the clock. */
export const END_GRACE_TICK_MS = 250;
/** Saving board images never holds the end back longer than this. */
export const END_BOARD_SAVE_MS = 10_000;

export type EndPhase =
  | { readonly kind: 'idle' }
  | { readonly kind: 'grace'; readonly secondsLeft: number }
  | { readonly kind: 'saving'; readonly done: number; readonly total: number }
  | { readonly kind: 'ending' }
  | { readonly kind: 'failed' }
  | { readonly kind: 'ended' };

export interface EndFlowDeps {
  readonly timers?: Timers;
  /** Saves the class board's page images; failures are the saver's own. Absent: no board was opened. */
  readonly saveBoardImages?: (progress: (done: number, total: number) => void) => Promise<void>;
  /** Hides and withholds the materials the teacher unticked; a throw stops the end. */
  readonly withhold?: () => Promise<void>;
  /** Asks the server to end the session. */
  readonly endSession: () => Promise<void>;
  /** The end is this device's own from just before the request (cleared again on failure). */
  readonly markOwnEnd: (own: boolean) => void;
}

export interface EndFlow extends Store<EndPhase> {
  /** Opens the grace countdown (from idle or after a failure nothing restarts). */
  start(): void;
  /** Back to class during the countdown. */
  cancel(): void;
  /** Ends without waiting for the countdown (once). */
  endNow(): void;
  /** After a failure: the end again, without saving images again. */
  retry(): void;
  stop(): void;
}

const IDLE: EndPhase = { kind: 'idle' };

export function createEndFlow(deps: EndFlowDeps): EndFlow {
  const timers = deps.timers ?? realTimers;
  const store = createStore<EndPhase>(IDLE);
  let deadline = 0;
  let tick: unknown = null;
  let running = false;
  let imagesSaved = false;
  let stopped = false;

  const clearTick = (): void => {
    if (tick !== null) timers.clearTimeout(tick);
    tick = null;
  };

  const secondsLeft = (): number => Math.max(0, Math.ceil((deadline - timers.now()) / 1000));

  const check = (): void => {
    tick = null;
    if (stopped || store.getSnapshot().kind !== 'grace') return;
    const left = secondsLeft();
    if (left === 0) {
      void finish();
      return;
    }
    store.set({ kind: 'grace', secondsLeft: left });
    tick = timers.setTimeout(check, END_GRACE_TICK_MS);
  };

  const saveImages = async (): Promise<void> => {
    if (imagesSaved || !deps.saveBoardImages) return;
    imagesSaved = true;
    store.set({ kind: 'saving', done: 0, total: 0 });
    let cap: unknown = null;
    const capped = new Promise<void>((resolve) => {
      cap = timers.setTimeout(resolve, END_BOARD_SAVE_MS);
    });
    const saving = deps
      .saveBoardImages((done, total) => {
        if (!stopped && store.getSnapshot().kind === 'saving') store.set({ kind: 'saving', done, total });
      })
      .catch(() => undefined);
    await Promise.race([saving, capped]);
    timers.clearTimeout(cap);
  };

  const finish = async (): Promise<void> => {
    if (running || stopped) return;
    running = true;
    clearTick();
    try {
      await saveImages();
      if (stopped) return;
      store.set({ kind: 'ending' });
      await deps.withhold?.();
      deps.markOwnEnd(true);
      try {
        await deps.endSession();
      } catch (error) {
        deps.markOwnEnd(false);
        throw error;
      }
      if (!stopped) store.set({ kind: 'ended' });
    } catch {
      if (!stopped) store.set({ kind: 'failed' });
    } finally {
      running = false;
    }
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    start() {
      if (stopped || store.getSnapshot().kind !== 'idle') return;
      deadline = timers.now() + END_GRACE_SECONDS * 1000;
      store.set({ kind: 'grace', secondsLeft: END_GRACE_SECONDS });
      tick = timers.setTimeout(check, END_GRACE_TICK_MS);
    },
    cancel() {
      if (store.getSnapshot().kind !== 'grace') return;
      clearTick();
      store.set(IDLE);
    },
    endNow() {
      if (store.getSnapshot().kind === 'grace') void finish();
    },
    retry() {
      if (store.getSnapshot().kind === 'failed') void finish();
    },
    stop() {
      stopped = true;
      clearTick();
    },
  };
}
