/**
 * Owners of objects, clearing a page or part of it, restoring a clear, and the queries the
 * clearing dialog reads.
 */
import { ops } from '../model/opBuilders';
import type { BObject, PageState } from '../model/types';
import type { OpDelivery } from '../sync';
import { withoutEntry, type UndoEntry } from '../undo';
import { ClearScope, type Op } from '../wire';
import { authorsOf, idsInScope, strokeCount, type AuthorInk, type ClearTarget } from './clearScope';
import { CLEAR_ACK_MS, CLEAR_KEEP_MS, CLEAR_UNDO_MS, LOAD_OPS_PAGE, OWNER_OPS_REQUESTS } from './constants';
import { ownersFromLog } from './owners';
import { ACK_TIMEOUT } from './types';
import { PageList } from './pageList';
import type { PageRec, OwnClear } from './engineCore';

export abstract class Clearing extends PageList {
  // ==== owners and clearing =====================================================================

  /** Owners of a page's objects that no snapshot named, read once from the page's op log. */
  resolveOwners(pageId?: string): Promise<void> {
    const rec = this.rec(pageId ?? this.get().viewPageId);
    const page = rec?.state;
    if (!rec || !page) return Promise.resolve();
    const unknown = new Set([...page.objects.keys()].filter((id) => !this.owners.has(id)));
    if (unknown.size === 0) return Promise.resolve();
    if (rec.ownersResolved) return rec.ownersResolved;
    rec.ownersResolved = (async () => {
      let since = 0;
      for (let i = 0; i < OWNER_OPS_REQUESTS && unknown.size > 0; i++) {
        const body = await this.sync.loadOps(since, LOAD_OPS_PAGE, rec.info.id);
        ownersFromLog(body.ops, this.owners, unknown);
        const last = body.ops[body.ops.length - 1];
        if (!body.more || !last) break;
        since = Number(last.seq);
      }
    })().catch(() => {
      rec.ownersResolved = null;
    });
    return rec.ownersResolved;
  }

  authorsOnPage(pageId?: string): AuthorInk[] {
    const page = this.page(pageId);
    return page ? authorsOf(page.objects.values(), this.owners, this.staffSet(), (u) => this.nameOf(u)) : [];
  }

  inkCountFor(target: ClearTarget, pageId?: string): number {
    const page = this.page(pageId);
    if (!page) return 0;
    const ids = new Set(idsInScope(page.objects.values(), this.owners, target, this.staffSet()));
    return strokeCount([...page.objects.values()].filter((o) => ids.has(o.id)));
  }

  highlightAuthor(uid: string | null): void {
    this.set({ highlightUid: uid });
  }

  /** The objects of the author being previewed before a clear. */
  highlightedObjects(): BObject[] {
    const uid = this.get().highlightUid;
    const page = this.page();
    if (uid === null || !page) return [];
    return [...page.objects.values()].filter((o) => this.owners.get(o.id) === uid);
  }

  /** Formula runs in the clear's scope. */
  mathCountFor(target: ClearTarget, pageId?: string): number {
    return this.mathObjectsFor(target, pageId).reduce((n, o) => n + (o.props.runs?.filter((r) => r.math).length ?? 0), 0);
  }

  /** Boxes with formulas in the clear's scope. */
  mathObjectsFor(target: ClearTarget, pageId?: string): BObject[] {
    const page = this.page(pageId);
    if (!page) return [];
    const ids = new Set(idsInScope(page.objects.values(), this.owners, target, this.staffSet()));
    return [...page.objects.values()].filter((o) => ids.has(o.id) && (o.props.runs?.some((r) => r.math) ?? false));
  }

  /** LaTeX and plain text of every formula run of a page. */
  mathOnPage(pageId?: string): { latex: string; text: string }[] {
    const page = this.page(pageId);
    if (!page) return [];
    return [...page.objects.values()].flatMap((o) => (o.props.runs ?? []).flatMap((r) => (r.math ? [{ latex: r.math, text: r.text }] : [])));
  }

  /** A workspace has content: more than one page, an assigned page, or an object on a loaded page. */
  hasContent(): boolean {
    const live = this.order();
    if (live.length > 1) return true;
    return live.some((id) => {
      const r = this.rec(id);
      return r !== undefined && (r.info.assigned === true || (r.state?.objects.size ?? 0) > 0);
    });
  }

  /** The newest assigned page after the one in view. */
  newestAssignedAhead(): string | null {
    const order = this.order();
    const after = order.slice(order.indexOf(this.get().viewPageId) + 1);
    for (let i = after.length - 1; i >= 0; i--) if (this.rec(after[i] as string)?.info.assigned) return after[i] as string;
    return null;
  }

