/**
 * Reading pages: snapshot, catch-up, images of the page in view and the ops that arrived
 * meanwhile; then the other pages one at a time and background images ahead for thumbnails.
 */
import { fromProtoObject } from '../model/wireProps';
import { newPage, type PageState } from '../model/types';
import { LOAD_OPS_PAGE, LOAD_OPS_REQUESTS, PAGE_IMAGE_WAIT_MS } from './constants';
import { nearestFirst } from './pageOrder';
import { primeOrder } from './thumbnails';
import { UndoSteps } from './undoSteps';
import type { PageRec } from './engineCore';

export abstract class PageLoading extends UndoSteps {
  // ==== pages ====================================================================================

  /** Reads a page: snapshot, its ops since, images of the page in view, then what arrived meanwhile. */
  override loadPage(id: string): Promise<void> {
    const rec = this.rec(id);
    if (!rec || this.disposed) return Promise.resolve();
    if (rec.info.load !== 'idle' && rec.info.load !== 'error') return rec.loading ?? Promise.resolve();
    rec.info.load = 'loading';
    rec.buffer = [];
    this.publishPages();
    rec.loading = this.readPage(rec).finally(() => {
      rec.loading = null;
    });
    return rec.loading;
  }

  protected async readPage(rec: PageRec): Promise<void> {
    const id = rec.info.id;
    // Own transforms sent before this read are part of the page read only once committed: their
    // echoes, in the catch-up or later, must be applied. (No edit reaches a page while it loads.)
    for (const own of this.ownXf.values()) if (own.pageId === id) own.applied = false;
    try {
      const state = await this.readSnapshot(rec);
      const loading: PageRec = { ...rec, state };
      for (let i = 0; i < LOAD_OPS_REQUESTS; i++) {
        const body = await this.sync.loadOps(state.seq, LOAD_OPS_PAGE, id);
        for (const b of body.ops) {
          if (!b.op || b.op.pageId !== id) continue;
          this.applyCommitted(loading, state, { seq: Number(b.seq), op: b.op, uid: b.uid, late: b.late, own: false }, false);
        }
        if (!body.more || body.ops.length === 0) break;
      }
      if (this.disposed) return;
      if (id === this.get().viewPageId) await this.waitImages(state);
      if (this.disposed || rec.info.deleted) return;
      const buffered = rec.buffer ?? [];
      rec.buffer = null;
      rec.state = state;
      rec.info.load = 'ready';
      for (const d of buffered) this.applyCommitted(rec, state, d, false);
      this.publishPages();
      this.draw(id, 'static');
      this.thumbs.touch(id);
      if (this.rereadAfterLoad.delete(id)) {
        void this.reloadPage(id);
        return;
      }
      if (id === this.get().viewPageId) this.primeAround(id);
      this.loadOthers();
    } catch {
      if (this.disposed) return;
      rec.buffer = null;
      rec.info.load = 'error';
      this.publishPages();
    }
  }

  /**
   * The page as its snapshot has it, with the owners it names. Only the page outlives this call:
   * the decoded snapshot is let go before the catch-up is read.
   */
  protected async readSnapshot(rec: PageRec): Promise<PageState> {
    const snap = await this.sync.loadSnapshot(rec.info.id);
    const state = newPage(Number(snap.seq));
    if (rec.info.background !== undefined) state.background = rec.info.background;
    if (snap.view && snap.view.zoom !== 0) state.view = { x: snap.view.x, y: snap.view.y, zoom: snap.view.zoom };
    for (const o of snap.objects) {
      state.objects.set(o.id, fromProtoObject(o));
      if (o.uid !== '') this.owners.set(o.id, o.uid);
    }
    return state;
  }

  protected async waitImages(page: PageState): Promise<void> {
    const load = this.opts.loadImage;
    const url = this.opts.assetUrl;
    if (!load || !url) return;
    const assets = [...page.objects.values()].flatMap((o) => (o.props.assetId ? [o.props.assetId] : []));
    if (assets.length === 0) return;
    let timer: unknown = null;
    await Promise.race([
      Promise.allSettled(assets.map((a) => load(url(a)))),
      new Promise<void>((resolve) => {
        timer = this.later(resolve, this.opts.pageImageWaitMs ?? PAGE_IMAGE_WAIT_MS);
      }),
    ]);
    this.cancel(timer);
  }

  /** After the first page in view: the others without a thumbnail, one at a time, nearest first. */
  protected loadOthers(): void {
    if (this.backgroundLoad) return;
    this.backgroundLoad = true;
    const run = async () => {
      for (;;) {
        if (this.disposed) return;
        const order = this.order();
        const next = nearestFirst(order, this.get().viewPageId).find((id) => {
          const r = this.rec(id);
          return r !== undefined && r.info.load === 'idle' && r.info.thumb === null;
        });
        if (next === undefined) break;
        await this.loadPage(next);
      }
      this.backgroundLoad = false;
    };
    void run();
  }

  /** Background images of the file pages around the open one, loaded ahead for their thumbnails. */
  protected primeAround(pageId: string): void {
    const wanted = (id: string) => {
      const r = this.rec(id);
      return r !== undefined && r.info.sourceIdx !== undefined && r.info.thumb === null && this.bgUrls.has(id);
    };
    this.primer.set(primeOrder(this.order(), pageId, wanted));
  }

  retryPage(): void {
    const id = this.get().viewPageId;
    if (this.rec(id)?.info.load === 'error') void this.loadPage(id);
  }

  /** Reads a page again from its snapshot. */
  protected override reloadPage(id: string): Promise<void> {
    const rec = this.rec(id);
    if (!rec || rec.info.load === 'loading') return Promise.resolve();
    rec.info.load = 'idle';
    rec.state = null;
    return this.loadPage(id);
  }
}
