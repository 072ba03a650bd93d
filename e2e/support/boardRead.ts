/** The class board as a new engine starts from it: `ensureBoard` over GraphQL, as the engine's init. */
import type { BoardInit } from '@norvanta/classroom-kit/board/model/index';
import { graphqlRequest } from './schoolServer';

export const ENSURE_BOARD =
  'mutation E($id: ID!) { ensureBoard(sessionId: $id) { id headSeq currentPageId permissionVersion writers writersAuto pages { id idx deletedSeq } } }';

/** What `ENSURE_BOARD` reads of a board. */
export interface EnsuredBoard {
  readonly id: string;
  readonly headSeq: number | string;
  readonly currentPageId: string | null;
  readonly permissionVersion: number;
  readonly writers: string[];
  readonly writersAuto: boolean;
  readonly pages: readonly { id: string; idx: number; deletedSeq: number }[];
}

/** A board's engine init and head from its GraphQL read. */
export function boardInitOf(b: EnsuredBoard): { init: BoardInit; headSeq: number } {
  const pages = b.pages.map((p) => ({ id: p.id, idx: p.idx, deleted: p.deletedSeq !== 0 }));
  return {
    init: {
      id: b.id,
      pages,
      serverNow: Date.now(),
      currentPageId: b.currentPageId ?? pages.find((p) => !p.deleted)!.id,
      perm: { writers: b.writers, auto: b.writersAuto, stage: '', version: b.permissionVersion },
      closed: false,
    },
    headSeq: Number(b.headSeq),
  };
}

/** Makes sure the session has its board and reads it with the given session headers. */
export async function ensureBoardInit(
  url: string,
  sessionId: string,
  headers: Record<string, string>,
): Promise<{ init: BoardInit; headSeq: number }> {
  const r = await graphqlRequest(url, ENSURE_BOARD, { id: sessionId }, headers);
  const b = r.body.data?.ensureBoard as EnsuredBoard | undefined;
  if (!b) throw new Error(`ensureBoard: ${JSON.stringify(r.body)}`);
  return boardInitOf(b);
}
