/**
 * The page list: turning pages, browsing, adding, deleting and re-backgrounding pages, locally
 * and as they arrive from others.
 */
import { backgroundOf, DEFAULT_BACKGROUND, type Background } from '../model/backgrounds';
import { PAGE_LIMIT } from '../model/constants';
import { ops } from '../model/opBuilders';
import { newPage } from '../model/types';
import type { OpDelivery } from '../sync';
import { livePages, neighbourOf, newPageIdx, placesAfterAdd, placesAfterDelete } from './pageOrder';
import type { WaitOutcome } from './types';
import { PageLoading } from './pageLoading';

/** The class's page and the page in view. */
type Places = { currentPageId: string; viewPageId: string };

export abstract class PageList extends PageLoading {
  /** Leaders move the class; closed boards and group boards only move the local view. */
  goPage(id: string): void {
    const st = this.get();
    const rec = this.rec(id);
    if (!rec || rec.info.deleted) return;
    // Staff watching a student's work and members of a group turn pages for themselves.
    if (!st.leads && this.kind === 'board') return;
    if (this.drawing) this.endStroke();
    this.flushNudge();
    if (st.closed || this.kind === 'workspace' || (this.kind === 'group' && !this.presenting)) {
      this.set({ viewPageId: id, selection: [], selectedId: null });
      void this.loadPage(id);
      return;
    }
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    this.set({ currentPageId: id, viewPageId: id, selection: [], selectedId: null });
    void this.loadPage(id);
    if (!this.queueOk()) return this.set(prev);
    const opId = this.sync.send(ops.setCurrentPage(id));
    this.ownPageMove = opId;
    this.reverts.set(opId, () => this.undoPageMove(prev));
  }

  /**
   * A refused own page move goes back to the pages it left: not while a later own move is on its
   * way (that one stands), and never back onto a page deleted meanwhile.
   */
  protected undoPageMove(prev: Places): void {
    if (this.ownPageMove !== null) return;
    this.set(this.placesBack(prev));
  }

  /**
   * The pages to stand on after a refused page edit: those it left while they are still live,
   * else the ones held now, else the class's page, else the first.
   */
  protected placesBack(prev: Places): Places {
    const order = this.order();
    const live = (id: string) => order.includes(id);
    const st = this.get();
    const otherwise = (held: string) => (live(held) ? held : live(this.syncSeen.currentPageId) ? this.syncSeen.currentPageId : (order[0] ?? ''));
    return {
      currentPageId: live(prev.currentPageId) ? prev.currentPageId : otherwise(st.currentPageId),
      viewPageId: live(prev.viewPageId) ? prev.viewPageId : otherwise(st.viewPageId),
    };
  }

  /** Group boards: while the group presents, page turns are sent and followed; the later one wins. */
  setPresenting(on: boolean): void {
    if (this.kind !== 'group') return;
    this.presenting = on;
  }

  /**
   * Viewers of a shown work: the page the showcase names, kept while the student turns pages; ''
   * (the showcase names none) follows the student's page again.
   */
  showPage(id: string): void {
    const st = this.get();
    if (this.kind !== 'workspace' || st.owner) return;
    const target = id === '' ? st.currentPageId : id;
    const rec = this.rec(target);
    if (!rec || rec.info.deleted) return;
    this.pinnedPage = id === '' ? null : id;
    if (this.drawing) this.endStroke();
    this.flushNudge();
    this.set({ viewPageId: target, selection: [], selectedId: null });
    void this.loadPage(target);
  }

  /**
   * The owner reports an assigned page done, or takes the report back: the page locks (or opens)
   * at once; the server's `SetWorkDone` confirms it. A report the server refused is taken back by
   * calling this again with the opposite value.
   */
  setWorkDone(pageId: string, done: boolean): boolean {
    const st = this.get();
    const rec = this.rec(pageId);
    if (this.kind !== 'workspace' || !st.owner || st.closed || !rec || rec.info.deleted || !rec.info.assigned) return false;
    if (done) {
      if (this.drawing?.pageId === pageId) this.endStroke();
      if (this.typing?.pageId === pageId) this.finishText();
      if (this.erasing?.pageId === pageId) this.endErase();
      this.flushNudge();
    }
    const at = this.serverNowMs();
    this.markDone(rec.info, done, at, done && rec.info.dueAtMs !== undefined && at > rec.info.dueAtMs);
    this.publishPages();
    return true;
  }

  goPrev(): void {
    this.goBy(-1);
  }

  goNext(): void {
    this.goBy(1);
  }

  protected goBy(d: number): void {
    const order = this.order();
    const next = order[order.indexOf(this.get().viewPageId) + d];
    if (next !== undefined) this.goPage(next);
  }

  /** Students on a class board, while following is off: only the local view moves. */
  browsePage(id: string): void {
    const st = this.get();
    if (st.leads || st.closed || st.viewLocked || !this.rec(id)) return;
    this.set({ viewPageId: id, browsing: id !== st.currentPageId });
    void this.loadPage(id);
  }

  browseBy(step: number): void {
    const order = this.order();
    const next = order[order.indexOf(this.get().viewPageId) + step];
    if (next !== undefined) this.browsePage(next);
  }

