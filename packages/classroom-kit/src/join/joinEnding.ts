/**
 * A join link signs a device into one class session. When that session ends or is cancelled the
 * device is signed out of it; those two reasons lead to the join page's ended state, every other
 * signed-out reason to the sign-in screen.
 */
export const JOIN_ENDINGS = ['SESSION_ENDED', 'SESSION_CANCELLED'] as const;

export type JoinEnding = (typeof JOIN_ENDINGS)[number];

/** The join-link ending a signed-out reason stands for, or null for a sign-in-screen reason. */
export function joinSignedOutOf(reason: string | null | undefined): JoinEnding | null {
  return reason === 'SESSION_ENDED' || reason === 'SESSION_CANCELLED' ? reason : null;
}
