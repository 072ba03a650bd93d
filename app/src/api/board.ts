/**
 * The shared board as GraphQL describes it: pages, write permissions, options, stage and where
 * its op log stands; plus the image upload. The board's content itself travels over the board
 * socket and its two HTTP reads.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';

export type BoardKind = 'BOARD' | 'WORKSPACE' | 'PREP' | 'MATERIAL' | 'SCREEN' | 'GROUP';
export type BoardBackgroundName = string;
export type SubjectFamilyValue = 'MATH' | 'SCIENCE' | 'PHYSICS' | 'CHEMISTRY' | 'BIOLOGY' | 'INFORMATICS' | 'OTHER';
export type StageKind = 'BOARD' | 'MATERIAL' | 'SCREEN';

export interface BoardPageLinkData {
  readonly boardId: string;
  readonly pageId: string;
  readonly sourceIdx: number;
  readonly thumbnailUrl: string | null;
}

export interface BoardPageData {
  readonly id: string;
  readonly idx: number;
  readonly clearedSeq: number;
  readonly deletedSeq: number;
  readonly thumbnailUrl: string | null;
  readonly assigned: boolean;
  readonly backgroundUrl: string | null;
  readonly title: string | null;
  readonly background: BoardBackgroundName | null;
  readonly broadcastId: string | null;
  readonly dueAt: string | null;
  readonly workDoneAt: string | null;
  readonly workDoneLate: boolean | null;
  readonly withdrawn: boolean | null;
  readonly sourceIdx: number | null;
  readonly shareId: string | null;
  readonly link: BoardPageLinkData | null;
}

export interface BoardStageData {
  readonly kind: StageKind;
  readonly boardId: string | null;
  readonly shareId: string | null;
  readonly sharerId: string | null;
  readonly changedBy: string | null;
}

export interface BoardData {
  readonly id: string;
  readonly sessionId: string;
  readonly pages: readonly BoardPageData[];
  readonly currentPageId: string | null;
  readonly writers: readonly string[];
  readonly writersAuto: boolean;
  readonly stageAccountId: string | null;
  readonly permissionVersion: number;
  readonly followTeacher: boolean;
  readonly showAuthors: boolean;
  readonly spotlightSound: boolean;
  readonly readAloud: boolean;
  readonly mathFamily: SubjectFamilyValue | null;
  readonly headSeq: number;
  readonly closedAt: string | null;
  readonly canWrite: boolean;
  readonly visible: boolean;
  readonly kind: BoardKind;
  readonly ownerId: string | null;
  readonly title: string | null;
  readonly parentBoardId: string | null;
  readonly tabIdx: number | null;
  readonly sourcePageCount: number | null;
  readonly stage: BoardStageData | null;
  readonly groupId: string | null;
  readonly groupEnded: boolean | null;
}

export const BOARD_FIELDS = gql`
  fragment BoardFields on Board {
    id
    sessionId
    pages {
      id
      idx
      clearedSeq
      deletedSeq
      thumbnailUrl
      assigned
      backgroundUrl
      title
      background
      broadcastId
      dueAt
      workDoneAt
      workDoneLate
      withdrawn
      sourceIdx
      shareId
      link {
        boardId
        pageId
        sourceIdx
        thumbnailUrl
      }
    }
    currentPageId
    writers
    writersAuto
    stageAccountId
    permissionVersion
    followTeacher
    showAuthors
    spotlightSound
    readAloud
    mathFamily
    headSeq
    closedAt
    canWrite
    visible
    kind
    ownerId
    title
    parentBoardId
    tabIdx
    sourcePageCount
    stage {
      kind
      boardId
      shareId
      sharerId
      changedBy
    }
    groupId
    groupEnded
  }
`;

export interface BoardQueryData {
  readonly board: BoardData | null;
}

export const CLASSROOM_BOARD: TypedDocumentNode<BoardQueryData, { id: string }> = gql`
  query ClassroomBoard($id: ID!) {
    board(id: $id) {
      ...BoardFields
    }
  }
  ${BOARD_FIELDS}
`;

export interface EnsureBoardData {
  readonly ensureBoard: BoardData | null;
}

export const CLASSROOM_ENSURE_BOARD: TypedDocumentNode<EnsureBoardData, { sessionId: string }> = gql`
  mutation ClassroomEnsureBoard($sessionId: ID!) {
    ensureBoard(sessionId: $sessionId) {
      ...BoardFields
    }
  }
  ${BOARD_FIELDS}
`;

export interface SessionBoardData {
  readonly classSession: { readonly id: string; readonly board: BoardData | null } | null;
}

export const CLASSROOM_SESSION_BOARD: TypedDocumentNode<SessionBoardData, { id: string }> = gql`
  query ClassroomSessionBoard($id: ID!) {
    classSession(id: $id) {
      id
      board {
        ...BoardFields
      }
    }
  }
  ${BOARD_FIELDS}
`;

export interface BoardUploadUrlData {
  readonly boardUploadUrl: {
    readonly assetId: string;
    readonly putUrl: string;
    readonly putHeaders: readonly string[];
  } | null;
}

export interface BoardUploadUrlVars {
  readonly boardId: string;
  readonly mime: string;
  readonly bytes: number;
}

export const CLASSROOM_BOARD_UPLOAD_URL: TypedDocumentNode<BoardUploadUrlData, BoardUploadUrlVars> = gql`
  query ClassroomBoardUploadUrl($boardId: ID!, $mime: String!, $bytes: Int!) {
    boardUploadUrl(boardId: $boardId, mime: $mime, bytes: $bytes) {
      assetId
      putUrl
      putHeaders
    }
  }
`;

export interface CompleteBoardUploadData {
  readonly completeBoardUpload: string | null;
}

export const CLASSROOM_COMPLETE_BOARD_UPLOAD: TypedDocumentNode<CompleteBoardUploadData, { assetId: string }> = gql`
  query ClassroomCompleteBoardUpload($assetId: ID!) {
    completeBoardUpload(assetId: $assetId)
  }
`;
