/**
 * The sign-in store: what the sign-in, first-password and device screens hand each other, and
 * the few things the signed-in screens learn from the way in. In memory only, except the
 * signed-out reason, which is kept as a short-lived note so that it survives a reload.
 */
import { createStore, type Store } from '@norvanta/classroom-kit';
import type { AccountKind, DeviceLimit } from '../../api';
import type { AppKey, TextVars } from '../../i18n';
import { rememberSignedOut, rememberedSignedOut } from '../../lib/shell';
import { signedOutOf, type SignedOut } from '../session';

/** A sign-in that must set its own password first. */
export interface PendingFirstPassword {
  /** Valid five minutes on the server. */
  readonly ticket: string;
  readonly fullName: string;
  readonly kind: AccountKind | null;
  /** The password just typed, which the new one must differ from. */
  readonly slipPassword: string;
  readonly username: string;
}

export type SignInNotice = 'deviceExpired';

/** The next session of a subject, as a banner names it ("Buổi tiếp theo: …"). */
export interface FlashNext {
  /** YYYY-MM-DD in the school's time zone. */
  readonly date: string;
  /** ISO instant. */
  readonly startsAt: string;
  readonly name: string;
  readonly className: string;
}

/** A session this device just ended: its record is awaited, then offered for review. */
export interface FlashReview {
  readonly subjectId: string;
  readonly sessionId: string;
  /** The quiz run in the session, when there was one. */
  readonly quizTitle?: string | null;
}

/** A one-time banner for the home screen. */
export interface Flash {
  readonly kind: 'info' | 'success';
  readonly title: AppKey;
  readonly text?: AppKey;
  /** Values of the title's and the text's placeholders. */
  readonly vars?: TextVars;
  /** Named after the text when known. */
  readonly next?: FlashNext | null;
  readonly review?: FlashReview | null;
}

export interface EnteredRoom {
  readonly subjectId: string;
  readonly at: number;
}

export interface ClassroomState {
  readonly pending: PendingFirstPassword | null;
  readonly deviceLimit: DeviceLimit | null;
  readonly notice: SignInNotice | null;
  readonly signedOut: SignedOut | null;
  readonly flash: Flash | null;
  readonly returnTo: string | null;
  readonly entered: EnteredRoom | null;
  readonly schoolName: string | null;
  readonly schoolLogo: string | null;
  readonly draftUsername: string;
}

export interface ClassroomStore extends Store<ClassroomState> {
  setPending(pending: PendingFirstPassword | null): void;
  setDeviceLimit(deviceLimit: DeviceLimit | null): void;
  setNotice(notice: SignInNotice | null): void;
  /** Also writes (or removes) the stored note. */
  setSignedOut(reason: SignedOut | null): void;
  setFlash(flash: Flash | null): void;
  setReturnTo(path: string | null): void;
  setEntered(entered: EnteredRoom | null): void;
  setSchool(name: string | null, logo: string | null): void;
  setDraftUsername(username: string): void;
  /** Clears `pending`, `deviceLimit`, `draftUsername` and `signedOut` (and its note). */
  reset(): void;
}

/** Where the signed-out reason outlives the page. */
export interface SignedOutNote {
  read(now: number): string | null;
  write(reason: string | null, now: number): void;
}

export interface ClassroomStoreDeps {
  readonly note?: SignedOutNote;
  readonly now?: () => number;
}

const shellNote: SignedOutNote = { read: rememberedSignedOut, write: rememberSignedOut };

export function createClassroomStore(deps: ClassroomStoreDeps = {}): ClassroomStore {
  const note = deps.note ?? shellNote;
  const now = deps.now ?? Date.now;
  const store = createStore<ClassroomState>(Object.freeze({
    pending: null,
    deviceLimit: null,
    notice: null,
    signedOut: signedOutOf(note.read(now())),
    flash: null,
    returnTo: null,
    entered: null,
    schoolName: null,
    schoolLogo: null,
    draftUsername: '',
  }));

  const patch = (change: Partial<ClassroomState>): void => {
    const state = store.getSnapshot();
    const keys = Object.keys(change) as (keyof ClassroomState)[];
    if (keys.every((key) => Object.is(state[key], change[key]))) return;
    store.set(Object.freeze({ ...state, ...change }));
  };

  const setSignedOut = (reason: SignedOut | null): void => {
    note.write(reason, now());
    patch({ signedOut: reason });
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    setPending: (pending) => patch({ pending }),
    setDeviceLimit: (deviceLimit) => patch({ deviceLimit }),
    setNotice: (notice) => patch({ notice }),
    setSignedOut,
    setFlash: (flash) => patch({ flash }),
    setReturnTo: (returnTo) => patch({ returnTo }),
    setEntered: (entered) => patch({ entered }),
    setSchool: (schoolName, schoolLogo) => patch({ schoolName, schoolLogo }),
    setDraftUsername: (draftUsername) => patch({ draftUsername }),
    reset() {
      note.write(null, now());
      patch({ pending: null, deviceLimit: null, draftUsername: '', signedOut: null });
    },
  };
}
