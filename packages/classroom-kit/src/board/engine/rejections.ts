/**
 * What the engine does with an own op the server refused, and how refusals of one kind are
 * gathered into one notice. Pure: the engine keeps the gathering windows and calls these.
 */
import { RejectReason, type Op } from '../wire';

/** Kinds of lost strokes, each with its own sentence. */
export type LostKind = 'bRevokedLost' | 'bPageLost' | 'bPageLostOnline' | 'bPageGone';

export type BoardKind = 'board' | 'workspace' | 'group';

export type RejectReaction =
  | { readonly kind: 'lost'; readonly lost: LostKind }
  | { readonly kind: 'notice'; readonly key: string; readonly long?: boolean }
  /** The group has returned to the main class: read-only from now on. */
  | { readonly kind: 'readonly' }
  /** The session has ended: the board closes. */
  | { readonly kind: 'closed' }
  | { readonly kind: 'silent' };

export interface RejectContext {
  readonly isTeacher: boolean;
  readonly boardKind: BoardKind;
  /** The refused op deleted a page. */
  readonly deletingPage: boolean;
  /** The lost kind of a `PAGE_CHANGED` refusal (see `pageLostKind`). */
  readonly pageLost: 'bPageLost' | 'bPageLostOnline';
}

export function rejectReaction(reason: RejectReason, ctx: RejectContext): RejectReaction {
  switch (reason) {
    case RejectReason.NO_PERMISSION:
      if (ctx.isTeacher) return { kind: 'silent' };
      if (ctx.boardKind === 'group') return { kind: 'notice', key: 'groupsNotMine' };
      if (ctx.boardKind === 'board') return { kind: 'lost', lost: 'bRevokedLost' };
      return { kind: 'silent' };
    case RejectReason.GROUP_ENDED:
      return { kind: 'readonly' };
    case RejectReason.OBJECT_DELETED:
      return { kind: 'notice', key: 'bObjDeleted' };
    case RejectReason.PAGE_CHANGED:
      return { kind: 'lost', lost: ctx.pageLost };
    case RejectReason.UNKNOWN_PAGE:
      return { kind: 'lost', lost: 'bPageGone' };
    case RejectReason.BOARD_CLOSED:
      return { kind: 'closed' };
    case RejectReason.PAGE_LIMIT:
      return { kind: 'notice', key: ctx.deletingPage ? 'bOnePage' : 'bPageLimit' };
    case RejectReason.UNDO_EXPIRED:
      return { kind: 'notice', key: 'bClearUndoExpired' };
    default:
      // WRONG_PAGE, UNKNOWN_OBJECT, OP_TOO_LARGE, STALE, MATH_INVALID and reasons added later.
      return { kind: 'silent' };
  }
}

/** A clear of a page as this device saw it arrive. */
export interface SeenClear {
  readonly seq: number;
  /** It arrived while the sync was online (not during a catch-up). */
  readonly online: boolean;
}

/** Window for blaming a lost stroke on a disconnection. */
export const PAGE_LOST_OFFLINE_MS = 60_000;

/**
 * Which sentence a stroke refused because its page was cleared gets: "while you were offline"
 * when any clear after the op's base arrived during a catch-up; "just now" when all of them
 * arrived live; without a known clear, by whether the connection dropped or came back lately.
 */
export function pageLostKind(
  clears: readonly SeenClear[],
  baseSeq: number,
  connectionChangedAgoMs: number | null,
): 'bPageLost' | 'bPageLostOnline' {
  const after = clears.filter((c) => c.seq > baseSeq);
  if (after.length > 0) return after.every((c) => c.online) ? 'bPageLostOnline' : 'bPageLost';
  return connectionChangedAgoMs !== null && connectionChangedAgoMs <= PAGE_LOST_OFFLINE_MS ? 'bPageLost' : 'bPageLostOnline';
}

/** The stroke an op adds, counted once per long-stroke group; null for ops that add no stroke. */
export function strokeKeyOf(op: Op): string | null {
  if (op.kind.case !== 'addObject') return null;
  const o = op.kind.value.object;
  if (!o) return null;
  return o.groupId !== '' ? o.groupId : o.id !== '' ? o.id : op.opId;
}

export interface NoticeOut {
  readonly key: string;
  readonly vars?: Readonly<Record<string, string | number>>;
  readonly long?: boolean;
}

/**
 * The one notice for the strokes of one kind gathered in a window: nothing for a revocation told
 * in the last seconds; the kind's sentence with the count (the "By" variant when the staff member
 * who acted is known); with no stroke, the bare revocation sentence.
 */
export function lostNotice(kind: LostKind, count: number, actor: string | null, revokedToldRecently: boolean): NoticeOut | null {
  if (kind === 'bRevokedLost' && revokedToldRecently) return null;
  const by = actor !== null && actor !== '' && (kind === 'bRevokedLost');
  if (count > 0) {
    return by ? { key: `${kind}By`, vars: { count, name: actor }, long: true } : { key: kind, vars: { count }, long: true };
  }
  if (kind === 'bRevokedLost') return by ? { key: 'bRevokedBy', vars: { name: actor } } : { key: 'bRevoked' };
  return null;
}
