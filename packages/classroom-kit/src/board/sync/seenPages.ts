import { backgroundOf } from '../model/backgrounds';
import type { PageLinkInfo } from '../model/types';
import { PageBackground, type Op, type PageLink } from '../wire';
import type { SeenPage } from './types';

const msOrNull = (ms: bigint) => (ms === 0n ? null : Number(ms));

function mergeLink(known: PageLinkInfo | undefined, link: PageLink): PageLinkInfo {
  if (known !== undefined && known.boardId === link.boardId && known.pageId === link.pageId) {
    const merged: PageLinkInfo = { ...known, sourceIdx: link.sourceIdx === 0 ? known.sourceIdx : link.sourceIdx };
    return merged;
  }
  return { boardId: link.boardId, pageId: link.pageId, sourceIdx: link.sourceIdx };
}

/** The page whose record an op updates. */
export function seenPageIdOf(op: Op): string {
  const k = op.kind;
  if (k.case === 'addPage' || k.case === 'deletePage') return k.value.pageId || op.pageId;
  return op.pageId;
}

/**
 * The record of the page `seenPageIdOf(op)` after the op; null when the op changes nothing
 * there. `known` is the record so far.
 */
export function seenPageAfter(known: SeenPage | undefined, op: Op): SeenPage | null {
  const base: SeenPage = known ?? { deleted: false };
  const k = op.kind;
  switch (k.case) {
    case 'addPage': {
      const v = k.value;
      const page: { -readonly [K in keyof SeenPage]: SeenPage[K] } = { ...base, idx: v.idx, deleted: false };
      if (v.assigned) page.assigned = true;
      if (v.title !== '') page.title = v.title;
      if (v.backgroundAssetId !== '') page.backgroundAssetId = v.backgroundAssetId;
      if (v.broadcastId !== '') {
        page.broadcastId = v.broadcastId;
        page.dueAtMs = msOrNull(v.dueAtMs);
      }
      if (v.sourceIdx !== 0) page.sourceIdx = v.sourceIdx;
      if (v.shareId !== '') page.shareId = v.shareId;
      if (v.background !== PageBackground.UNSPECIFIED) page.background = backgroundOf(v.background);
      if (v.link !== undefined) page.link = mergeLink(base.link, v.link);
      return page;
    }
    case 'deletePage':
      return { ...base, deleted: true };
    case 'setPageBackground':
      return { ...base, background: backgroundOf(k.value.background) };
    case 'setAssignmentState': {
      const v = k.value;
      if (base.broadcastId !== undefined && base.broadcastId !== v.broadcastId) return null;
      return {
        ...base,
        broadcastId: v.broadcastId,
        dueAtMs: msOrNull(v.dueAtMs),
        withdrawn: v.withdrawn,
        workDoneAtMs: msOrNull(v.doneAtMs),
        workDoneLate: v.doneLate,
      };
    }
    case 'setWorkDone': {
      const v = k.value;
      if (base.broadcastId !== undefined && base.broadcastId !== v.broadcastId) return null;
      return { ...base, workDoneAtMs: v.done ? Number(v.atMs) : null, workDoneLate: v.done && v.late };
    }
    default:
      return null;
  }
}
