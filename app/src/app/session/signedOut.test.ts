import type { GraphQLFormattedError } from 'graphql';
import { describe, expect, it } from 'vitest';
import { SIGNED_OUT_KEYS, SIGNED_OUT_REASONS, signedOutFromErrors, signedOutOf } from '.';

describe('signedOutOf', () => {
  it.each([
    [null, null],
    [undefined, null],
    ['', null],
    ['   ', null],
    ['LOGOUT', null],
    ['logout', null],
    ['USER_CHOICE', 'USER_CHOICE'],
    ['user_choice', 'USER_CHOICE'],
    [' locked ', 'LOCKED'],
    ['SESSION_CANCELLED', 'SESSION_CANCELLED'],
    ['EXPIRED', 'EXPIRED'],
    ['SESSION_EXPIRED', 'EXPIRED'],
    ['UNAUTHENTICATED', 'EXPIRED'],
    ['SOME_FUTURE_REASON', 'EXPIRED'],
  ])('%j → %s', (raw, reason) => {
    expect(signedOutOf(raw)).toBe(reason);
  });

  it('every reason has its banner key', () => {
    expect(Object.keys(SIGNED_OUT_KEYS).sort()).toEqual([...SIGNED_OUT_REASONS].sort());
    expect(SIGNED_OUT_KEYS.USER_CHOICE).toBe('s15.signedOut.userChoice');
    expect(SIGNED_OUT_KEYS.SESSION_CANCELLED).toBe('s15.signedOut.sessionCancelled');
  });
});

describe('signedOutFromErrors', () => {
  const errors = (extensions: Record<string, unknown>, more: GraphQLFormattedError[] = []) => [
    { message: 'm', extensions },
    ...more,
  ];

  it.each<[string, GraphQLFormattedError[] | null, string | null]>([
    ['revoked for user_choice (lower case)', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'user_choice' }), 'USER_CHOICE'],
    ['revoked for LOCKED', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'LOCKED' }), 'LOCKED'],
    ['revoked for an unknown reason', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'GONE' }), 'EXPIRED'],
    ['revoked without a revokedReason', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED' }), 'EXPIRED'],
    ['revoked with an empty revokedReason', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: ' ' }), 'EXPIRED'],
    ['expired', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_EXPIRED' }), 'EXPIRED'],
    ['no reason at all', errors({ code: 'UNAUTHENTICATED' }), 'EXPIRED'],
    ['a revokedReason without SESSION_REVOKED', errors({ code: 'UNAUTHENTICATED', revokedReason: 'LOCKED' }), 'EXPIRED'],
    ['revoked by signing out', errors({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'LOGOUT' }), null],
    ['another code', errors({ code: 'FORBIDDEN', reason: 'SESSION_REVOKED', revokedReason: 'LOCKED' }), null],
    ['WRONG_SCHOOL_HOST', errors({ code: 'WRONG_SCHOOL_HOST' }), null],
    [
      'UNAUTHENTICATED only in a later error',
      errors({ code: 'INTERNAL' }, [{ message: 'm', extensions: { code: 'UNAUTHENTICATED' } }]),
      null,
    ],
    ['no errors', [], null],
    ['null', null, null],
  ])('%s → %s', (_, list, reason) => {
    expect(signedOutFromErrors(list)).toBe(reason);
  });
});
