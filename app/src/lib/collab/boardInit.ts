import {
  SUBJECT_FAMILIES,
  backgroundOfName,
  type BoardInit,
  type BoardOptions,
  type PageDesc,
  type Perm,
  type StageInfo,
} from '@norvanta/classroom-kit';
import type { BoardData, BoardPageData } from '../../api/board';

/** Milliseconds of an ISO time; null when absent or unparsable. */
export function isoMs(iso: string | null | undefined): number | null {
  if (!iso) return null;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? ms : null;
}

export function permOfBoard(board: BoardData): Perm {
  return {
    writers: [...board.writers],
    auto: board.writersAuto,
    stage: board.stageAccountId ?? '',
    version: board.permissionVersion,
  };
}

function pageDescOf(p: BoardPageData): PageDesc {
  const page: PageDesc = { id: p.id, idx: p.idx, deleted: p.deletedSeq !== 0, assigned: p.assigned };
  if (p.thumbnailUrl) page.thumbnailUrl = p.thumbnailUrl;
  if (p.backgroundUrl) page.backgroundUrl = p.backgroundUrl;
  if (p.title) page.title = p.title;
  page.background = backgroundOfName(p.background);
  if (p.broadcastId) page.broadcastId = p.broadcastId;
  const due = isoMs(p.dueAt);
  if (due !== null) page.dueAtMs = due;
  const done = isoMs(p.workDoneAt);
  if (done !== null) page.doneAtMs = done;
  if (p.workDoneLate !== null) page.doneLate = p.workDoneLate;
  if (p.withdrawn !== null) page.withdrawn = p.withdrawn;
  if (p.sourceIdx !== null) page.sourceIdx = p.sourceIdx;
  if (p.shareId) page.shareId = p.shareId;
  if (p.link) {
    page.link = { boardId: p.link.boardId, pageId: p.link.pageId, sourceIdx: p.link.sourceIdx };
    if (p.link.thumbnailUrl) page.link.thumb = p.link.thumbnailUrl;
  }
  return page;
}

/** What a board engine is built from, out of the GraphQL board; `serverNow` is when it was read. */
export function boardInitOf(board: BoardData, serverNow: number = Date.now()): BoardInit {
  return {
    id: board.id,
    pages: board.pages.map(pageDescOf),
    serverNow,
    currentPageId: board.currentPageId ?? '',
    perm: permOfBoard(board),
    closed: board.closedAt != null,
  };
}

export function boardOptionsOf(board: BoardData): BoardOptions {
  return {
    showAuthors: board.showAuthors,
    spotlightSound: board.spotlightSound,
    readAloud: board.readAloud,
    mathFamily: SUBJECT_FAMILIES.find((f) => f === board.mathFamily) ?? null,
  };
}

/** What the class board shows according to the read at open (which carries no seq). */
export function stageOfBoard(board: BoardData): StageInfo | null {
  const s = board.stage;
  if (s === null) return null;
  return {
    boardId: s.boardId ?? '',
    shareId: s.shareId ?? '',
    shareUid: s.sharerId ?? '',
    byUid: s.changedBy ?? '',
    seq: 0,
    frame: null,
  };
}
