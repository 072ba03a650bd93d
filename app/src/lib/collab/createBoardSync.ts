/**
 * Board connections of this application: the endpoints, subprotocols, HTTP reads and durable
 * queue of this shell, put around the kit's sync client.
 */
import type { ApolloClient } from '@apollo/client';
import {
  BoardSync,
  MemoryQueue,
  NO_PERM,
  defaultQueue,
  type BoardInit,
  type QueueStore,
  type SyncHandlers,
  type SyncSocketFactory,
} from '@norvanta/classroom-kit';
import { CLASSROOM_BOARD, type BoardData } from '../../api/board';
import { requireResult } from '../errors';
import { pageServerClock } from '../schedule/serverClock';
import { COLLAB_URL, IS_HOST, collabProtocols } from '../shell';
import { boardInitOf, boardOptionsOf, permOfBoard, stageOfBoard } from './boardInit';
import { collabReads, pageCollabHttp, type CollabHttpDeps } from './collabHttp';

export interface CollabDeps {
  readonly url: string;
  readonly protocols: () => Promise<readonly string[]>;
  readonly http: CollabHttpDeps;
  /** The desktop host runs a single instance: a previous run's queued ops are taken at once. */
  readonly sole: boolean;
  readonly queue: (boardId: string, sole: boolean) => QueueStore;
  readonly socket?: SyncSocketFactory;
}

export const pageCollabDeps: CollabDeps = {
  url: COLLAB_URL,
  protocols: collabProtocols,
  http: pageCollabHttp,
  sole: IS_HOST,
  queue: (boardId, sole) => defaultQueue(boardId, { sole }),
};

export function createBoardSync(
  board: BoardData,
  isTeacher: boolean,
  queue?: QueueStore,
  stageBaseSeq?: () => number,
  deps: CollabDeps = pageCollabDeps,
): BoardSync {
  return new BoardSync({
    boardId: board.id,
    url: deps.url,
    protocols: deps.protocols,
    ...collabReads(board.id, deps.http),
    initial: {
      perm: permOfBoard(board),
      currentPageId: board.currentPageId ?? '',
      closed: board.closedAt != null,
      isTeacher,
      headSeq: board.headSeq,
      hidden: !board.visible,
      viewLocked: board.followTeacher,
      options: boardOptionsOf(board),
      stage: stageOfBoard(board),
      canWrite: board.canWrite,
      groupId: board.groupId ?? '',
      groupEnded: board.groupEnded ?? false,
    },
    ...(stageBaseSeq ? { stageBaseSeq } : {}),
    queue: queue ?? deps.queue(board.id, deps.sole),
    ...(deps.socket ? { socket: deps.socket } : {}),
  });
}

const noContent = () => Promise.reject(new Error('flush-only connection reads no content'));

/** A connection that only delivers the ops still queued for a board (a group board just left). */
export function createFlushSync(boardId: string, deps: CollabDeps = pageCollabDeps): BoardSync {
  return new BoardSync({
    boardId,
    url: deps.url,
    protocols: deps.protocols,
    fetchOps: noContent,
    fetchSnapshot: noContent,
    initial: { perm: NO_PERM, currentPageId: '', closed: false, isTeacher: false, headSeq: 0 },
    flushOnly: true,
    queue: deps.queue(boardId, deps.sole),
    ...(deps.socket ? { socket: deps.socket } : {}),
  });
}

export interface WorkView {
  readonly board: BoardData;
  readonly init: BoardInit;
  readonly sync: BoardSync;
}

/** A staff member looking at one student's work: a fresh read and a started connection. */
export function workViewer(client: ApolloClient, deps: CollabDeps = pageCollabDeps) {
  return async (boardId: string, handlers?: SyncHandlers): Promise<WorkView> => {
    const { data } = await client.query({ query: CLASSROOM_BOARD, variables: { id: boardId }, fetchPolicy: 'network-only' });
    const board = requireResult(data?.board);
    const init = boardInitOf(board, pageServerClock().now());
    const sync = createBoardSync(board, true, new MemoryQueue(), undefined, deps);
    if (handlers) sync.attach(handlers);
    sync.start();
    return { board, init, sync };
  };
}
