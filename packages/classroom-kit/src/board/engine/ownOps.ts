/**
 * The engine's own ops: applied at once and sent with a revert, settled by the server's
 * acknowledgement or taken back on rejection, and the write right every edit checks first.
 */
import { applyToPage } from '../model/applyToPage';
import { addOwnerOf } from '../model/helpers';
import type { BObject, PageState } from '../model/types';
import { RejectReason, type Op } from '../wire';
import { PERM_ACTOR_MS, REVOKE_TOLD_MS } from './constants';
import { lostNotice, pageLostKind, rejectReaction, strokeKeyOf, type LostKind } from './rejections';
import { ACK_TIMEOUT, type WaitOutcome } from './types';
import { CommittedOps } from './committedOps';

export abstract class OwnOps extends CommittedOps {
  // ==== own op outcomes ==========================================================================

  protected override onAck(opId: string, seq: number, canonical: Op | null): void {
    this.reverts.delete(opId);
    if (canonical?.kind.case === 'addObject' && canonical.kind.value.object) {
      const c = canonical.kind.value.object;
      const page = this.rec(canonical.pageId)?.state;
      const o = page?.objects.get(c.id);
      // Once the op's broadcast is applied the page already holds the canonical form, and later
      // ops may have changed the key again.
      if (page && o && page.seq < seq && o.zKey !== c.zKey) {
        page.objects.set(o.id, { ...o, zKey: c.zKey });
        this.draw(canonical.pageId, 'static');
      }
    }
    if (this.ownPageMove === opId) {
      this.ownPageMove = null;
      // A move by someone else committed after ours was held back while ours was on its way; once
      // the sync has caught up past ours, its current page is the class's.
      if (this.syncSeen.lastSeq >= seq) this.follow(this.syncSeen.currentPageId);
    }
    const own = this.ownClears.get(opId);
    if (own) this.clearLanded(opId, seq, canonical);
    const w = this.waiters.get(opId);
    if (w) {
      this.waiters.delete(opId);
      w({ ok: true, seq });
    }
  }

  protected override onReject(opId: string, reason: RejectReason, op: Op | null): void {
    const revert = this.reverts.get(opId);
    this.reverts.delete(opId);
    this.ownXf.delete(opId);
    const pageMove = this.ownPageMove === opId;
    if (pageMove) this.ownPageMove = null;
    // An object whose add was refused never existed for the server: a later own delete of it that
    // is refused too must not bring it back.
    if (op?.kind.case === 'addObject' && op.kind.value.object) this.refusedAdds.add(op.kind.value.object.id);
    // A piece whose delete was refused stays: its add, when it lands, must show it again.
    if (op?.kind.case === 'delete') this.cutSet.delete(op.kind.value.id);
    if (revert) revert();
    // A refused move leaves the class where the server has it.
    if (pageMove || op?.kind.case === 'setCurrentPage') this.follow(this.syncSeen.currentPageId);
    const pageId = op?.pageId ?? '';
    if (pageId !== '') this.draw(pageId, 'static');
    this.ownClears.delete(opId);
    const baseSeq = Number(op?.baseSeq ?? 0);
    const lastChange = this.lastConnChange === null ? null : this.now() - this.lastConnChange;
    const reaction = rejectReaction(reason, {
      isTeacher: this.viewer.isTeacher,
      boardKind: this.kind,
      deletingPage: op?.kind.case === 'deletePage',
      pageLost: pageLostKind(this.clearsSeen.get(pageId) ?? [], baseSeq, lastChange),
    });
    switch (reaction.kind) {
      case 'lost':
        this.lost.add(reaction.lost, op ? strokeKeyOf(op) : null);
        break;
      case 'notice':
        this.notice(reaction.key, 'warn', undefined, reaction.long);
        break;
      case 'readonly':
        this.dropGestures();
        this.set({ canWrite: false });
        break;
      case 'closed':
        if (!this.get().closed) {
          this.dropGestures();
          this.set({ closed: true, canWrite: false });
          this.notice('bClosed', 'warn', undefined, true);
        }
        break;
      default:
        break;
    }
    const w = this.waiters.get(opId);
    if (w) {
      this.waiters.delete(opId);
      w({ ok: false, reason: RejectReason[reason] ?? String(reason) });
    }
  }

  protected override lostDone(kind: LostKind, count: number): void {
    const told = this.now() - this.revokedToldAt < REVOKE_TOLD_MS;
    const actor = this.actor && this.now() - this.actor.at <= PERM_ACTOR_MS ? this.staffLabel(this.actor.uid) : null;
    const n = lostNotice(kind, count, actor, told);
    if (!n) return;
    if (kind === 'bRevokedLost') this.revokedToldAt = this.now();
    this.notice(n.key, 'warn', n.vars as Record<string, string | number> | undefined, n.long);
  }

  // ==== sending ==================================================================================

  /** Whether a new change may be queued; says so when the durable queue is full. */
  protected queueOk(): boolean {
    if (!this.sync.getState().queueFull) return true;
    this.notice('bFull', 'warn');
    return false;
  }

