/**
 * The stage controller's backend in this application: the tab list read from the network, child
 * boards opened with a fresh board read and a sync client of their own, and the tab commands.
 */
import type { ApolloClient } from '@apollo/client';
import type { FileKind, StageMediaKind, StageBackend, StageTab } from '@norvanta/classroom-kit';
import { CLASSROOM_BOARD } from '../../api/board';
import {
  CLASSROOM_BOARD_TABS,
  CLASSROOM_REMOVE_MATERIAL_TAB,
  CLASSROOM_REPORT_MATERIAL_DURATION,
  type MaterialKindValue,
  type MaterialTabData,
} from '../../api/stage';
import { requireResult } from '../errors';
import { pageServerClock } from '../schedule/serverClock';
import { boardInitOf, isoMs } from './boardInit';
import { createBoardSync, pageCollabDeps, type CollabDeps } from './createBoardSync';

const FILE_KINDS: Partial<Record<MaterialKindValue, FileKind>> = { PPTX: 'pptx', PPT: 'ppt', PDF: 'pdf', PNG: 'png', JPG: 'jpg' };
const MEDIA_KINDS: Partial<Record<MaterialKindValue, StageMediaKind>> = { AUDIO: 'audio', YOUTUBE: 'youtube', WEB: 'web' };

/** A tab of the list as the source strip uses it; null for a removed tab. */
export function stageTabOf(t: MaterialTabData): StageTab | null {
  if (t.removed) return null;
  const m = t.material;
  const mediaKind = m ? MEDIA_KINDS[m.kind] : undefined;
  const pb = t.playback;
  return {
    boardId: t.boardId,
    kind: t.kind === 'SCREEN' ? 'screen' : 'material',
    group: false,
    tabIdx: t.tabIdx,
    title: t.title,
    fileKind: m ? (FILE_KINDS[m.kind] ?? null) : null,
    converting: m !== null && (m.status === 'CONVERTING' || m.status === 'UPLOADING'),
    failed: m !== null && m.status === 'FAILED',
    sourcePageCount: t.sourcePageCount,
    hidden: t.hidden,
    currentPageId: t.currentPageId ?? '',
    headSeq: t.headSeq,
    sharerIsStaff: t.sharerIsStaff ?? false,
    sharerName: t.sharerName ?? '',
    shareId: t.shareId ?? '',
    media:
      m && mediaKind
        ? {
            kind: mediaKind,
            materialId: m.id,
            sourceUrl: m.sourceUrl ?? '',
            mediaUrl: m.mediaUrl ?? '',
            durationMs: m.durationMs,
            playback: pb ? { state: pb.state, positionMs: pb.positionMs, atMs: isoMs(pb.at), seq: pb.seq } : null,
          }
        : null,
    deleted: m !== null && m.deletedAt !== null,
  };
}

export function stageBackend(client: ApolloClient, mainId: string, isTeacher: boolean, deps: CollabDeps = pageCollabDeps): StageBackend {
  return {
    async loadTabs() {
      const { data } = await client.query({ query: CLASSROOM_BOARD_TABS, variables: { id: mainId }, fetchPolicy: 'network-only' });
      return requireResult(data?.board).tabs.flatMap((t) => stageTabOf(t) ?? []);
    },
    async openBoard(boardId, stageBaseSeq) {
      const { data } = await client.query({ query: CLASSROOM_BOARD, variables: { id: boardId }, fetchPolicy: 'network-only' });
      const board = requireResult(data?.board);
      const init = boardInitOf(board, pageServerClock().now());
      return { sync: createBoardSync(board, isTeacher, undefined, stageBaseSeq, deps), init };
    },
    async removeTab(boardId) {
      const { data } = await client.mutate({ mutation: CLASSROOM_REMOVE_MATERIAL_TAB, variables: { tabBoardId: boardId } });
      return data?.removeMaterialTab === true;
    },
    reportDuration(materialId, durationMs) {
      return client.mutate({ mutation: CLASSROOM_REPORT_MATERIAL_DURATION, variables: { materialId, durationMs } });
    },
  };
}