  /**
   * Takes the corrections off a page: on a shown work every author's ink but the owner's, elsewhere
   * the staff's ink. Nothing to take off → 0, nothing sent.
   */
  async clearCorrections(pageId?: string): Promise<number> {
    const id = pageId ?? this.get().viewPageId;
    if (!this.viewer.isTeacher || !this.page(id)) return 0;
    await this.resolveOwners(id);
    const page = this.page(id);
    if (!page) return 0;
    const ownerUid = this.get().perm.ownerUid;
    const staff = this.staffSet();
    const corrects = (uid: string) => (this.kind === 'workspace' && ownerUid ? uid !== ownerUid : staff.has(uid));
    const uids = new Set<string>();
    for (const objectId of page.objects.keys()) {
      const uid = this.owners.get(objectId);
      if (uid !== undefined && corrects(uid)) uids.add(uid);
    }
    if (uids.size === 0) return 0;
    return this.clear({ scope: 'authors', uids: [...uids].sort() }, id);
  }

  clearPage(pageId?: string): Promise<number> {
    return this.clear({ scope: 'all' }, pageId);
  }

  /**
   * Clears a page or part of it. The page changes only once the server has taken the clear (its
   * acknowledgement or broadcast, whichever comes first); after 10 s without either it is
   * withdrawn and reported failed — and still said when it lands after all.
   */
  async clear(target: ClearTarget, pageId?: string): Promise<number> {
    const st = this.get();
    const id = pageId ?? st.viewPageId;
    const rec = this.rec(id);
    if (!this.viewer.isTeacher || st.closed || !rec?.state) return 0;
    if (this.kind === 'workspace' && (!st.perm.showcase || target.scope !== 'authors')) return 0;
    if (target.scope !== 'all') await this.resolveOwners(id);
    const page = rec.state;
    if (!page) return 0;
    let ids = idsInScope(page.objects.values(), this.owners, target, this.staffSet());
    if (this.kind === 'workspace' && st.perm.ownerUid) ids = ids.filter((o) => this.owners.get(o) !== st.perm.ownerUid);
    if (target.scope !== 'all' && ids.length === 0) return 0;
    const count = strokeCount(ids.flatMap((o) => page.objects.get(o) ?? []));
    const op =
      target.scope === 'all'
        ? ops.clearPage(id)
        : ops.clearScoped(id, target.scope === 'students' ? ClearScope.STUDENTS : ClearScope.AUTHORS, target.scope === 'authors' ? target.uids : [], []);
    if (!this.queueOk()) return 0;
    const opId = this.sync.send(op);
    const own: OwnClear = { opId, pageId: id, target, ids, landed: false, seq: 0, failed: false };
    this.ownClears.set(opId, own);
    const outcome = await this.waitFor(opId, CLEAR_ACK_MS, () => {
      own.failed = true;
    });
    if (!outcome.ok) {
      if (outcome.reason === ACK_TIMEOUT) own.failed = true;
      else this.ownClears.delete(opId);
      return 0;
    }
    return count;
  }

  /** An own clear was taken (acknowledged, or its broadcast came first): the page changes now. */
  protected override clearLanded(opId: string, seq: number, canonical: Op | null): void {
    const own = this.ownClears.get(opId);
    if (!own || own.landed) return;
    own.landed = true;
    own.seq = seq;
    const rec = this.rec(own.pageId);
    const page = rec?.state;
    const removed = new Map<string, BObject>();
    // The server names what it removed; the page as held may also show own adds it has not taken
    // yet (they come back with their echo), so only the named objects go. A page that already
    // applied the broadcast has nothing left to do.
    if (page && page.seq < seq) {
      const listed = canonical?.kind.case === 'clearPage' ? canonical.kind.value.objectIds : [];
      for (const id of listed) {
        const o = page.objects.get(id);
        if (!o) continue;
        page.objects.delete(id);
        removed.set(id, o);
      }
      this.keep(seq, own.pageId, removed, listed, this.othersPending(own.pageId, opId));
      this.dropFromSelection(page);
      this.draw(own.pageId, 'static');
      this.thumbs.touch(own.pageId);
    }
    const n = this.pagePosition(own.pageId);
    let entry: UndoEntry | null = null;
    if (own.target.scope === 'all' && removed.size > 0) {
      const owners = new Map<string, string>();
      for (const id of removed.keys()) {
        const u = this.owners.get(id);
        if (u !== undefined) owners.set(id, u);
      }
      entry = { kind: 'clear', pageId: own.pageId, objs: [...removed.values()], owners };
      this.pushUndo(entry);
    }
    if (own.failed) {
      this.set({ clearsLanded: this.get().clearsLanded + 1 });
      this.notice('bCleared', 'ok', { n });
      return;
    }
    if (own.target.scope === 'all') this.notice('bCleared', 'ok', { n });
    const names = own.target.scope === 'authors' ? own.target.uids.map((u) => this.nameOf(u)) : [];
    this.clearOffer = { entry, clear: own };
    this.set({ lastClear: { pageId: own.pageId, target: own.target.scope, count: strokeCount(removed.values()), names, until: this.now() + CLEAR_UNDO_MS } });
    this.later(() => {
      if (this.clearOffer?.clear === own) {
        this.clearOffer = null;
        this.set({ lastClear: null });
      }
    }, CLEAR_UNDO_MS);
  }

