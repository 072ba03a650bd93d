/**
 * What the GPU worker must hear about a page: a numeric handle per object id, and the objects
 * added, changed (the engine replaces an object when it changes, so identity tells) and removed
 * since the copy last sent, with the full z order. A page change resets everything and clears the
 * handle table (numbers keep increasing); a new look (chalk, palette, laid-out formulas) sends the
 * objects again. Workload: a page of thousands of strokes where one changes per frame.
 */
import { BOARD_W } from '../model/constants';
import { bgPatternOf } from '../model/backgrounds';
import type { BObject, PageState } from '../model/types';
import { ordered } from '../model/zOrder';
import { ruledKey } from '../render/background';
import { gpuObject, type GpuLook } from './objects';
import type { PageChanges } from './protocol';

/** The background key the worker draws: the page image, a ruled pattern as an image, or none. */
export function backgroundKey(page: Pick<PageState, 'bg' | 'background'>, scale: number): string | null {
  if (page.bg) return page.bg;
  const pattern = bgPatternOf(page.background);
  if (pattern === 'dots' || pattern === 'plain') return null;
  return ruledKey(page.background ?? 'plain', BOARD_W * scale);
}

export class HandleTable {
  private readonly byId = new Map<string, number>();
  private next = 1;

  handle(id: string): number {
    let h = this.byId.get(id);
    if (h === undefined) {
      h = this.next++;
      this.byId.set(id, h);
    }
    return h;
  }

  known(id: string): number | undefined {
    return this.byId.get(id);
  }

  forget(id: string): void {
    this.byId.delete(id);
  }

  /** A new page: every id gets a new number, numbers keep increasing. */
  clear(): void {
    this.byId.clear();
  }
}

export class PageDiff {
  readonly handles = new HandleTable();
  private sent = new Map<string, BObject>();
  private pageId: string | null = null;
  private look: GpuLook | null = null;
  private bg: string | null | undefined = undefined;

  /** The changes since the last call, none when there are none. */
  page(pageId: string, page: PageState, look: GpuLook, bgKey: string | null): PageChanges | null {
    const reset = pageId !== this.pageId;
    const relook = !reset && this.look !== null && !sameLook(this.look, look);
    if (reset) {
      this.handles.clear();
      this.sent = new Map();
      this.pageId = pageId;
      this.bg = undefined;
    }
    this.look = look;
    const objects = ordered(page);
    const ups = [];
    for (const o of objects) {
      if (!relook && this.sent.get(o.id) === o) continue;
      this.sent.set(o.id, o);
      ups.push(gpuObject(o, this.handles.handle(o.id), look));
    }
    const dels: number[] = [];
    for (const id of this.sent.keys()) {
      if (page.objects.has(id)) continue;
      const h = this.handles.known(id);
      if (h !== undefined) dels.push(h);
      this.sent.delete(id);
      this.handles.forget(id);
    }
    const bgChanged = bgKey !== this.bg;
    if (!reset && ups.length === 0 && dels.length === 0 && !bgChanged) return null;
    this.bg = bgKey;
    const order = new Uint32Array(objects.length);
    objects.forEach((o, i) => (order[i] = this.handles.handle(o.id)));
    return { reset, ups, dels, order, ...(bgChanged ? { bg: bgKey } : {}) };
  }

  /** Handles of ids that are on the page (skip sets, drags). */
  handlesOf(ids: Iterable<string>): Uint32Array {
    const out: number[] = [];
    for (const id of ids) {
      const h = this.handles.known(id);
      if (h !== undefined) out.push(h);
    }
    return Uint32Array.from(out);
  }

  /** Forget everything: the next page is sent whole. */
  invalidate(): void {
    this.pageId = null;
  }
}

function sameLook(a: GpuLook, b: GpuLook): boolean {
  return a.chalk === b.chalk && a.palette === b.palette && a.chalkPalette === b.chalkPalette;
}
