import { describe, expect, it, vi } from 'vitest';
import { createClassroomStore, type SignedOutNote } from './classroomStore';

function memoryNote(initial: string | null = null) {
  let value = initial;
  const note: SignedOutNote & { value(): string | null } = {
    read: () => value?.split('|')[0] ?? null,
    write: (reason, at) => {
      value = reason === null ? null : `${reason}|${at}`;
    },
    value: () => value,
  };
  return note;
}

const DEVICE_LIMIT = {
  ticket: 't',
  maxDevices: 2,
  current: { id: 'a', label: 'A', platform: 'WEB' as const, lastSeenAt: null, current: true },
  others: [],
};

describe('the sign-in store', () => {
  it.each([
    ['a known reason', 'PASSWORD_RESET|1', 'PASSWORD_RESET'],
    ['an unknown reason', 'SESSION_EXPIRED|1', 'EXPIRED'],
    ['signing oneself out', 'LOGOUT|1', null],
    ['no note', null, null],
  ])('starts signed out by the note: %s', (_what, stored, expected) => {
    expect(createClassroomStore({ note: memoryNote(stored) }).getSnapshot().signedOut).toBe(expected);
  });

  it('publishes a new frozen snapshot per change and none for a no-op', () => {
    const store = createClassroomStore({ note: memoryNote() });
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    const first = store.getSnapshot();
    expect(Object.isFrozen(first)).toBe(true);

    store.setDraftUsername('gv.lan');
    const second = store.getSnapshot();
    expect(second).not.toBe(first);
    expect(first.draftUsername).toBe('');
    expect(second.draftUsername).toBe('gv.lan');
    expect(listener).toHaveBeenCalledTimes(1);

    store.setDraftUsername('gv.lan');
    expect(store.getSnapshot()).toBe(second);
    expect(listener).toHaveBeenCalledTimes(1);

    unsubscribe();
    store.setNotice('deviceExpired');
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('keeps the signed-out reason in the note with the time', () => {
    const note = memoryNote();
    const store = createClassroomStore({ note, now: () => 1234 });
    store.setSignedOut('LOCKED');
    expect(note.value()).toBe('LOCKED|1234');
    store.setSignedOut(null);
    expect(note.value()).toBeNull();
  });

  it('reset clears the way in but keeps what the signed-in screens use', () => {
    const note = memoryNote('USER_CHOICE|5');
    const store = createClassroomStore({ note });
    store.setPending({ ticket: 't', fullName: 'A', kind: 'TEACHER', slipPassword: 'p', username: 'u' });
    store.setDeviceLimit(DEVICE_LIMIT);
    store.setDraftUsername('u');
    store.setNotice('deviceExpired');
    store.setFlash({ kind: 'success', title: 's18.flash.pwSaved' });
    store.setReturnTo('/lop/1');
    store.setSchool('Trường', null);

    store.reset();

    expect(store.getSnapshot()).toMatchObject({
      pending: null,
      deviceLimit: null,
      draftUsername: '',
      signedOut: null,
      notice: 'deviceExpired',
      flash: { kind: 'success', title: 's18.flash.pwSaved' },
      returnTo: '/lop/1',
      schoolName: 'Trường',
    });
    expect(note.value()).toBeNull();
  });
});
