import { create } from '@bufbuild/protobuf';
import { ClearScope, OpSchema, type ClearPage, type Op } from '../wire';
import type { BProps } from './types';

/** The owner of an added object: the uid staff set on a student's behalf, else the sender. */
export function addOwnerOf(op: Op, sender: string): string {
  if (op.kind.case === 'addObject') {
    const uid = op.kind.value.object?.uid;
    if (uid) return uid;
  }
  return sender;
}

/** A clear of the whole page (older ops leave the scope unspecified). */
export function clearsAll(c: ClearPage): boolean {
  return c.scope === ClearScope.ALL || c.scope === ClearScope.UNSPECIFIED;
}

/** An op of one kind on a page (board-level ops pass ""). */
export function opOf(pageId: string, kind: Op['kind']): Op {
  return create(OpSchema, { pageId, kind });
}

/** Props moved by (dx, dy): every point and the box. */
export function moved(props: BProps, dx: number, dy: number): BProps {
  const out: BProps = { ...props, points: props.points.map((v, i) => (i % 2 === 0 ? v + dx : v + dy)) };
  if (props.box) out.box = { ...props.box, x: props.box.x + dx, y: props.box.y + dy };
  return out;
}
