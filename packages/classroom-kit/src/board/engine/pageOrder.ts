/**
 * Page order as the server keeps it: live pages by `idx`, then id. Adding a page at an index
 * shifts the live pages at or after it by one; deleting one closes the gap, so every device numbers
 * pages the way the server does and two pages added at once land in the same order everywhere.
 */

export interface Placed {
  readonly id: string;
  readonly idx: number;
  readonly deleted: boolean;
}

export function byPlace(a: Placed, b: Placed): number {
  if (a.idx !== b.idx) return a.idx - b.idx;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** The live pages in page order. */
export function livePages<T extends Placed>(pages: Iterable<T>): T[] {
  return [...pages].filter((p) => !p.deleted).sort(byPlace);
}

/** Places after an `AddPage` of `addedId` at `idx`: other live pages at or after it move up one. */
export function placesAfterAdd<T extends Placed>(pages: Iterable<T>, addedId: string, idx: number): Map<string, number> {
  const moves = new Map<string, number>();
  for (const p of pages) {
    if (p.id !== addedId && !p.deleted && p.idx >= idx) moves.set(p.id, p.idx + 1);
  }
  moves.set(addedId, idx);
  return moves;
}

/** Places after a `DeletePage`: live pages after the deleted one move down one. */
export function placesAfterDelete<T extends Placed>(pages: Iterable<T>, deletedId: string, deletedIdx: number): Map<string, number> {
  const moves = new Map<string, number>();
  for (const p of pages) {
    if (p.id !== deletedId && !p.deleted && p.idx > deletedIdx) moves.set(p.id, p.idx - 1);
  }
  return moves;
}

/** Index of a new page: after the last live page, or the requested one when it is smaller. */
export function newPageIdx(pages: Iterable<Placed>, requested?: number): number {
  let last = -1;
  for (const p of pages) if (!p.deleted) last = Math.max(last, p.idx);
  const end = last + 1;
  return requested !== undefined && requested >= 0 && requested < end ? Math.floor(requested) : end;
}

/** The page that takes a removed page's place: the previous live page, else the next. */
export function neighbourOf(order: readonly string[], id: string): string | null {
  const i = order.indexOf(id);
  if (i < 0) return order[0] ?? null;
  return order[i - 1] ?? order[i + 1] ?? null;
}

/** Pages to load after the open one: next and previous alternately at growing distance. */
export function nearestFirst(order: readonly string[], openId: string): string[] {
  const at = order.indexOf(openId);
  if (at < 0) return [...order];
  const out: string[] = [];
  for (let d = 1; out.length < order.length - 1; d++) {
    const next = order[at + d];
    const prev = order[at - d];
    if (next !== undefined) out.push(next);
    if (prev !== undefined) out.push(prev);
    if (next === undefined && prev === undefined) break;
  }
  return out;
}
