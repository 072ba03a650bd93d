/** Owners of objects read back from a page's op log (snapshots of older servers carry none). */
import { addOwnerOf } from '../model/helpers';
import type { BoardOp } from '../wire';

/** Records the owner of every added object still unknown; returns how many were found. */
export function ownersFromLog(log: Iterable<BoardOp>, owners: Map<string, string>, unknown: Set<string>): number {
  let found = 0;
  for (const b of log) {
    const op = b.op;
    if (op?.kind.case !== 'addObject') continue;
    const id = op.kind.value.object?.id;
    if (id === undefined || !unknown.has(id)) continue;
    owners.set(id, addOwnerOf(op, b.uid));
    unknown.delete(id);
    found += 1;
  }
  return found;
}
