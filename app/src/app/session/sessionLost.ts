/**
 * The single path for a lost session, whatever noticed it: a GraphQL answer, the realtime
 * channel closing with 4401, or a `session.revoked` message. One handler is installed at boot
 * and stays for the page's lifetime.
 */
import { joinSignedOutOf, type JoinEnding } from '@norvanta/classroom-kit';
import { setToken as shellSetToken } from '../../lib/shell';
import type { SignedOut } from './signedOut';

export type SessionLostHandler = (reason: SignedOut | null) => void | Promise<void>;

let installed: SessionLostHandler | null = null;

/** Installs the handler (null removes it). */
export function setSessionLostHandler(handler: SessionLostHandler | null): void {
  installed = handler;
}

/** Reports that this page's session is gone; null when the reason is not known. */
export async function reportSessionLost(reason: SignedOut | null = null): Promise<void> {
  const handler = installed;
  if (handler === null) {
    console.warn('[session] phiên đăng nhập đã mất nhưng chưa có bộ xử lý');
    return;
  }
  try {
    await handler(reason);
  } catch (error) {
    console.error('[session] xử lý mất phiên đăng nhập thất bại', error);
  }
}

/** What the handler needs of the sign-in store. */
export interface SignInSessionState {
  /** The reason already recorded for this device, if any. */
  signedOut(): SignedOut | null;
  /** Clears the sign-in flow's state, including the signed-out reason and its stored note. */
  reset(): void;
  /** Records the reason (the store also writes the stored note). */
  setSignedOut(reason: SignedOut): void;
}

/** What the handler needs of this tab's join-link state. */
export interface JoinLinkSessionState {
  /** This tab is in a join-link session that has been entered. */
  entered(): boolean;
  /** An ending is already recorded for the link. */
  ended(): boolean;
  /** Records the ending (`at` as an ISO time). */
  end(reason: JoinEnding, at: string): void;
}

/** The part of the GraphQL client the handler uses. */
export interface ClearableCache {
  clearStore(): Promise<unknown>;
}

export interface SessionLostDeps {
  readonly signIn: SignInSessionState;
  readonly joinLink: JoinLinkSessionState;
  /** Navigates to the sign-in screen. */
  readonly toLogin: () => void;
  /** Navigates to the join page's ended state. */
  readonly toEnded: () => void;
  /** Deletes the stored session token when given null; defaults to the shell's. */
  readonly setToken?: (token: null) => Promise<void>;
  readonly now?: () => number;
}

/**
 * Makes the handler. Losses reported while one is being handled are folded into it.
 */
export function createSessionLostHandler(
  client: ClearableCache,
  deps: SessionLostDeps,
): SessionLostHandler {
  const setToken = deps.setToken ?? shellSetToken;
  const now = deps.now ?? Date.now;
  let leaving = false;

  const settled = async (what: string, step: () => Promise<unknown>): Promise<void> => {
    try {
      await step();
    } catch (error) {
      console.warn(`[session] ${what} thất bại`, error);
    }
  };

  return async (given) => {
    if (leaving) return;
    leaving = true;
    try {
      // The first reason known wins: a later request that only sees "expired" must not hide
      // why the session really ended.
      let reason: SignedOut = deps.signIn.signedOut() ?? given ?? 'EXPIRED';
      // Once a join-link session is revoked the back end drops it, and later requests only
      // see "expired".
      if (reason === 'EXPIRED' && deps.joinLink.entered()) reason = 'SESSION_ENDED';
      const ending = joinSignedOutOf(reason);

      deps.signIn.reset();
      if (ending !== null) {
        if (!deps.joinLink.ended()) deps.joinLink.end(ending, new Date(now()).toISOString());
      } else {
        deps.signIn.setSignedOut(reason);
      }

      await settled('xoá mã phiên', () => setToken(null));
      if (ending !== null) {
        deps.toEnded();
        await settled('xoá bộ nhớ đệm', () => client.clearStore());
      } else {
        // The sign-in screen reads `me`: the cache must be empty before it renders.
        await settled('xoá bộ nhớ đệm', () => client.clearStore());
        deps.toLogin();
      }
    } finally {
      leaving = false;
    }
  };
}

/** Creates the handler and installs it; returns a function that removes it again. */
export function installSessionLostHandler(
  client: ClearableCache,
  deps: SessionLostDeps,
): () => void {
  const handler = createSessionLostHandler(client, deps);
  setSessionLostHandler(handler);
  return () => {
    if (installed === handler) setSessionLostHandler(null);
  };
}