  /**
   * Keeps what a clear removed for a restore. `unsure`: own edits of the page were still on their
   * way, so a removed object may show a change the server never took; a restore then reads the
   * page again rather than trust the copy.
   */
  protected keep(seq: number, pageId: string, objects: Map<string, BObject>, listed: readonly string[], ownPending: boolean): void {
    let k = this.kept.get(seq);
    if (k) for (const [id, o] of objects) k.objects.set(id, o);
    else {
      k = { pageId, objects, until: this.now() + CLEAR_KEEP_MS, unsure: false };
      this.kept.set(seq, k);
    }
    // A listed object this page did not hold (an own delete of it was on its way) cannot be put
    // back from here either.
    const kept = k;
    if (ownPending || listed.some((id) => !kept.objects.has(id))) k.unsure = true;
    const now = this.now();
    for (const [s, kc] of this.kept) if (kc.until < now) this.kept.delete(s);
  }

  /** Own ops of a page still on their way, besides `opId`. */
  protected othersPending(pageId: string, opId: string): boolean {
    return this.sync.pendingOf(pageId).some((op) => op.opId !== opId);
  }

  /** A committed clear on a held page. */
  protected override clearApplied(rec: PageRec, d: OpDelivery, removed: BObject[], partial: boolean): void {
    const k = d.op.kind;
    if (k.case !== 'clearPage') return;
    const pageId = rec.info.id;
    const own = this.ownClears.get(d.op.opId);
    if (own && !own.landed) this.clearLanded(d.op.opId, d.seq, d.op);
    // Only what the server removed can come back; own adds it had not taken yet are not kept.
    const listed = new Set(k.value.objectIds);
    const gone = listed.size > 0 ? removed.filter((o) => listed.has(o.id)) : removed;
    this.keep(d.seq, pageId, new Map(gone.map((o) => [o.id, o])), k.value.objectIds, this.othersPending(pageId, d.op.opId));
    this.ownClears.delete(d.op.opId);
    this.draw(pageId, 'static');
    if (own || d.own) return;
    if (partial && k.value.objectIds.length === 0) {
      void this.reloadPage(pageId);
      return;
    }
    if (!this.viewer.isTeacher && this.kind === 'board' && pageId === this.get().viewPageId) {
      const name = this.staffLabel(d.uid);
      if (!partial) this.notice(name ? 'bPageClearedBy' : 'bPageClearedT', 'info', name ? { name } : undefined);
      else {
        const hitMe = k.value.authors.length > 0 ? k.value.authors.includes(this.viewer.id) : removed.some((o) => this.owners.get(o.id) === this.viewer.id);
        if (hitMe) this.notice(name ? 'bClearedMineBy' : 'bClearedMine', 'info', name ? { name } : undefined);
      }
    }
  }

  /** A committed restore: the kept objects of that clear come back; without them the page is read again. */
  protected override restoreApplied(rec: PageRec, page: PageState, clearSeq: number, live: boolean): void {
    const kept = this.kept.get(clearSeq);
    if (!kept || kept.unsure) {
      if (live) void this.reloadPage(rec.info.id);
      else this.rereadAfterLoad.add(rec.info.id);
      return;
    }
    for (const [id, o] of kept.objects) if (!page.objects.has(id)) page.objects.set(id, o);
    this.draw(rec.info.id, 'static');
  }

  /** The toast's undo: puts the kept objects back and asks the server to restore them. */
  async undoClear(): Promise<boolean> {
    const offer = this.clearOffer;
    if (!offer || this.get().lastClear === null) return false;
    this.clearOffer = null;
    this.set({ lastClear: null });
    const own = offer.clear;
    const rec = this.rec(own.pageId);
    const page = rec?.state;
    const kept = this.kept.get(own.seq);
    if (!page || !kept) return false;
    const back = [...kept.objects.values()].filter((o) => !page.objects.has(o.id));
    for (const o of back) page.objects.set(o.id, o);
    this.draw(own.pageId, 'static');
    if (offer.entry) {
      this.history = withoutEntry(this.history, offer.entry);
      this.set({ canUndo: this.history.undo.length > 0, canRedo: this.history.redo.length > 0 });
    }
    const outcome = await this.sendAndWait(ops.restore(own.pageId, own.seq), () => {
      for (const o of back) page.objects.delete(o.id);
      this.draw(own.pageId, 'static');
    });
    return outcome.ok;
  }
}
