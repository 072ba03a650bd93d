/**
 * Everyone's committed ops, applied in seq order (own echoes included): board-level kinds, page
 * content, own pending transforms rebased on others' changes, and the pages' work state.
 */
import { applyToPage } from '../model/applyToPage';
import { backgroundOf } from '../model/backgrounds';
import { addOwnerOf } from '../model/helpers';
import { transformObject } from '../model/integerTransform';
import type { BObject, PageInfo, PageState } from '../model/types';
import type { OpDelivery } from '../sync';
import type { Op } from '../wire';
import { PAGE_CLEARS_KEPT, PERM_EDITOR_MS } from './constants';
import { strokeKeyOf } from './rejections';
import { SyncFollowing } from './syncFollowing';
import type { PageRec } from './engineCore';

export abstract class CommittedOps extends SyncFollowing {
  // ==== committed ops ============================================================================

  protected override onOp(d: OpDelivery): void {
    if (this.disposed) return;
    const op = d.op;
    const k = op.kind;
    const pageId = op.pageId;
    if (k.case === 'clearPage') {
      const list = this.clearsSeen.get(pageId) ?? [];
      list.push({ seq: d.seq, online: this.syncSeen.status === 'online' });
      if (list.length > PAGE_CLEARS_KEPT) list.shift();
      this.clearsSeen.set(pageId, list);
    }
    switch (k.case) {
      case 'addPage':
        return this.remoteAddPage(d);
      case 'deletePage':
        return this.remoteDeletePage(k.value.pageId || pageId, d.own);
      case 'setCurrentPage':
        return;
      case 'setPermission':
        if (!d.own) {
          const perm = this.get().perm;
          const writers = [...new Set(k.value.writers)];
          this.actor = { uid: d.uid, at: this.now() };
          this.set({ perm: { ...perm, writers, auto: k.value.writersAuto, stage: writers.includes(perm.stage) ? perm.stage : '', version: perm.version + 1 } });
          if (this.viewer.isTeacher && d.uid !== this.viewer.id && this.staffSet().has(d.uid)) {
            const editor = { uid: d.uid, name: this.staffLabel(d.uid), at: this.now() };
            this.set({ permEditor: editor });
            this.later(() => {
              if (this.get().permEditor === editor) this.set({ permEditor: null });
            }, PERM_EDITOR_MS);
          }
        }
        return;
      case 'setWorkDone':
      case 'setAssignmentState':
        return this.workState(d);
      case 'setBoardOptions':
      case 'setBoardVisible':
      case 'setViewLock':
      case 'setShowcase':
      case 'setStageSource':
      case 'setStageFrame':
      case 'setPlayback':
      case 'tabsChanged':
      case undefined:
        return;
      default:
        break;
    }
    const rec = this.rec(pageId);
    if (!rec) return;
    if (rec.info.load === 'loading' && rec.buffer) {
      rec.buffer.push(d);
      return;
    }
    const page = rec.state;
    if (!page) {
      if (k.case === 'setPageBackground') this.noteBackground(rec, op);
      this.settleOwnEcho(d);
      return;
    }
    this.applyCommitted(rec, page, d, true);
  }

  /** Bookkeeping of an own echo that does not touch a page held now. */
  protected settleOwnEcho(d: OpDelivery): void {
    const k = d.op.kind;
    if (k.case === 'transformObjects') this.ownXf.delete(d.op.opId);
    if (k.case === 'delete') this.cutSet.delete(k.value.id);
    if (k.case === 'clearPage') this.clearLanded(d.op.opId, d.seq, d.op);
  }

