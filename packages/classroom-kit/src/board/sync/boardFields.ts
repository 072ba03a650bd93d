import { timestampMs } from '@bufbuild/protobuf/wkt';
import { subjectFamilyOf } from '../model/subjectFamily';
import type { Op } from '../wire';
import type { SyncState } from './types';
import { frameOf, playbackStateName, showcaseOfOp, stageOfOp } from './wireState';

/** What a committed op changes in the board-level fields of the sync state. */
export interface BoardFieldChange {
  readonly patch: Partial<SyncState>;
  /** The op set the formula family: heartbeats leave it alone for a while. */
  readonly familySet: boolean;
}

/**
 * The board-level fields after op `op` with seq `seq` from `sender`; `serverNow` is the server
 * time to stamp a playback command that carries none.
 */
export function boardFieldsAfter(
  state: SyncState,
  op: Op,
  seq: number,
  sender: string,
  serverNow: number,
): BoardFieldChange {
  const none = { patch: {}, familySet: false };
  const k = op.kind;
  switch (k.case) {
    case 'setBoardVisible':
      return { patch: { hidden: !k.value.visible }, familySet: false };
    case 'setViewLock':
      return { patch: { viewLocked: k.value.locked }, familySet: false };
    case 'setCurrentPage':
      return k.value.pageId === '' ? none : { patch: { currentPageId: k.value.pageId }, familySet: false };
    case 'setBoardOptions': {
      const v = k.value;
      const options = { ...state.options };
      if (v.showAuthors !== undefined) options.showAuthors = v.showAuthors;
      if (v.spotlightSound !== undefined) options.spotlightSound = v.spotlightSound;
      if (v.readAloud !== undefined) options.readAloud = v.readAloud;
      if (v.mathFamily !== undefined) options.mathFamily = subjectFamilyOf(v.mathFamily);
      return { patch: { options }, familySet: v.mathFamily !== undefined };
    }
    case 'setShowcase':
      return { patch: { showcase: showcaseOfOp(k.value, sender) }, familySet: false };
    case 'setStageSource':
      return { patch: { stage: stageOfOp(k.value, sender, seq), stageLive: true }, familySet: false };
    case 'setStageFrame':
      if (state.stage === null || k.value.frame === undefined) return none;
      return { patch: { stage: { ...state.stage, frame: frameOf(k.value.frame) } }, familySet: false };
    case 'tabsChanged':
      return { patch: { tabsSeq: seq }, familySet: false };
    case 'setPlayback': {
      const v = k.value;
      const stored = state.playbacks[v.boardId];
      if (stored !== undefined && stored.seq >= seq) return none;
      const playback = {
        state: playbackStateName(v.state),
        positionMs: Number(v.positionMs),
        atMs: v.at ? timestampMs(v.at) : serverNow,
        seq,
      };
      return { patch: { playbacks: { ...state.playbacks, [v.boardId]: playback } }, familySet: false };
    }
    default:
      return none;
  }
}
