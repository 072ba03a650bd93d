import type { SyncState } from './types';

/** A flush after an outage at least this long shows the sending notice at once. */
export const SENDING_OUTAGE_MS = 3000;
/** A flush running at least this long shows the sending notice. */
export const SENDING_SLOW_MS = 1000;
/** An outage at least this long shows the offline notice. */
export const OFFLINE_NOTICE_MS = 60_000;
/** Unsent changes are mentioned after an outage at least this long. */
export const PENDING_NOTICE_MS = 3000;
/** The notices are evaluated again this often while offline or flushing. */
export const NOTICE_TICK_MS = 1000;

export type ConnectionNoticeKind = 'full' | 'sending' | 'offline' | 'waiting';

export interface ConnectionNotice {
  readonly kind: ConnectionNoticeKind;
  /** Message key of the room table. */
  readonly key: 'bFull' | 'bSending' | 'bSendingAny' | 'bOffline' | 'bWaiting' | 'bWaitingAny';
  /** Strokes counted by the text, when it counts any. */
  readonly count?: number;
}

/** The connection notice a board screen shows for this state at `now`, or null. */
export function connectionNotice(s: SyncState, now: number): ConnectionNotice | null {
  if (s.queueFull) return { kind: 'full', key: 'bFull' };
  if (s.status === 'online' && s.flushing > 0) {
    const slow = s.flushFrom !== null && now - s.flushFrom >= SENDING_SLOW_MS;
    if (s.flushAfterMs >= SENDING_OUTAGE_MS || slow) {
      return s.flushingInk > 0
        ? { kind: 'sending', key: 'bSending', count: s.flushingInk }
        : { kind: 'sending', key: 'bSendingAny' };
    }
  }
  const away = s.status === 'offline' || s.status === 'connecting';
  if (away && s.offlineSince !== null) {
    const outage = now - s.offlineSince;
    if (outage >= OFFLINE_NOTICE_MS) return { kind: 'offline', key: 'bOffline' };
    if (s.pending > 0 && outage >= PENDING_NOTICE_MS) {
      return s.pendingInk > 0
        ? { kind: 'waiting', key: 'bWaiting', count: s.pendingInk }
        : { kind: 'waiting', key: 'bWaitingAny' };
    }
  }
  return null;
}

/** The notice needs evaluating again as time passes. */
export function noticeTicks(s: SyncState): boolean {
  return s.status !== 'online' || s.flushing > 0;
}

/** A flush ended online with strokes accepted: the one-time "sent" notice (`bSent`) is due. */
export function flushSentNotice(before: SyncState, after: SyncState): boolean {
  return before.flushing > 0 && after.flushing === 0 && after.status === 'online' && after.flushedInk > 0;
}
