/**
 * The realtime control channel's wire rules: frames the client sends, how it reads what the
 * server sends, and what a closing code means.
 */
import type { RtFrame } from './messages';

/** Ping interval of every client but the lead teacher's. */
export const PING_MS = 25_000;

/** Ping interval of the lead teacher holding the session: the class learns within seconds when
 * the teacher's connection is gone. */
export const HOST_PING_MS = 2000;

/** The server closes with this code when the login session is not valid any more. */
export const REVOKED_CLOSE_CODE = 4401;

/** Normal closing by the client. */
export const BYE_CLOSE_CODE = 1000;
export const BYE_CLOSE_REASON = 'bye';

/** What this client can take inline: chat messages with their content. */
export const RT_CAPS: readonly string[] = ['chat.message'];

export function watchFrame(sessionId: string): string {
  return JSON.stringify({ type: 'watch', session_id: sessionId, caps: RT_CAPS });
}

export function unwatchFrame(sessionId: string): string {
  return JSON.stringify({ type: 'unwatch', session_id: sessionId });
}

export const PING_FRAME = JSON.stringify({ type: 'ping' });
export const BYE_FRAME = JSON.stringify({ type: 'bye' });

/** A text frame that is a JSON object with a string `type`; anything else is null. */
export function parseMessage(data: unknown): RtFrame | null {
  if (typeof data !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  return typeof (value as { type?: unknown }).type === 'string' ? (value as RtFrame) : null;
}

const REVOKED_PREFIX = 'SESSION_REVOKED';

/**
 * The reason behind a 4401 close: "SESSION_REVOKED:locked" → "LOCKED"; otherwise the part
 * before ":" ("SESSION_EXPIRED"), or "UNAUTHENTICATED" when there is none.
 */
export function revokedReasonOf(closeReason: string | null | undefined): string {
  const text = (closeReason ?? '').trim();
  const colon = text.indexOf(':');
  const head = (colon < 0 ? text : text.slice(0, colon)).trim();
  const tail = colon < 0 ? '' : text.slice(colon + 1).trim();
  if (head === REVOKED_PREFIX && tail !== '') return tail.toUpperCase();
  return head === '' ? 'UNAUTHENTICATED' : head;
}

/** The reason carried by a `session.revoked` message, upper-cased; "UNAUTHENTICATED" if none. */
export function revokedMessageReason(reason: unknown): string {
  return typeof reason === 'string' && reason.trim() !== ''
    ? reason.trim().toUpperCase()
    : 'UNAUTHENTICATED';
}
