/**
 * What the parts of one board sync share: its options and clocks, the state snapshot, and the
 * attached handler sets, which are the one way to observe the sync.
 */
import { cryptoRandomUnit, type RandomUnit } from '../../logic/random';
import { realTimers, type Timers } from '../../logic/timers';
import { DEFAULT_OPTIONS } from '../model/types';
import type { SyncHandlers, SyncOptions, SyncState } from './types';

export type Patch = { -readonly [K in keyof SyncState]?: SyncState[K] };

type HandlerArgs<K extends keyof SyncHandlers> = Parameters<NonNullable<SyncHandlers[K]>>;

function monotonicNow(): number {
  return typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();
}

export function report(error: unknown): void {
  console.error('[board sync]', error);
}

function initialState(options: SyncOptions): SyncState {
  const init = options.initial;
  return Object.freeze<SyncState>({
    status: 'idle',
    closed: null,
    headSeq: init.headSeq,
    lastSeq: init.headSeq,
    perm: init.perm,
    canWrite: init.canWrite ?? false,
    isTeacher: init.isTeacher,
    currentPageId: init.currentPageId,
    boardClosed: init.closed,
    pending: 0,
    pendingInk: 0,
    offlineSince: null,
    queueFull: false,
    flushing: 0,
    flushFrom: null,
    flushAfterMs: 0,
    flushingInk: 0,
    flushedInk: 0,
    hidden: init.hidden ?? false,
    viewLocked: init.viewLocked ?? false,
    options: init.options ?? DEFAULT_OPTIONS,
    showcase: init.showcase ?? null,
    stage: init.stage ?? null,
    stageLive: false,
    tabsSeq: 0,
    groupId: init.groupId ?? '',
    groupEnded: init.groupEnded ?? false,
    playbacks: {},
    serverOffsetMs: 0,
    playbackHealth: {},
  });
}

export class SyncContext {
  readonly boardId: string;
  readonly timers: Timers;
  readonly random: RandomUnit;
  /** Wall clock (ms). */
  readonly wallNow: () => number;
  /** Monotonic clock of the watchdog and pacing; the wall clock when one is injected. */
  readonly mono: () => number;
  /** `start()` was called and neither `stop()` nor a fatal close came since. */
  running = false;
  private current: SyncState;
  private readonly attached = new Set<SyncHandlers>();

  constructor(readonly options: SyncOptions) {
    this.boardId = options.boardId;
    this.timers = options.timers ?? realTimers;
    this.random = options.random ?? cryptoRandomUnit;
    this.wallNow = options.now ?? Date.now;
    this.mono = options.now ?? monotonicNow;
    this.current = initialState(options);
  }

  get state(): SyncState {
    return this.current;
  }

  get online(): boolean {
    return this.current.status === 'online';
  }

  /** Replaces the state and tells every `onState` handler. */
  patch(patch: Patch): void {
    this.current = Object.freeze({ ...this.current, ...patch });
    this.emit('onState', this.current);
  }

  attach(handlers: SyncHandlers): () => void {
    // Each attach keeps its own copy: the same object attached twice is detached twice.
    const own = { ...handlers };
    this.attached.add(own);
    return () => {
      this.attached.delete(own);
    };
  }

  /** Calls handler `name` of every attached set; a handler that throws is reported. */
  emit<K extends keyof SyncHandlers>(name: K, ...args: HandlerArgs<K>): void {
    for (const handlers of [...this.attached]) {
      const handler = handlers[name] as ((...a: HandlerArgs<K>) => void) | undefined;
      if (handler === undefined) continue;
      try {
        handler.apply(handlers, args);
      } catch (error) {
        report(error);
      }
    }
  }
}
