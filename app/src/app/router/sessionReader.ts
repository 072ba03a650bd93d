/**
 * Reads who is signed in. The first read at start goes to the server; later reads use the
 * cache, which every sign-in, sign-out and lost session empties. When nobody is signed in, the
 * reason the server still remembers (it forgets it once the session's token or cookie is gone,
 * so it is read in the same answer) becomes the sign-in screen's explanation.
 */
import type { ApolloClient } from '@apollo/client';
import { ME, type MeData } from '../../api';
import { EmptyResultError } from '../../lib/errors';
import { signedOutOf, type SignedOut } from '../session';
import type { ClassroomStore } from '../signIn/classroomStore';

export interface SessionReader {
  /** Rejects when the read fails (network or server). */
  read(): Promise<MeData>;
}

export interface SessionReaderDeps {
  readonly client: ApolloClient;
  readonly store: ClassroomStore;
  getToken(): Promise<string | null>;
  setToken(token: null): Promise<void>;
}

export function createSessionReader(deps: SessionReaderDeps): SessionReader {
  let first = true;

  const settle = async (data: MeData): Promise<void> => {
    if (data.me !== null) return;
    let token: string | null = null;
    try {
      token = await deps.getToken();
    } catch (error) {
      console.warn('[session] không đọc được mã phiên', error);
    }
    // The server's reason when it gives one (signing oneself out needs no explanation);
    // otherwise a token the server no longer takes means the session ran out.
    const reason: SignedOut | null =
      data.signedOutReason !== null
        ? signedOutOf(data.signedOutReason)
        : token !== null
          ? 'EXPIRED'
          : null;
    if (reason !== null && deps.store.getSnapshot().signedOut === null) {
      deps.store.setSignedOut(reason);
    }
    if (token !== null) {
      try {
        await deps.setToken(null);
      } catch (error) {
        console.warn('[session] không xoá được mã phiên', error);
      }
    }
  };

  return {
    async read() {
      const fetchPolicy = first ? 'network-only' : 'cache-first';
      const { data } = await deps.client.query({ query: ME, fetchPolicy });
      if (data === undefined) throw new EmptyResultError();
      first = false;
      await settle(data);
      return data;
    },
  };
}
