/**
 * The sync client's state as the engine follows it: the connection, permissions, options, closing,
 * the class's current page, and the notices a student gets when write access changes.
 */
import { studentMode } from '../model/permissions';
import type { Perm } from '../model/types';
import type { SyncState } from '../sync';
import { NOTIFY_COALESCE_MS, PERM_ACTOR_MS } from './constants';
import { lostNotice } from './rejections';
import type { EngineState } from './types';
import { canWrite as canWriteRule } from './writeRight';
import { EngineCore } from './engineCore';

const COUNTERS: readonly (keyof SyncState)[] = ['headSeq', 'lastSeq', 'pending', 'pendingInk'];

function countersOnly(a: SyncState, b: SyncState): boolean {
  for (const k of Object.keys(b) as (keyof SyncState)[]) {
    if (a[k] !== b[k] && !COUNTERS.includes(k)) return false;
  }
  return true;
}

export abstract class SyncFollowing extends EngineCore {
  // ==== the sync's state =========================================================================

  protected override syncChanged(s: SyncState): void {
    const prev = this.syncSeen;
    this.syncSeen = s;
    if (prev.status !== s.status && (prev.status === 'online' || s.status === 'online')) this.lastConnChange = this.now();
    if (s.status === 'online') this.connected = true;
    if (s.status === 'online' && countersOnly(prev, s)) {
      if (this.coalesceTimer === null) {
        this.coalesceTimer = this.timers.setTimeout(() => {
          this.coalesceTimer = null;
          this.set({ sync: this.syncSeen });
        }, NOTIFY_COALESCE_MS);
      }
      return;
    }
    if (this.coalesceTimer !== null) {
      this.timers.clearTimeout(this.coalesceTimer);
      this.coalesceTimer = null;
    }
    const st = this.get();
    const closed = st.closed || s.boardClosed;
    const patch: { -readonly [K in keyof EngineState]?: EngineState[K] } = { sync: s, closed };
    if (s.perm !== prev.perm) {
      patch.perm = s.perm;
      patch.studentMode = studentMode(s.perm, this.viewer.id);
    }
    if (s.options !== prev.options) patch.options = this.kind === 'group' ? { ...s.options, showAuthors: true } : s.options;
    if (s.viewLocked !== prev.viewLocked) {
      patch.viewLocked = s.viewLocked;
      if (!s.viewLocked && !this.viewer.isTeacher && this.kind === 'board' && prev.status !== 'idle') this.notice('bFollowOff', 'info');
    }
    const canWrite = canWriteRule({
      boardKind: this.kind,
      closed,
      isTeacher: this.viewer.isTeacher,
      viewerId: this.viewer.id,
      owner: st.owner,
      perm: patch.perm ?? st.perm,
      connected: this.connected,
      syncCanWrite: s.canWrite,
      groupEnded: s.groupEnded,
      previous: st.canWrite,
    });
    patch.canWrite = canWrite;
    if (!canWrite && st.canWrite) this.dropGestures();
    this.set(patch);
    if (s.currentPageId !== prev.currentPageId) this.follow(s.currentPageId);
  }

  /** The sync's current page moved: take it, and move the view when this device follows. */
  protected follow(pageId: string): void {
    if (this.ownPageMove !== null || pageId === '' || pageId === this.get().currentPageId) return;
    if (this.kind === 'group' && !this.presenting) return;
    const rec = this.rec(pageId);
    if (!rec || rec.info.deleted) return;
    const st = this.get();
    const follows = !st.browsing && !st.closed && this.followsPages(st);
    if (!follows) {
      this.set({ currentPageId: pageId });
      return;
    }
    if (this.drawing && this.drawing.pageId !== pageId) this.endStroke();
    this.set({ currentPageId: pageId, viewPageId: pageId, selection: [], selectedId: null });
    if (!this.viewer.isTeacher && st.canWrite && this.kind === 'board') this.notice('bTeacherPage', 'info', { n: this.pagePosition(pageId) });
    if (!this.viewer.isTeacher) this.keepHistoryOf(pageId);
    void this.loadPage(pageId);
  }

  /**
   * Whether the view moves with the board's current page: the class board; a presenting group; and
   * someone viewing a student's work while on the student's page and not held on a shown page.
   */
  private followsPages(st: EngineState): boolean {
    if (this.kind === 'board' || this.kind === 'group') return true;
    return !st.owner && this.pinnedPage === null && st.viewPageId === st.currentPageId;
  }

  protected override permChanged(perm: Perm, canWrite: boolean, actor: string): void {
    if (this.kind !== 'board' || this.disposed) return;
    const st = this.get();
    const actorName = actor !== '' ? this.staffLabel(actor) : this.actor && this.now() - this.actor.at <= PERM_ACTOR_MS ? this.staffLabel(this.actor.uid) : null;
    if (this.viewer.isTeacher) {
      if (st.perm.stage !== '' && perm.stage === '' && actor === st.perm.stage) this.notice('bBackSeatDone', 'info', { name: this.nameOf(actor) });
      return;
    }
    const me = this.viewer.id;
    const was = st.canWrite;
    const nowCan = !st.closed && canWrite;
    if (perm.stage === me && st.perm.stage !== me) {
      this.notice(actorName ? 'bStageOnBy' : 'bStageOn', 'ok', actorName ? { name: actorName } : undefined);
    } else if (st.perm.stage === me && perm.stage !== me) {
      if (!nowCan) this.abortStroke();
      this.notice('bStageOff', 'info');
    } else if (!was && nowCan) {
      this.revoked = false;
      this.notice(actorName ? 'bGrantedBy' : 'bGranted', 'ok', actorName ? { name: actorName } : undefined);
    } else if (was && !nowCan) {
      this.revoked = true;
      const dropped = this.drawing !== null;
      this.abortStroke();
      if (this.sync.getState().pending > 0) {
        if (dropped) this.lost.add('bRevokedLost', this.drawing?.id ?? this.newId());
        else this.lost.add('bRevokedLost', null);
      } else {
        const n = lostNotice('bRevokedLost', dropped ? 1 : 0, actorName, false);
        if (n) this.notice(n.key, 'warn', n.vars as Record<string, string | number>, n.long);
        this.revokedToldAt = this.now();
      }
    }
  }
}
