/**
 * Which objects a clear takes, the students' ink on a page, and stroke counts. Pure over a page's
 * objects and the known owners.
 */
import type { BObject } from '../model/types';

export type ClearTarget = { scope: 'all' } | { scope: 'students' } | { scope: 'authors'; uids: readonly string[] };

export interface AuthorInk {
  readonly uid: string;
  readonly name: string;
  readonly count: number;
}

/** Ids in the clear's scope: all; objects of known owners who are not staff; objects of the given authors. */
export function idsInScope(
  objects: Iterable<BObject>,
  owners: ReadonlyMap<string, string>,
  target: ClearTarget,
  staff: ReadonlySet<string>,
): string[] {
  const out: string[] = [];
  for (const o of objects) {
    const owner = owners.get(o.id);
    const goes =
      target.scope === 'all'
        ? true
        : target.scope === 'students'
          ? owner !== undefined && !staff.has(owner)
          : owner !== undefined && target.uids.includes(owner);
    if (goes) out.push(o.id);
  }
  return out;
}

function isFormulaBox(o: BObject): boolean {
  return o.props.runs?.some((r) => r.math !== undefined && r.math !== '') ?? false;
}

/** Strokes among objects: grouped by `groupId` (pieces of one long stroke count once), formula boxes left out. */
export function strokeCount(objects: Iterable<BObject>): number {
  const keys = new Set<string>();
  for (const o of objects) {
    if (isFormulaBox(o)) continue;
    keys.add(o.groupId !== '' ? `g:${o.groupId}` : `o:${o.id}`);
  }
  return keys.size;
}

const collator = new Intl.Collator('vi');

/** Students with strokes on a page, most strokes first, then by name. */
export function authorsOf(
  objects: Iterable<BObject>,
  owners: ReadonlyMap<string, string>,
  staff: ReadonlySet<string>,
  nameOf: (uid: string) => string,
): AuthorInk[] {
  const byUid = new Map<string, BObject[]>();
  for (const o of objects) {
    const uid = owners.get(o.id);
    if (uid === undefined || staff.has(uid)) continue;
    const list = byUid.get(uid) ?? [];
    list.push(o);
    byUid.set(uid, list);
  }
  const out = [...byUid].map(([uid, list]) => ({ uid, name: nameOf(uid), count: strokeCount(list) }));
  return out.filter((a) => a.count > 0).sort((a, b) => b.count - a.count || collator.compare(a.name, b.name));
}
