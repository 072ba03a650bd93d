/**
 * The codes and reasons the school server puts into `extensions` of a GraphQL error.
 */

/** Codes with which the server refuses a request on purpose; each screen words them itself. */
export const REFUSAL_CODES = [
  'UNAUTHENTICATED',
  'FORBIDDEN',
  'WRONG_SCHOOL_HOST',
  'NOT_FOUND',
  'RATE_LIMITED',
  'BAD_REQUEST',
] as const;

export type RefusalCode = (typeof REFUSAL_CODES)[number];

/** Codes of a server-side failure that are worth telling apart (retries). */
export const SERVER_CODES = {
  INTERNAL: 'INTERNAL',
  UNAVAILABLE: 'UNAVAILABLE',
} as const;

/** `extensions.reason` values the client distinguishes. */
export const REASON_CODES = {
  /** With FORBIDDEN: the class is only for its teachers and students. */
  ROOM_FORBIDDEN: 'ROOM_FORBIDDEN',
  /** With BAD_REQUEST: the page was opened at an address that is not the classroom's. */
  DEVICE_KEY_MISSING: 'DEVICE_KEY_MISSING',
  /** With UNAUTHENTICATED: the session was ended; `extensions.revokedReason` says why. */
  SESSION_REVOKED: 'SESSION_REVOKED',
  SESSION_EXPIRED: 'SESSION_EXPIRED',
} as const;

export type ReasonCode = (typeof REASON_CODES)[keyof typeof REASON_CODES];

export function isRefusalCode(code: string | null | undefined): code is RefusalCode {
  return code != null && (REFUSAL_CODES as readonly string[]).includes(code);
}

/** Codes that mean this page no longer has a usable session. */
export function isSessionError(code: string | null | undefined): boolean {
  return code === 'UNAUTHENTICATED' || code === 'WRONG_SCHOOL_HOST';
}
