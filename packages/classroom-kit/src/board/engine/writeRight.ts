/** Whether the viewer may write on a board now, and which objects a viewer may touch. */
import { studentCanWrite } from '../model/permissions';
import type { Perm } from '../model/types';
import type { BoardKind } from './rejections';

export interface WriteFacts {
  readonly boardKind: BoardKind;
  readonly closed: boolean;
  readonly isTeacher: boolean;
  readonly viewerId: string;
  /** On a workspace: the viewer is its owner. */
  readonly owner: boolean;
  readonly perm: Perm;
  /** The sync has said hello at least once. */
  readonly connected: boolean;
  readonly syncCanWrite: boolean;
  readonly groupEnded: boolean;
  /** The value before this change (kept while the sync is still connecting). */
  readonly previous: boolean;
}

export function canWrite(f: WriteFacts): boolean {
  if (f.closed) return false;
  switch (f.boardKind) {
    case 'workspace': {
      if (f.perm.ownerUid === undefined || f.perm.ownerUid === '') return f.owner;
      if (f.owner) return !(f.perm.showcase === true && f.perm.ownerLocked === true);
      return f.isTeacher && f.perm.showcase === true;
    }
    case 'group':
      if (!f.connected) return f.previous;
      return f.syncCanWrite && !f.groupEnded;
    default:
      if (f.isTeacher) return true;
      if (!f.connected) return f.previous;
      return f.syncCanWrite;
  }
}

/** Before the sync has connected. */
export function initialCanWrite(f: Omit<WriteFacts, 'connected' | 'syncCanWrite' | 'groupEnded' | 'previous'>): boolean {
  if (f.closed) return false;
  if (f.boardKind === 'workspace') return f.owner;
  if (f.boardKind === 'group') return f.isTeacher;
  return f.isTeacher || studentCanWrite(f.perm, f.viewerId);
}

/** Leaders touch every object; others only their own. */
export function mayTouch(leads: boolean, owner: string | undefined, viewerId: string): boolean {
  return leads || owner === viewerId;
}
