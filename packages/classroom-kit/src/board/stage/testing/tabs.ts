import type { StageTab } from '../rules';

/** A shown PDF tab of three pages, with the fields a case changes. */
export function tab(boardId: string, extra: Partial<StageTab> = {}): StageTab {
  return {
    boardId,
    kind: 'material',
    group: false,
    tabIdx: 1,
    title: `${boardId}.pdf`,
    fileKind: 'pdf',
    converting: false,
    failed: false,
    sourcePageCount: 3,
    hidden: false,
    currentPageId: '',
    headSeq: 0,
    sharerIsStaff: false,
    sharerName: '',
    shareId: '',
    media: null,
    deleted: false,
    ...extra,
  };
}