  /** The solving page on this board that points at a slide page of a material tab. */
  linkedPageOf(sourcePageId: string): string | null {
    for (const id of this.order()) if (this.rec(id)?.info.link?.pageId === sourcePageId) return id;
    return null;
  }

  /** Opens the solving page of a slide, adding it at the end when there is none yet. */
  async openSolvePage(link: { boardId: string; pageId: string }): Promise<string | null> {
    const existing = this.linkedPageOf(link.pageId);
    if (existing !== null) {
      this.goPage(existing);
      return existing;
    }
    const st = this.get();
    if (st.closed || !st.leads) return null;
    const id = this.newId();
    const live = [...this.recs.values()].filter((r) => !r.info.deleted && !r.hiding && !r.pendingAdd).map((r) => r.info);
    const idx = newPageIdx(live);
    const rec = this.newRec({ id, idx, deleted: false, thumb: null, load: 'ready', background: DEFAULT_BACKGROUND, link: { ...link, sourceIdx: 0 } });
    rec.state = { ...newPage(this.sync.getState().lastSeq), background: DEFAULT_BACKGROUND };
    rec.pendingAdd = true;
    this.recs.set(id, rec);
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    this.publishPages({ currentPageId: id, viewPageId: id });
    const outcome = await this.sendAndWait(ops.addLinkedPage(id, idx, link), () => {
      this.recs.delete(id);
      this.publishPages(this.get().viewPageId === id ? this.placesBack(prev) : {});
    });
    if (!outcome.ok) return null;
    if (this.get().currentPageId === id && this.kind === 'board' && this.queueOk()) this.ownPageMove = this.sync.send(ops.setCurrentPage(id));
    return id;
  }

  backToTeacherPage(): void {
    const st = this.get();
    this.set({ viewPageId: st.currentPageId, browsing: false });
    void this.loadPage(st.currentPageId);
  }

  /** A new page, loaded and empty, current and in view; reverted when refused. */
  async addPage(bg?: Background, at?: number): Promise<string | null> {
    const st = this.get();
    if (st.closed || !(st.leads || (this.kind === 'group' && st.canWrite))) return null;
    const live = [...this.recs.values()].filter((r) => !r.info.deleted && !r.hiding);
    const limit = live.some((r) => r.info.shareId) ? 200 : PAGE_LIMIT + live.filter((r) => r.info.sourceIdx !== undefined).length;
    if (live.length >= limit) {
      this.notice('bPageLimit', 'warn');
      return null;
    }
    const id = this.newId();
    const committed = live.filter((r) => !r.pendingAdd).map((r) => r.info);
    const idx = newPageIdx(committed, at);
    const background = bg ?? this.rec(st.viewPageId)?.info.background ?? DEFAULT_BACKGROUND;
    const rec = this.newRec({ id, idx, deleted: false, thumb: null, load: 'ready', background });
    rec.state = { ...newPage(this.sync.getState().lastSeq), background };
    rec.pendingAdd = true;
    this.recs.set(id, rec);
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    this.publishPages({ currentPageId: id, viewPageId: id, selection: [], selectedId: null });
    this.thumbs.now(id);
    const outcome = await this.sendAndWait(ops.addPage(id, idx, bg), () => {
      this.recs.delete(id);
      this.publishPages(this.get().viewPageId === id ? this.placesBack(prev) : {});
    });
    if (!outcome.ok) return null;
    if (this.get().currentPageId === id && this.kind === 'board' && this.queueOk()) {
      const opId = this.sync.send(ops.setCurrentPage(id));
      this.ownPageMove = opId;
    }
    return id;
  }

  insertBlankAfter(pageId?: string): Promise<string | null> {
    const rec = this.rec(pageId ?? this.get().viewPageId);
    const pos = rec ? this.order().indexOf(rec.info.id) : -1;
    return this.addPage('plain', pos + 1);
  }

  protected override remoteAddPage(d: OpDelivery): void {
    const k = d.op.kind;
    if (k.case !== 'addPage') return;
    const v = k.value;
    const id = v.pageId || d.op.pageId;
    let rec = this.rec(id);
    // Pages this device is deleting are still live for the server until that lands: they move too.
    const moves = placesAfterAdd([...this.recs.values()].filter((r) => !r.pendingAdd).map((r) => r.info), id, v.idx);
    for (const [pid, idx] of moves) {
      const r = this.rec(pid);
      if (r) r.info.idx = idx;
    }
    const background = v.background === 0 ? undefined : backgroundOf(v.background);
    if (!rec) {
      rec = this.newRec({ id, idx: v.idx, deleted: false, thumb: null, load: 'ready', background: background ?? DEFAULT_BACKGROUND });
      rec.state = { ...newPage(d.seq), background: background ?? DEFAULT_BACKGROUND };
      if (v.backgroundAssetId !== '') rec.state.bg = `bg:${id}`;
      this.recs.set(id, rec);
    } else {
      rec.pendingAdd = false;
      rec.info.idx = v.idx;
      rec.info.deleted = false;
      if (background !== undefined) rec.info.background = background;
    }
    const info = rec.info;
    if (v.assigned) info.assigned = true;
    if (v.title !== '') info.title = v.title;
    if (v.broadcastId !== '' && v.broadcastId !== info.broadcastId) {
      info.broadcastId = v.broadcastId;
      delete info.doneAtMs;
      delete info.doneLate;
    }
    if (v.shareId !== '') info.shareId = v.shareId;
    if (v.sourceIdx !== 0) info.sourceIdx = v.sourceIdx;
    this.publishPages();
    if (!d.own) this.thumbs.now(id);
    // A reconnect can name the class's page before the catch-up brings the op that added it.
    if (this.syncSeen.currentPageId === id) this.follow(id);
    const st = this.get();
    if (this.kind === 'workspace' && st.owner && v.assigned && !d.own && !st.closed) {
      if (this.typing) this.finishText();
      this.set({ viewPageId: id });
      this.opts.onAssigned?.({ pageId: id, title: v.title });
    }
  }

