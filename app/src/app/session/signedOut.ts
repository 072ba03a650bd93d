/**
 * Why this device was signed out, as the sign-in screen's banner explains it. The server's
 * `SignedOutReason` without `LOGOUT`: signing oneself out needs no explanation.
 */
import type { GraphQLFormattedError } from 'graphql';
import { REASON_CODES } from '../../lib/errors';

export const SIGNED_OUT_REASONS = [
  'USER_CHOICE',
  'POLICY_REDUCED',
  'PASSWORD_RESET',
  'LOCKED',
  'LINK_SWITCH',
  'SESSION_ENDED',
  'SESSION_CANCELLED',
  'EXPIRED',
] as const;

export type SignedOut = (typeof SIGNED_OUT_REASONS)[number];

/** Message key of each reason's banner on the sign-in screen. */
export const SIGNED_OUT_KEYS: Readonly<Record<SignedOut, string>> = {
  USER_CHOICE: 's15.signedOut.userChoice',
  POLICY_REDUCED: 's15.signedOut.policyReduced',
  PASSWORD_RESET: 's15.signedOut.passwordReset',
  LOCKED: 's15.signedOut.locked',
  LINK_SWITCH: 's15.signedOut.linkSwitch',
  SESSION_ENDED: 's15.signedOut.sessionEnded',
  SESSION_CANCELLED: 's15.signedOut.sessionCancelled',
  EXPIRED: 's15.signedOut.expired',
};

export function isSignedOut(value: unknown): value is SignedOut {
  return typeof value === 'string' && (SIGNED_OUT_REASONS as readonly string[]).includes(value);
}

/**
 * A reason as the server or a stored note spells it: nothing → null, `LOGOUT` → null, a known
 * reason (any case) → itself, anything else (`SESSION_EXPIRED`, future reasons) → `EXPIRED`.
 */
export function signedOutOf(raw: string | null | undefined): SignedOut | null {
  const reason = (raw ?? '').trim().toUpperCase();
  if (reason === '' || reason === 'LOGOUT') return null;
  return isSignedOut(reason) ? reason : 'EXPIRED';
}

/**
 * The reason behind an `UNAUTHENTICATED` answer: a revoked session says why in
 * `revokedReason` (read by `signedOutOf`); anything else counts as expired. Null for any other
 * answer.
 */
export function signedOutFromErrors(
  errors: readonly GraphQLFormattedError[] | null | undefined,
): SignedOut | null {
  const extensions = errors?.[0]?.extensions;
  if (extensions?.code !== 'UNAUTHENTICATED') return null;
  const revokedReason = extensions.revokedReason;
  if (
    extensions.reason === REASON_CODES.SESSION_REVOKED &&
    typeof revokedReason === 'string' &&
    revokedReason.trim() !== ''
  ) {
    return signedOutOf(revokedReason);
  }
  return 'EXPIRED';
}
