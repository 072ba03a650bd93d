/**
 * The brain of one open board: owns the board's pages and their loading, turns every edit into ops
 * that are applied at once and sent, applies everyone's committed ops in seq order (its own
 * included), takes its own optimistic changes back when the server refuses them, and tells the
 * screen what to say. Screens read `getState()` and subscribe; the canvas subscribes to redraw
 * requests separately so drawing never goes through the screen's state.
 *
 * Workload: a whole class writing on one page — thousands of objects, remote ops arriving in
 * bursts. A remote op costs one `applyToPage` plus constant bookkeeping; the screen state is only
 * republished for changes it shows (counters of the sync are coalesced to ten a second).
 *
 * Built up in layers, one concern per file, each extending the one before: engineCore (state,
 * life cycle, queries), syncFollowing, committedOps, ownOps, strokesAndErasing, selectionEdits,
 * textAndImages, undoSteps, pageLoading, pageList, clearing, pageImages, viewOps, textDrafts, and
 * here the board settings.
 */
import { ops } from '../model/opBuilders';
import { studentCanWrite } from '../model/permissions';
import type { BoardOptions, PermChange, ShowcaseCmd } from '../model/types';
import { PERM_ACK_MS } from './constants';
import type { WaitOutcome } from './types';
import { TextDrafts } from './textDrafts';

export class BoardEngine extends TextDrafts {
  // ==== board settings ===========================================================================

  setBoardOptions(patch: Partial<BoardOptions>): Promise<WaitOutcome> {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind === 'workspace' || st.closed) return Promise.resolve({ ok: false, reason: 'refused' });
    const before = st.options;
    this.set({ options: { ...before, ...patch } });
    if (patch.showAuthors) void this.resolveOwners();
    if (patch.mathFamily !== undefined) this.sync.noteMathFamily();
    return this.sendAndWait(ops.setBoardOptions(patch), () => this.set({ options: before }));
  }

  setMathFamily(family: BoardOptions['mathFamily']): Promise<WaitOutcome> {
    return this.setBoardOptions({ mathFamily: family });
  }

  setViewLocked(locked: boolean): void {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind !== 'board' || st.closed) return;
    const before = st.viewLocked;
    this.set({ viewLocked: locked });
    if (!this.queueOk()) return this.set({ viewLocked: before });
    const opId = this.sync.send(ops.setViewLock(locked));
    this.reverts.set(opId, () => this.set({ viewLocked: before }));
  }

  setShowcase(cmd: ShowcaseCmd | null): boolean {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind !== 'board' || st.closed || this.sync.getState().status !== 'online') return false;
    this.sync.send(ops.setShowcase(cmd));
    return true;
  }

  /** Permission changes never land late: refused offline, withdrawn after 5 s. */
  async setPermission(writers: readonly string[], auto: boolean, delta?: PermChange['delta']): Promise<WaitOutcome> {
    const st = this.get();
    if (!this.viewer.isTeacher || this.kind === 'workspace' || st.closed) return { ok: false, reason: 'refused' };
    if (this.sync.getState().status !== 'online') return { ok: false, reason: 'offline' };
    const before = st.perm;
    const unique = [...new Set(writers)];
    this.set({ perm: { ...before, writers: unique, auto, stage: studentCanWrite({ ...before, writers: unique, stage: '' }, before.stage) ? before.stage : '' } });
    const outcome = await this.sendAndWait(ops.setPermission(unique, auto, delta), () => this.set({ perm: before }), PERM_ACK_MS);
    if (outcome.ok) {
      const added = unique.filter((u) => !before.writers.includes(u)).length;
      const removed = before.writers.filter((u) => !unique.includes(u)).length;
      if (added > 1 && removed === 0) this.notice('bPermGrantedN', 'ok', { count: added });
      else if (removed > 1 && added === 0) this.notice('bPermRevokedN', 'ok', { count: removed });
    }
    return outcome;
  }
}