  /**
   * Applies an op to its page at once and sends it, with the revert that puts back exactly the
   * objects it changed. Null when refused (queue full): the change is taken back.
   */
  protected edit(pageId: string, op: Op, baseSeq?: number, revert?: () => void): string | null {
    const page = this.rec(pageId)?.state;
    if (!page) return null;
    const undoIt = revert ?? this.revertOf(page, op);
    const change = applyToPage(page, op, this.viewer.id);
    if (!this.queueOk()) {
      undoIt();
      this.draw(pageId, 'static');
      return null;
    }
    const opId = this.sync.send(op, baseSeq);
    this.reverts.set(opId, undoIt);
    if (op.kind.case === 'transformObjects') {
      this.ownXf.set(opId, { pageId, ids: new Set(op.kind.value.ids), t: op.kind.value, dirty: false, applied: true });
    }
    if (change.kind === 'add') {
      const o = page.objects.get(change.id) as BObject;
      const owner = addOwnerOf(op, this.viewer.id);
      this.owners.set(o.id, owner);
      this.drawAdded(pageId, page, o);
    } else if (change.kind !== 'none') this.draw(pageId, 'static');
    this.thumbs.touch(pageId);
    return opId;
  }

  /** The objects an op touches, put back as they were. */
  protected revertOf(page: PageState, op: Op): () => void {
    const k = op.kind;
    const ids: string[] =
      k.case === 'addObject'
        ? [k.value.object?.id ?? '']
        : k.case === 'setProps' || k.case === 'delete' || k.case === 'reorder'
          ? [k.value.id]
          : k.case === 'transformObjects'
            ? [...k.value.ids]
            : [];
    const before = new Map(ids.map((id) => [id, page.objects.get(id)]));
    const isDelete = k.case === 'delete';
    return () => {
      for (const [id, prev] of before) {
        const cur = page.objects.get(id);
        if (prev === undefined) {
          if (cur) page.objects.delete(id);
        } else if (isDelete) {
          this.putBack(page, prev);
        } else if (cur !== undefined) {
          page.objects.set(id, prev);
        }
      }
    };
  }

  /**
   * Puts back an object that an own delete took away, once that delete is refused: not when it is
   * there again, and not when its own add was refused too (it never existed for the server).
   */
  protected putBack(page: PageState, o: BObject): void {
    if (!page.objects.has(o.id) && !this.refusedAdds.has(o.id)) page.objects.set(o.id, o);
  }

  /** Sends a board-level edit and waits for its outcome; past `limitMs` it is withdrawn and reverted. */
  sendAndWait(op: Op, revert: () => void, limitMs?: number): Promise<WaitOutcome> {
    if (!this.queueOk()) {
      revert();
      return Promise.resolve({ ok: false, reason: 'queueFull' });
    }
    const opId = this.sync.send(op);
    this.reverts.set(opId, revert);
    return this.waitFor(opId, limitMs, () => {
      this.reverts.delete(opId);
      revert();
    });
  }

  protected waitFor(opId: string, limitMs: number | undefined, timedOut: () => void): Promise<WaitOutcome> {
    return new Promise((resolve) => {
      let timer: unknown = null;
      this.waiters.set(opId, (o) => {
        this.cancel(timer);
        resolve(o);
      });
      if (limitMs !== undefined) {
        timer = this.later(() => {
          if (!this.waiters.has(opId) || !this.sync.withdraw(opId)) return;
          this.waiters.delete(opId);
          timedOut();
          resolve({ ok: false, reason: ACK_TIMEOUT });
        }, limitMs);
      }
    });
  }

  // ==== writing rights ===========================================================================

  /** The page an edit may touch now, or null. */
  writable(): string | null {
    const st = this.get();
    if (!st.canWrite || st.viewPageId === '') return null;
    if (!st.leads && st.viewPageId !== st.currentPageId && this.kind === 'board') return null;
    const rec = this.rec(st.viewPageId);
    if (!rec?.state) return null;
    if (this.kind === 'workspace' && st.owner && rec.info.doneAtMs !== undefined) {
      const report = `${rec.info.id}@${rec.info.doneAtMs}`;
      if (!this.doneTold.has(report)) {
        this.doneTold.add(report);
        this.notice('wsDoneLocked', 'info');
      }
      return null;
    }
    return st.viewPageId;
  }

  mayTouch(id: string): boolean {
    return this.get().leads || this.owners.get(id) === this.viewer.id;
  }

  tapReadonly(): void {
    const st = this.get();
    if (this.viewer.isTeacher || this.kind !== 'board' || st.canWrite) return;
    if (this.now() - this.revokedToldAt < REVOKE_TOLD_MS) return;
    this.revokedToldAt = this.now();
    this.notice(st.closed ? 'bClosed' : this.revoked ? 'bRevoked' : 'bNotAllowed', 'info');
  }

  protected override dropGestures(): void {
    this.abortStroke();
    if (this.erasing) this.endErase();
    this.typing = null;
    if (this.nudgeAcc) this.flushNudge();
  }
}
