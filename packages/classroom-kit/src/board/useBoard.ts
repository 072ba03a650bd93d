/**
 * Engines are held, never built by screens: one per sync client and key (board, viewer, staff
 * flag, role), so moving between screens keeps the loaded pages and the history. The callbacks a
 * screen gives (notices, names, uploads, image URLs, staff labels) reach whichever screen holds the
 * engine now. An engine nobody holds is disposed 3 s later unless a screen takes it meanwhile;
 * while its board is hidden from the class and its sync still runs, that waits in steps of 3 s.
 */
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { realTimers, type Timers } from '../logic/timers';
import { BoardEngine } from './engine/boardEngine';
import type { EngineOptions, EngineState } from './engine/types';
import type { BoardSync } from './sync';

export const ENGINE_HANDOFF_MS = 3000;

export type EngineRole = 'own' | 'watch' | 'grp';

export function engineKey(boardId: string, viewerId: string, isTeacher: boolean, role?: EngineRole): string {
  return [boardId, viewerId, isTeacher ? 'staff' : 'student', role ?? ''].join('|');
}

/** The callbacks of a screen, relayed to the engine it holds. */
export type ScreenCallbacks = Pick<
  EngineOptions,
  'onNotice' | 'nameOf' | 'uploadImage' | 'assetUrl' | 'staffLabel' | 'leadLabel' | 'onAssigned' | 'backgroundUrl'
>;

/** What builds an engine: everything but the sync and the screen's callbacks. */
export type EngineSetup = Omit<EngineOptions, 'sync' | keyof ScreenCallbacks>;

interface Held {
  readonly engine: BoardEngine;
  holders: number;
  relay: ScreenCallbacks;
  timer: unknown;
}

export class EngineHolder {
  private readonly bySync = new Map<BoardSync, Map<string, Held>>();

  constructor(private readonly timers: Timers = realTimers) {}

  /** The engine for this sync and key, built when missing (not taken yet: disposed unless taken soon). */
  get(sync: BoardSync, key: string, setup: EngineSetup): BoardEngine {
    let forSync = this.bySync.get(sync);
    if (!forSync) {
      forSync = new Map();
      this.bySync.set(sync, forSync);
    }
    const held = forSync.get(key);
    if (held && !held.engine.isDisposed) return held.engine;
    const fresh: Held = { engine: null as unknown as BoardEngine, holders: 0, relay: {}, timer: null };
    const relay: ScreenCallbacks = {
      onNotice: (n) => fresh.relay.onNotice?.(n),
      nameOf: (uid) => fresh.relay.nameOf?.(uid) ?? uid,
      uploadImage: (file) => (fresh.relay.uploadImage ? fresh.relay.uploadImage(file) : Promise.reject(new Error('no upload'))),
      assetUrl: (id) => fresh.relay.assetUrl?.(id) ?? '',
      staffLabel: (uid) => fresh.relay.staffLabel?.(uid) ?? fresh.relay.nameOf?.(uid) ?? uid,
      leadLabel: () => fresh.relay.leadLabel?.() ?? '',
      onAssigned: (page) => fresh.relay.onAssigned?.(page),
      backgroundUrl: (pageId, assetId) => fresh.relay.backgroundUrl?.(pageId, assetId) ?? '',
    };
    (fresh as { engine: BoardEngine }).engine = new BoardEngine({ ...setup, ...relay, sync });
    forSync.set(key, fresh);
    this.armDisposal(sync, key, fresh);
    return fresh.engine;
  }

  /** A screen takes the engine; the returned function gives it back. */
  take(sync: BoardSync, key: string, setup: EngineSetup, callbacks: ScreenCallbacks): { engine: BoardEngine; release: () => void } {
    const engine = this.get(sync, key, setup);
    const held = this.bySync.get(sync)?.get(key) as Held;
    held.holders += 1;
    held.relay = callbacks;
    if (held.timer !== null) {
      this.timers.clearTimeout(held.timer);
      held.timer = null;
    }
    engine.bind();
    let released = false;
    return {
      engine,
      release: () => {
        if (released) return;
        released = true;
        held.holders -= 1;
        if (held.holders === 0) this.armDisposal(sync, key, held);
      },
    };
  }

  /** Every live engine of a sync client. */
  enginesOf(sync: BoardSync): BoardEngine[] {
    return [...(this.bySync.get(sync)?.values() ?? [])].map((h) => h.engine).filter((e) => !e.isDisposed);
  }

  private armDisposal(sync: BoardSync, key: string, held: Held): void {
    if (held.timer !== null) this.timers.clearTimeout(held.timer);
    held.timer = this.timers.setTimeout(() => {
      held.timer = null;
      if (held.holders > 0) return;
      const s = sync.getState();
      if (s.hidden && s.status !== 'closed') return this.armDisposal(sync, key, held);
      held.engine.dispose();
      const forSync = this.bySync.get(sync);
      if (forSync?.get(key) === held) forSync.delete(key);
      if (forSync?.size === 0) this.bySync.delete(sync);
    }, ENGINE_HANDOFF_MS);
  }
}

/** The application's holder. */
export const engines = new EngineHolder();

/**
 * Commits the stroke in progress on every engine of a sync client; when one was committed and ops
 * are pending, waits until nothing is pending or `waitMs` has passed.
 */
export async function finishStrokes(sync: BoardSync, waitMs = 1000, holder: EngineHolder = engines, timers: Timers = realTimers): Promise<void> {
  let committed = false;
  for (const e of holder.enginesOf(sync)) committed = e.finishStroke() || committed;
  if (!committed || sync.getState().pending === 0) return;
  await new Promise<void>((resolve) => {
    let detach: (() => void) | null = null;
    const done = () => {
      timers.clearTimeout(timer);
      detach?.();
      resolve();
    };
    const timer = timers.setTimeout(done, waitMs);
    detach = sync.attach({
      onState: (s) => {
        if (s.pending === 0) done();
      },
    });
  });
}

/** The engine a screen holds for as long as it is shown. */
export function useBoard(sync: BoardSync, key: string, setup: EngineSetup, callbacks: ScreenCallbacks, holder: EngineHolder = engines): BoardEngine {
  const engine = useMemo(() => holder.get(sync, key, setup), [holder, sync, key]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const taken = holder.take(sync, key, setup, callbacks);
    return taken.release;
  }, [holder, sync, key]); // eslint-disable-line react-hooks/exhaustive-deps
  return engine;
}

/** The engine's state, for React. */
export function useEngineState(engine: BoardEngine): EngineState {
  return useSyncExternalStore(
    (cb) => engine.subscribe(cb),
    () => engine.getState(),
  );
}
