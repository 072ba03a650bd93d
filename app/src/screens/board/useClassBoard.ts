/**
 * The live session's class board of a subject: the room entry names the session, the board is
 * made sure of (`ensureBoard`), and one sync client is kept for it while the screen is shown.
 */
import { useApolloClient } from '@apollo/client/react';
import { useEffect, useMemo, useState } from 'react';
import type { BoardSync } from '@norvanta/classroom-kit';
import { CLASSROOM_ENSURE_BOARD, ROOM_ENTRY, type BoardData, type RoomEntry } from '../../api';
import { createBoardSync } from '../../lib/collab';

export type ClassBoardLoad =
  | { readonly kind: 'loading' }
  | { readonly kind: 'noLesson'; readonly entry: RoomEntry | null }
  | { readonly kind: 'error' }
  | { readonly kind: 'ready'; readonly entry: RoomEntry; readonly board: BoardData };

const TEACHER_ROLES = new Set(['MAIN_TEACHER', 'ASSISTANT']);

export function isStaffEntry(entry: RoomEntry): boolean {
  return entry.role !== null && TEACHER_ROLES.has(entry.role);
}

export function useClassBoard(subjectId: string, attempt: number): ClassBoardLoad {
  const client = useApolloClient();
  const [load, setLoad] = useState<ClassBoardLoad>({ kind: 'loading' });
  useEffect(() => {
    let live = true;
    setLoad({ kind: 'loading' });
    void (async () => {
      try {
        const { data } = await client.query({ query: ROOM_ENTRY, variables: { subjectId }, fetchPolicy: 'network-only' });
        const entry = data?.roomEntry ?? null;
        const session = entry?.session ?? null;
        if (!entry || !session || entry.state !== 'OPEN') {
          if (live) setLoad({ kind: 'noLesson', entry });
          return;
        }
        const ensured = await client.mutate({ mutation: CLASSROOM_ENSURE_BOARD, variables: { sessionId: session.id } });
        const board = ensured.data?.ensureBoard ?? null;
        if (live) setLoad(board ? { kind: 'ready', entry, board } : { kind: 'error' });
      } catch {
        if (live) setLoad({ kind: 'error' });
      }
    })();
    return () => {
      live = false;
    };
  }, [client, subjectId, attempt]);
  return load;
}

/** One sync client per board while it is shown; stopped when the screen goes. */
export function useBoardSync(board: BoardData, staff: boolean): BoardSync {
  const sync = useMemo(() => createBoardSync(board, staff), [board.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    sync.start();
    return () => sync.stop();
  }, [sync]);
  return sync;
}