  /** One committed op on a held page, in seq order. `live`: delivered now (not read while loading). */
  protected applyCommitted(rec: PageRec, page: PageState, d: OpDelivery, live: boolean): void {
    const { op, seq } = d;
    const k = op.kind;
    const pageId = rec.info.id;
    if (seq <= page.seq) {
      this.settleOwnEcho(d);
      return;
    }
    // Own echoes that must not be applied as they are.
    if (k.case === 'addObject' && k.value.object && this.cutSet.has(k.value.object.id)) {
      page.seq = seq;
      return;
    }
    if (k.case === 'delete') this.cutSet.delete(k.value.id);
    if (k.case === 'transformObjects') {
      const own = this.ownXf.get(op.opId);
      if (own) {
        this.ownXf.delete(op.opId);
        if (own.applied) {
          page.seq = seq;
          if (own.dirty) void this.reloadPage(pageId);
          return;
        }
      }
    }
    if (k.case === 'setPageBackground') this.noteBackground(rec, op);
    const change = applyToPage(page, op, d.uid, seq);
    switch (change.kind) {
      case 'add': {
        const o = page.objects.get(change.id) as BObject;
        const owner = addOwnerOf(op, d.uid);
        this.owners.set(o.id, owner);
        this.inkAt.set(owner, this.now());
        this.rebaseOwn(page, o.id, false);
        if (live) this.drawAdded(pageId, page, o);
        break;
      }
      case 'props':
        this.rebaseOwn(page, change.id, false);
        if (live) this.draw(pageId, 'region', page.objects.get(change.id));
        this.unpinnedForStudent(change.id, page, d);
        break;
      case 'transform':
        if (!d.own || !this.ownXf.has(op.opId)) for (const id of change.ids) this.rebaseOwn(page, id, true);
        if (live) this.draw(pageId, 'static');
        break;
      case 'delete':
      case 'reorder':
        if (live) this.draw(pageId, 'static');
        break;
      case 'clear':
        this.clearApplied(rec, d, change.removed, change.partial);
        break;
      case 'restore':
        this.restoreApplied(rec, page, change.clearSeq, live);
        break;
      case 'background':
        this.thumbs.now(pageId);
        if (live) this.draw(pageId, 'static');
        break;
      case 'view':
        this.viewCommitted(pageId, d, live);
        break;
      default:
        break;
    }
    if (change.kind === 'delete' || change.kind === 'clear') this.dropFromSelection(page);
    if (live) {
      this.thumbs.touch(pageId);
      if (d.late && !d.own && this.viewer.isTeacher && this.kind === 'board' && d.uid !== this.viewer.id) {
        const key = strokeKeyOf(op);
        if (key !== null) this.late.add(d.uid, key, this.pagePosition(pageId));
      }
    }
  }

  /**
   * Someone's op replaced an object that an own transform not yet echoed also moves: the server
   * ordered theirs first, so a wholesale replacement gets the transform again; another transform
   * does not commute, and the page is read again once ours lands.
   */
  protected rebaseOwn(page: PageState, id: string, byTransform: boolean): void {
    if (this.ownXf.size === 0) return;
    for (const own of this.ownXf.values()) {
      if (!own.applied || !own.ids.has(id)) continue;
      if (byTransform) {
        own.dirty = true;
        continue;
      }
      const o = page.objects.get(id);
      if (!o) continue;
      const moved = transformObject(o, own.t);
      if (moved) page.objects.set(id, moved);
    }
  }

  protected noteBackground(rec: PageRec, op: Op): void {
    if (op.kind.case !== 'setPageBackground') return;
    rec.info.background = backgroundOf(op.kind.value.background);
    this.publishPages();
    this.thumbs.now(rec.info.id);
  }

  protected unpinnedForStudent(id: string, page: PageState, d: OpDelivery): void {
    if (this.viewer.isTeacher || d.own) return;
    if (page.objects.get(id)?.props.locked && this.get().selection.includes(id)) {
      this.set({ selection: this.get().selection.filter((s) => s !== id), selectedId: null });
    }
  }

  protected dropFromSelection(page: PageState): void {
    const sel = this.get().selection;
    if (sel.length === 0) return;
    const kept = sel.filter((id) => page.objects.has(id));
    if (kept.length !== sel.length) this.set({ selection: kept, selectedId: kept[0] ?? null });
  }

  protected workState(d: OpDelivery): void {
    const k = d.op.kind;
    const pageId = d.op.pageId;
    const rec = this.rec(pageId);
    if (!rec) return;
    const info = rec.info;
    if (k.case === 'setAssignmentState') {
      const v = k.value;
      if (info.broadcastId && v.broadcastId !== info.broadcastId) return;
      info.broadcastId = v.broadcastId;
      info.withdrawn = v.withdrawn;
      const due = Number(v.dueAtMs);
      if (due > 0) info.dueAtMs = due;
      else delete info.dueAtMs;
    } else if (k.case === 'setWorkDone') {
      const v = k.value;
      if (info.broadcastId && v.broadcastId !== info.broadcastId) return;
      this.markDone(info, v.done, Number(v.atMs) || this.serverNowMs(), v.late);
    }
    this.publishPages();
  }

  /** A page's done report: its time and lateness, or none. */
  protected markDone(info: PageInfo, done: boolean, atMs: number, late: boolean): void {
    if (done) {
      info.doneAtMs = atMs;
      info.doneLate = late;
    } else {
      delete info.doneAtMs;
      delete info.doneLate;
    }
  }
}
