/**
 * The join link of this tab. Kept in the tab's session storage (never in local storage: a shared
 * computer must not keep another person's link), so it survives the page replacing itself on
 * the way into the class, and names the session on the "ended" screen afterwards.
 */
import type { JoinEnding } from '@norvanta/classroom-kit';
import { JOIN_ENDINGS, createStore, type Store } from '@norvanta/classroom-kit';
import type { JoinTarget } from '../../api';
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';
import type { JoinLinkSessionState } from '../session';
import { joinTargetOf } from './joinFailure';

export const JOIN_LINK_KEY = 'norvanta.edu.joinLink';

/** The session a link signed into. */
export interface JoinEntered {
  readonly sessionId: string;
  readonly subjectId: string;
  readonly target: JoinTarget;
}

/** The link session was revoked because its class session ended or was cancelled. */
export interface JoinEnded {
  readonly reason: JoinEnding;
  /** ISO time of the ending, when known. */
  readonly at: string | null;
  /** This tab pressed the button that ended the session. */
  readonly byMe: boolean;
}

export interface JoinLinkState {
  /** The link's token until it has been redeemed. */
  readonly token: string | null;
  /** The browser already tried to open the desktop app for this token (never twice). */
  readonly appTried: boolean;
  readonly entered: JoinEntered | null;
  /** This tab pressed the button that ends the session. */
  readonly endingByMe: boolean;
  readonly ended: JoinEnded | null;
}

export const NO_JOIN_LINK: JoinLinkState = Object.freeze({
  token: null,
  appTried: false,
  entered: null,
  endingByMe: false,
  ended: null,
});

export interface JoinLinkStore extends Store<JoinLinkState> {
  /** A fresh link: replaces everything. */
  open(token: string): void;
  patch(change: Partial<JoinLinkState>): void;
  /**
   * The link signed into its session: written to storage only (token gone, app tried, the
   * session kept), because the page is about to be replaced.
   */
  enter(entered: JoinEntered): void;
  /** Removes the stored link (the page is about to leave for another app). */
  forget(): void;
  /** The link session ended: keeps `entered`, records the ending. */
  end(reason: JoinEnding, at: string | null): void;
  clear(): void;
  /** The tab entered `sessionId` through a link. */
  isLinkSession(sessionId: string): boolean;
  /** Marks that this tab is ending the session; only inside an entered link session. */
  markEndingByMe(on: boolean): void;
}

// ---- reading what is stored -------------------------------------------------------------------

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose => typeof value === 'object' && value !== null;
const isText = (value: unknown): value is string => typeof value === 'string';
const isTextOrNull = (value: unknown): value is string | null => value === null || isText(value);

function enteredOf(value: unknown): JoinEntered | null | undefined {
  if (value === null) return null;
  if (!isObject(value) || !isText(value.sessionId) || !isText(value.subjectId)) return undefined;
  const target = joinTargetOf(value.target);
  return target === null ? undefined : { sessionId: value.sessionId, subjectId: value.subjectId, target };
}

function endedOf(value: unknown): JoinEnded | null | undefined {
  if (value === null) return null;
  if (!isObject(value) || !(JOIN_ENDINGS as readonly unknown[]).includes(value.reason)) return undefined;
  if (!isTextOrNull(value.at) || typeof value.byMe !== 'boolean') return undefined;
  return { reason: value.reason as JoinEnding, at: value.at, byMe: value.byMe };
}

/** The stored link; anything unreadable counts as no link. */
export function parseJoinLinkState(raw: string | null): JoinLinkState {
  if (raw === null) return NO_JOIN_LINK;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return NO_JOIN_LINK;
  }
  if (!isObject(value)) return NO_JOIN_LINK;
  const { token, appTried, endingByMe } = value;
  const entered = enteredOf(value.entered ?? null);
  const ended = endedOf(value.ended ?? null);
  if (!isTextOrNull(token) || typeof appTried !== 'boolean' || typeof endingByMe !== 'boolean') {
    return NO_JOIN_LINK;
  }
  if (entered === undefined || ended === undefined) return NO_JOIN_LINK;
  return Object.freeze({ token, appTried, entered, endingByMe, ended });
}

// ---- the store --------------------------------------------------------------------------------

export function createJoinLinkStore(storage: StoreSource): JoinLinkStore {
  const store = createStore(parseJoinLinkState(readItem(storage, JOIN_LINK_KEY)));
  const state = (): JoinLinkState => store.getSnapshot();

  const save = (next: JoinLinkState): void => {
    const empty = next.token === null && next.entered === null && next.ended === null && !next.appTried;
    writeItem(storage, JOIN_LINK_KEY, empty ? null : JSON.stringify(next));
  };
  const publish = (next: JoinLinkState): void => {
    save(next);
    store.set(Object.freeze(next));
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    open: (token) => publish({ ...NO_JOIN_LINK, token }),
    patch: (change) => publish({ ...state(), ...change }),
    enter(entered) {
      save({ ...state(), token: null, appTried: true, entered });
    },
    forget() {
      writeItem(storage, JOIN_LINK_KEY, null);
    },
    end(reason, at) {
      publish({ ...state(), token: null, ended: { reason, at, byMe: state().endingByMe } });
    },
    clear: () => publish(NO_JOIN_LINK),
    isLinkSession: (sessionId) => {
      const { entered } = state();
      return entered !== null && entered.sessionId === sessionId;
    },
    markEndingByMe(on) {
      if (state().entered === null || state().endingByMe === on) return;
      publish({ ...state(), endingByMe: on });
    },
  };
}

/** What the lost-session path needs of the join link: in an entered link session, and its ending. */
export function joinLinkSessionStateOf(store: JoinLinkStore): JoinLinkSessionState {
  return {
    entered: () => store.getSnapshot().entered !== null,
    ended: () => store.getSnapshot().ended !== null,
    end: (reason, at) => store.end(reason, at),
  };
}
