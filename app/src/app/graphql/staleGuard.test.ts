import { describe, expect, it } from 'vitest';
import { createStaleMicGuard } from './staleGuard';

const session = (fields: Record<string, unknown>, id = 's1'): Record<string, unknown> => ({
  __typename: 'ClassSession',
  id,
  ...fields,
});

const teacher = { __typename: 'RoomPerson', id: 't1', fullName: 'Lê Thu Hà' };
const assistant = { __typename: 'RoomPerson', id: 't2', fullName: 'Phạm An' };

describe('stale-session guard', () => {
  it('an answer issued first and arriving last takes the newer volatile values; its micPolicy only when its version is lower', () => {
    const guard = createStaleMicGuard();
    const first = guard.issue();
    const second = guard.issue();

    const newer = { session: session({ roomLocked: true, controller: assistant, hostLostAt: null, micPolicy: 'LOCKED', micPolicyVersion: 8 }) };
    expect(guard.check(newer, second)).toEqual(newer);

    const older = { session: session({ roomLocked: false, controller: teacher, hostLostAt: '2026-12-13T08:00:00Z', micPolicy: 'OPEN', micPolicyVersion: 7 }) };
    expect(guard.check(older, first)).toEqual({
      session: session({ roomLocked: true, controller: assistant, hostLostAt: null, micPolicy: 'LOCKED', micPolicyVersion: 8 }),
    });
  });

  it('micPolicy follows its version, not the issue order', () => {
    const guard = createStaleMicGuard();
    const first = guard.issue();
    const second = guard.issue();
    guard.check({ s: session({ micPolicy: 'OPEN', micPolicyVersion: 5 }) }, second);
    // Issued earlier, but the server had already moved the policy on.
    const late = { s: session({ micPolicy: 'LOCKED', micPolicyVersion: 6 }) };
    expect(guard.check(late, first)).toEqual(late);
    // And that version is now the one an older answer is measured against.
    const third = guard.issue();
    expect(guard.check({ s: session({ micPolicy: 'OPEN', micPolicyVersion: 5 }) }, third)).toEqual({
      s: session({ micPolicy: 'LOCKED', micPolicyVersion: 6 }),
    });
  });

  it('a small read without these fields arriving before a full read does not make the full read look stale', () => {
    const guard = createStaleMicGuard();
    const full = guard.issue();
    const small = guard.issue();
    guard.check({ s: session({ status: 'OPEN' }) }, small);
    const fullAnswer = { s: session({ status: 'OPEN', roomLocked: true, controller: teacher, micPolicy: 'OPEN', micPolicyVersion: 3 }) };
    expect(guard.check(fullAnswer, full)).toEqual(fullAnswer);
  });

  it('marks each field separately: only the fields an answer carries are raised', () => {
    const guard = createStaleMicGuard();
    const older = guard.issue();
    const newer = guard.issue();
    guard.check({ s: session({ roomLocked: true }) }, newer);
    expect(guard.check({ s: session({ roomLocked: false, controller: teacher }) }, older)).toEqual({
      s: session({ roomLocked: true, controller: teacher }),
    });
  });

  it('walks every array and object of the answer, one record per session id', () => {
    const guard = createStaleMicGuard();
    const older = guard.issue();
    const newer = guard.issue();
    guard.check({ day: { lessons: [{ session: session({ roomLocked: true }, 's1') }] } }, newer);
    const answer = {
      day: {
        lessons: [
          { session: session({ roomLocked: false }, 's1') },
          { session: session({ roomLocked: false }, 's2') },
        ],
      },
      other: [[session({ roomLocked: false }, 's1')]],
    };
    const checked = guard.check(answer, older);
    expect(checked.day.lessons.map((l) => l.session.roomLocked)).toEqual([true, false]);
    expect(checked.other[0]![0]!.roomLocked).toBe(true);
    // The answer object itself is left as it was.
    expect(answer.day.lessons[0]!.session.roomLocked).toBe(false);
  });

  it('guards extra volatile fields the caller names, and ignores objects that are not sessions with string ids', () => {
    const guard = createStaleMicGuard(['stage']);
    const older = guard.issue();
    const newer = guard.issue();
    guard.check({ s: session({ stage: 'BOARD', focusOn: true }), n: { __typename: 'ClassSession', id: 7, roomLocked: true } }, newer);
    const answer = {
      s: session({ stage: 'VIDEO', focusOn: false }),
      n: { __typename: 'ClassSession', id: 7, roomLocked: false },
      p: { __typename: 'Lesson', id: 's1', roomLocked: false },
    };
    expect(guard.check(answer, older)).toEqual({ ...answer, s: session({ stage: 'BOARD', focusOn: false }) });
  });

  it('leaves answers without data alone', () => {
    const guard = createStaleMicGuard();
    expect(guard.check(null, guard.issue())).toBeNull();
    expect(guard.check(undefined, guard.issue())).toBeUndefined();
  });
});