  /** Deletes a page: refused for the last page, assigned pages and pages of a file. */
  async deletePage(id?: string): Promise<boolean> {
    const st = this.get();
    const pageId = id ?? st.viewPageId;
    const rec = this.rec(pageId);
    if (!rec || rec.info.deleted || rec.hiding || st.closed || !st.leads) return false;
    const order = this.order();
    if (order.length <= 1) return this.refuse('bOnePage');
    if (rec.info.assigned) return this.refuse('wsAssignedKeep');
    if (rec.info.sourceIdx !== undefined) return this.refuse('mediaSourceKeep');
    const prev = { currentPageId: st.currentPageId, viewPageId: st.viewPageId };
    const neighbour = neighbourOf(order, pageId) ?? '';
    // A guess until the deletion lands: then the class is where the server's page order puts it.
    this.classGuess = st.currentPageId === pageId ? { deleted: pageId, guess: neighbour } : null;
    rec.hiding = true;
    this.publishPages({
      ...(st.currentPageId === pageId ? { currentPageId: neighbour } : {}),
      ...(st.viewPageId === pageId ? { viewPageId: neighbour } : {}),
    });
    if (this.get().viewPageId === neighbour) void this.loadPage(neighbour);
    const outcome = await this.sendAndWait(ops.deletePage(pageId), () => {
      rec.hiding = false;
      this.publishPages(this.placesBack(prev));
    });
    if (outcome.ok) this.notice('bDeleted', 'ok');
    return outcome.ok;
  }

  protected refuse(key: string): false {
    this.notice(key, 'warn');
    return false;
  }

  protected override remoteDeletePage(pageId: string, own: boolean): void {
    const rec = this.rec(pageId);
    if (!rec || rec.info.deleted) return;
    // The page that takes its place as every device and the server pick it: by the committed
    // order, with own pages still on their way in or out as the server has them.
    const committed = livePages([...this.recs.values()].filter((r) => !r.pendingAdd).map((r) => r.info)).map((p) => p.id);
    const moves = placesAfterDelete([...this.recs.values()].filter((r) => !r.pendingAdd).map((r) => r.info), pageId, rec.info.idx);
    for (const [pid, idx] of moves) {
      const r = this.rec(pid);
      if (r) r.info.idx = idx;
    }
    rec.info.deleted = true;
    rec.hiding = false;
    const st = this.get();
    const neighbour = neighbourOf(committed, pageId) ?? '';
    const mine = this.classGuess?.deleted === pageId ? this.classGuess : null;
    if (mine) this.classGuess = null;
    const guessed = own && mine !== null && st.currentPageId === mine.guess && this.ownPageMove === null;
    if (this.drawing?.pageId === pageId) {
      this.abortStroke();
      if (!st.leads) this.notice('bPageDeleted', 'warn');
    }
    this.publishPages({
      ...(st.currentPageId === pageId || (guessed && neighbour !== '') ? { currentPageId: neighbour } : {}),
      ...(st.viewPageId === pageId || (guessed && st.viewPageId === st.currentPageId && neighbour !== '') ? { viewPageId: neighbour } : {}),
    });
    const view = this.get().viewPageId;
    if (view !== st.viewPageId && view !== '') void this.loadPage(view);
  }

  setBackground(bg: Background, pageId?: string): Promise<WaitOutcome> {
    const st = this.get();
    const rec = this.rec(pageId ?? st.viewPageId);
    if (!rec || !st.leads || st.closed || rec.info.sourceIdx !== undefined) return Promise.resolve({ ok: false, reason: 'refused' });
    const before = rec.info.background;
    if ((before ?? DEFAULT_BACKGROUND) === bg) return Promise.resolve({ ok: true, seq: 0 });
    const set = (b: Background | undefined) => {
      if (b === undefined) delete rec.info.background;
      else rec.info.background = b;
      if (rec.state) {
        if (b === undefined) delete rec.state.background;
        else rec.state.background = b;
      }
      this.publishPages();
      this.thumbs.now(rec.info.id);
      this.draw(rec.info.id, 'static');
    };
    set(bg);
    return this.sendAndWait(ops.setPageBackground(rec.info.id, bg), () => set(before));
  }
}
