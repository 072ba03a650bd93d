/**
 * The interface's side of self-update: what the banner shows, the user's choices, and the check
 * schedule. The host does the work; this store follows its answers and progress events.
 */
import { createStore, type Timers, type Store } from '@norvanta/classroom-kit';
import type { UpdateErrorCode, UpdateProgress, Updater } from '../../lib/shell/updater';
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';

export type UpdateView = 'hidden' | 'available' | 'downloading' | 'installing' | 'error' | 'done';

export interface UpdateState {
  readonly view: UpdateView;
  readonly version: string | null;
  readonly forced: boolean;
  readonly downloaded: number;
  readonly total: number | null;
  readonly code: UpdateErrorCode | null;
}

export const UPDATE_LATER_KEY = 'norvanta.edu.updateLater';
export const FIRST_CHECK_MS = 10_000;
export const CHECK_EVERY_MS = 600_000;

export const UPDATE_HIDDEN: UpdateState = Object.freeze({
  view: 'hidden',
  version: null,
  forced: false,
  downloaded: 0,
  total: null,
  code: null,
});

export interface UpdateStore extends Store<UpdateState> {
  check(): Promise<void>;
  install(): Promise<void>;
  later(): void;
  applyProgress(progress: UpdateProgress): void;
  /** Starts the page's check schedule (shared by every caller); returns this caller's stop. */
  startUpdateSchedule(): () => void;
}

export interface UpdateStoreDeps {
  readonly updater: Updater;
  /** The tab's session storage: "Để sau" lasts as long as the application runs. */
  readonly session: StoreSource;
  readonly timers: Timers;
  readonly warn?: (message: string, detail?: unknown) => void;
}

const BUSY: ReadonlySet<UpdateView> = new Set<UpdateView>(['downloading', 'installing', 'done']);

export function createUpdateStore(deps: UpdateStoreDeps): UpdateStore {
  const warn = deps.warn ?? ((message, detail) => console.warn(message, detail));
  const store = createStore<UpdateState>(UPDATE_HIDDEN);
  const current = () => store.getSnapshot();

  const set = (next: Partial<UpdateState>) => store.set(Object.freeze({ ...current(), ...next }));
  const busy = () => BUSY.has(current().view);
  const laterChosen = () => readItem(deps.session, UPDATE_LATER_KEY) === '1';

  async function check(): Promise<void> {
    if (busy()) return;
    let result;
    try {
      result = await deps.updater.check();
    } catch (error) {
      warn('update check did not reach the host', error);
      return;
    }
    if (busy()) return;
    switch (result.status) {
      case 'UPDATE_AVAILABLE': {
        const forced = result.forceUpdate;
        if (!forced && laterChosen()) return;
        if (current().view === 'hidden' || current().version !== result.version) {
          set({ view: 'available', version: result.version, forced, downloaded: 0, total: null, code: null });
        } else {
          set({ forced });
        }
        return;
      }
      case 'NO_UPDATE':
      case 'DISABLED':
        set(UPDATE_HIDDEN);
        return;
      case 'ERROR':
        warn(`update check failed: ${result.code}`);
        return;
    }
  }

  async function install(): Promise<void> {
    if (busy()) return;
    set({ view: 'downloading', downloaded: 0, total: null, code: null });
    let result;
    try {
      result = await deps.updater.install();
    } catch (error) {
      warn('update install did not reach the host', error);
      set({ view: 'error', code: 'INSTALL_FAILED' });
      return;
    }
    switch (result.status) {
      case 'UPDATE_BLOCKED_IN_ROOM':
        set({ view: 'available', code: null });
        return;
      case 'ERROR':
        set({ view: 'error', code: result.code });
        return;
      case 'INSTALLED':
        set({ view: 'done', version: result.version });
        return;
      case 'ALREADY_INSTALLING':
        return;
      case 'NO_UPDATE':
      case 'DISABLED':
        set(UPDATE_HIDDEN);
        return;
    }
  }

  function later(): void {
    if (current().forced) return;
    writeItem(deps.session, UPDATE_LATER_KEY, '1');
    set({ view: 'hidden' });
  }

  function applyProgress(p: UpdateProgress): void {
    const version = p.version ?? current().version;
    switch (p.phase) {
      case 'downloading':
        set({ view: 'downloading', version, downloaded: p.downloaded, total: p.total });
        return;
      case 'installing':
        set({ view: 'installing', version });
        return;
      case 'success':
        set({ view: 'done', version });
        return;
      case 'error':
        set({ view: 'error', version, code: p.code ?? 'INSTALL_FAILED' });
        return;
      case 'blocked':
        set({ view: 'available', version });
        return;
      case 'checking':
        return;
    }
  }

  // One schedule however many users: the first starts it, the last one's stop ends it.
  let users = 0;
  let timer: unknown = null;
  let unsubscribe: (() => void) | null = null;
  const plan = (ms: number) => {
    timer = deps.timers.setTimeout(() => {
      void check();
      plan(CHECK_EVERY_MS);
    }, ms);
  };

  function startUpdateSchedule(): () => void {
    users += 1;
    if (users === 1) {
      unsubscribe = deps.updater.onProgress(applyProgress);
      plan(FIRST_CHECK_MS);
    }
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      users -= 1;
      if (users > 0) return;
      if (timer !== null) deps.timers.clearTimeout(timer);
      timer = null;
      unsubscribe?.();
      unsubscribe = null;
    };
  }

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    check,
    install,
    later,
    applyProgress,
    startUpdateSchedule,
  };
}

/** ⌊downloaded × 100 / total⌋ capped at 100, or null when the total is unknown. */
export function updatePercent(state: Pick<UpdateState, 'downloaded' | 'total'>): number | null {
  if (state.total === null || state.total <= 0) return null;
  return Math.min(100, Math.floor((state.downloaded * 100) / state.total));
}

/** Room paths (the room check and the room): a segment "lop/" anywhere in the path. */
export function isUpdateHoldPath(pathname: string): boolean {
  return /(^|\/)lop\//.test(pathname);
}
