import { timestampMs, type Timestamp } from '@bufbuild/protobuf/wkt';
import type { Perm, ShowcaseInfo } from '../model/types';
import {
  PlaybackState,
  type Permission,
  type SetShowcase,
  type SetStageSource,
  type Showcase,
  type StageFrame,
  type StageSource,
} from '../wire';
import type { PlaybackStateName, StageFrameInfo, StageInfo } from './types';

/** Frame fractions travel in ten-thousandths. */
const FRAME_ONE = 10_000;

/** The permission table of a wire `Permission`; workspace fields only on a workspace. */
export function permOf(p: Permission): Perm {
  const perm: Perm = {
    writers: [...p.writers],
    auto: p.writersAuto,
    stage: p.stageUid,
    version: Number(p.version),
  };
  if (p.ownerUid !== '') {
    perm.ownerUid = p.ownerUid;
    perm.showcase = p.showcase;
    perm.ownerLocked = p.ownerLocked;
  }
  return perm;
}

type ShowcaseFields = Pick<Showcase, 'workspaceId' | 'pageId' | 'ownerUid' | 'showName' | 'ownerLocked'>;

function showcaseFrom(s: ShowcaseFields, byUid: string): ShowcaseInfo | null {
  if (s.workspaceId === '') return null;
  const { workspaceId, pageId, ownerUid, showName, ownerLocked } = s;
  return { workspaceId, pageId, ownerUid, showName, ownerLocked, byUid };
}

/** A showcase in force; an empty workspace means none. */
export function showcaseOf(s: Showcase | undefined): ShowcaseInfo | null {
  return s === undefined ? null : showcaseFrom(s, s.byUid);
}

/** The showcase a `SetShowcase` op puts in force; `byUid` is its sender. */
export function showcaseOfOp(s: SetShowcase, sender: string): ShowcaseInfo | null {
  return showcaseFrom(s, sender);
}

/** A maximised frame covers the whole board frame. */
export function frameOf(f: StageFrame): StageFrameInfo {
  if (f.maximized) return { x: 0, y: 0, w: 1, h: 1, max: true };
  return { x: f.x / FRAME_ONE, y: f.y / FRAME_ONE, w: f.w / FRAME_ONE, h: f.h / FRAME_ONE, max: false };
}

export function stageOf(s: StageSource | undefined): StageInfo | null {
  if (s === undefined) return null;
  return {
    boardId: s.boardId,
    shareId: s.shareId,
    shareUid: s.shareUid,
    byUid: s.byUid,
    seq: Number(s.seq),
    frame: s.frame ? frameOf(s.frame) : null,
  };
}

/** The stage a `SetStageSource` op puts in force: a share shows the session's screen board. */
export function stageOfOp(s: SetStageSource, sender: string, seq: number): StageInfo {
  const src = s.source;
  return {
    boardId: src.case === 'shareId' ? s.screenBoardId : src.case === 'boardId' ? src.value : '',
    shareId: src.case === 'shareId' ? src.value : '',
    shareUid: s.shareUid,
    byUid: sender,
    seq,
    frame: null,
  };
}

export function playbackStateName(state: PlaybackState): PlaybackStateName {
  if (state === PlaybackState.PLAYING) return 'PLAYING';
  if (state === PlaybackState.PAUSED) return 'PAUSED';
  return 'UNSPECIFIED';
}

export function msOfTimestamp(t: Timestamp | undefined): number | null {
  return t === undefined ? null : timestampMs(t);
}
