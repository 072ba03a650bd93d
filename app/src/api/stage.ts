/**
 * The stage's sources as GraphQL describes them: a board's material tabs and screen board with
 * their materials and playback, removing a tab, and a player's measured length of a material.
 * Which source the class sees travels over the board socket.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';
import type { BoardKind } from './board';

export type MaterialKindValue = 'PDF' | 'PPT' | 'PPTX' | 'PNG' | 'JPG' | 'AUDIO' | 'YOUTUBE' | 'WEB';
export type MaterialStatusValue = 'UPLOADING' | 'CONVERTING' | 'READY' | 'FAILED' | 'MISSING';

export interface MaterialData {
  readonly id: string;
  readonly subjectId: string;
  readonly fileName: string;
  readonly kind: MaterialKindValue;
  readonly bytes: number;
  readonly status: MaterialStatusValue;
  readonly pagesDone: number;
  readonly pageCount: number;
  readonly deletedAt: string | null;
}

export const MATERIAL_FIELDS = gql`
  fragment MaterialFields on Material {
    id
    subjectId
    fileName
    kind
    bytes
    status
    pagesDone
    pageCount
    deletedAt
  }
`;

export interface TabPlaybackData {
  readonly state: 'PLAYING' | 'PAUSED';
  readonly positionMs: number;
  readonly at: string | null;
  readonly seq: number;
}

export interface MaterialTabData {
  readonly boardId: string;
  readonly kind: BoardKind;
  readonly tabIdx: number;
  readonly title: string;
  readonly sourcePageCount: number;
  readonly hidden: boolean;
  readonly removed: boolean;
  readonly headSeq: number;
  readonly currentPageId: string | null;
  readonly material: (MaterialData & { readonly sourceUrl: string | null; readonly durationMs: number; readonly mediaUrl: string | null }) | null;
  readonly playback: TabPlaybackData | null;
  readonly shareId: string | null;
  readonly sharerId: string | null;
  readonly sharerName: string | null;
  readonly sharerIsStaff: boolean | null;
}

export const MATERIAL_TAB_FIELDS = gql`
  fragment MaterialTabFields on MaterialTab {
    boardId
    kind
    tabIdx
    title
    sourcePageCount
    hidden
    removed
    headSeq
    currentPageId
    material {
      ...MaterialFields
      sourceUrl
      durationMs
      mediaUrl
    }
    playback {
      state
      positionMs
      at
      seq
    }
    shareId
    sharerId
    sharerName
    sharerIsStaff
  }
  ${MATERIAL_FIELDS}
`;

export interface BoardTabsData {
  readonly board: { readonly id: string; readonly tabs: readonly MaterialTabData[] } | null;
}

export const CLASSROOM_BOARD_TABS: TypedDocumentNode<BoardTabsData, { id: string }> = gql`
  query ClassroomBoardTabs($id: ID!) {
    board(id: $id) {
      id
      tabs {
        ...MaterialTabFields
      }
    }
  }
  ${MATERIAL_TAB_FIELDS}
`;

export interface RemoveMaterialTabData {
  readonly removeMaterialTab: boolean;
}

export const CLASSROOM_REMOVE_MATERIAL_TAB: TypedDocumentNode<RemoveMaterialTabData, { tabBoardId: string }> = gql`
  mutation ClassroomRemoveMaterialTab($tabBoardId: ID!) {
    removeMaterialTab(tabBoardId: $tabBoardId)
  }
`;

export interface ReportMaterialDurationData {
  readonly reportMaterialDuration: { readonly id: string; readonly durationMs: number } | null;
}

export const CLASSROOM_REPORT_MATERIAL_DURATION: TypedDocumentNode<ReportMaterialDurationData, { materialId: string; durationMs: number }> = gql`
  mutation ClassroomReportMaterialDuration($materialId: ID!, $durationMs: Float!) {
    reportMaterialDuration(materialId: $materialId, durationMs: $durationMs) {
      id
      durationMs
    }
  }
`;
