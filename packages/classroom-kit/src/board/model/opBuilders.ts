import { create } from '@bufbuild/protobuf';
import {
  AddObjectSchema,
  AddPageSchema,
  ClearPageSchema,
  ClearScope,
  DeletePageSchema,
  DeleteSchema,
  PageLinkSchema,
  PageViewSchema,
  PlaybackState,
  ReorderSchema,
  RestoreSchema,
  SetBoardOptionsSchema,
  SetBoardVisibleSchema,
  SetCurrentPageSchema,
  SetPageBackgroundSchema,
  SetPermissionSchema,
  SetPlaybackSchema,
  SetPropsSchema,
  SetShowcaseSchema,
  SetStageFrameSchema,
  SetStageSourceSchema,
  SetViewLockSchema,
  SetViewSchema,
  StageFrameSchema,
  TextLockSchema,
  TransformObjectsSchema,
  type Op,
} from '../wire';
import { backgroundProto, type Background } from './backgrounds';
import { opOf } from './helpers';
import type { IntTransform } from './integerTransform';
import { subjectFamilyProto } from './subjectFamily';
import type { BObject, BoardOptions, BProps, ClassView, PermChange, ShowcaseCmd, StageFrameInput } from './types';
import { textWire, toProtoObject, toProtoProps } from './wireProps';

/** Stage frame values are ten-thousandths of the class board frame. */
export const STAGE_FRAME_ONE = 10_000;

function msOf(ms: number): bigint {
  return Number.isFinite(ms) ? BigInt(Math.max(0, Math.round(ms))) : 0n;
}

function fraction(v: number): number {
  const clamped = Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
  return Math.round(clamped * STAGE_FRAME_ONE);
}

/** A page link to send: the server fills the slide number. */
export interface PageLinkInput {
  boardId: string;
  pageId: string;
}

/** What the stage shows: the class board or one of its tabs, or a screen-share round. */
export type StageSourceInput = { boardId: string } | { shareId: string };

/**
 * Builders of every op the client sends. Each sets the page and the kind; the sync client fills
 * the envelope (op id, sequence numbers, clock) when it sends.
 */
export const ops = {
  addObject(pageId: string, o: BObject, owner?: string): Op {
    const object = toProtoObject(o);
    if (owner) object.uid = owner;
    return opOf(pageId, { case: 'addObject', value: create(AddObjectSchema, { object }) });
  },
  setProps(pageId: string, id: string, props: BProps): Op {
    const value = create(SetPropsSchema, { id, props: toProtoProps(textWire(props)) });
    return opOf(pageId, { case: 'setProps', value });
  },
  delete(pageId: string, id: string): Op {
    return opOf(pageId, { case: 'delete', value: create(DeleteSchema, { id }) });
  },
  reorder(pageId: string, id: string, zKey: string): Op {
    return opOf(pageId, { case: 'reorder', value: create(ReorderSchema, { id, zKey }) });
  },
  clearPage(pageId: string): Op {
    return opOf(pageId, { case: 'clearPage', value: create(ClearPageSchema, { pageId }) });
  },
  clearScoped(pageId: string, scope: ClearScope, authors: readonly string[], objectIds: readonly string[]): Op {
    const value = create(ClearPageSchema, { pageId, scope, authors: [...authors], objectIds: [...objectIds] });
    return opOf(pageId, { case: 'clearPage', value });
  },
  restore(pageId: string, clearSeq: number | bigint): Op {
    return opOf(pageId, { case: 'restore', value: create(RestoreSchema, { clearSeq: BigInt(clearSeq) }) });
  },
  setPageBackground(pageId: string, bg: Background): Op {
    const value = create(SetPageBackgroundSchema, { background: backgroundProto(bg) });
    return opOf(pageId, { case: 'setPageBackground', value });
  },
  addPage(pageId: string, idx: number, bg?: Background): Op {
    const value = create(AddPageSchema, { pageId, idx, background: bg === undefined ? 0 : backgroundProto(bg) });
    return opOf(pageId, { case: 'addPage', value });
  },
  addLinkedPage(pageId: string, idx: number, link: PageLinkInput, bg?: Background): Op {
    const value = create(AddPageSchema, {
      pageId,
      idx,
      background: bg === undefined ? 0 : backgroundProto(bg),
      link: create(PageLinkSchema, { boardId: link.boardId, pageId: link.pageId }),
    });
    return opOf(pageId, { case: 'addPage', value });
  },
  deletePage(pageId: string): Op {
    return opOf(pageId, { case: 'deletePage', value: create(DeletePageSchema, { pageId }) });
  },
  setCurrentPage(pageId: string): Op {
    return opOf('', { case: 'setCurrentPage', value: create(SetCurrentPageSchema, { pageId }) });
  },
  setPermission(writers: readonly string[], auto: boolean, delta?: PermChange['delta']): Op {
    const value = create(SetPermissionSchema, {
      writers: [...writers],
      writersAuto: auto,
      add: [...(delta?.add ?? [])],
      remove: [...(delta?.remove ?? [])],
    });
    return opOf('', { case: 'setPermission', value });
  },
  setBoardOptions(partial: Partial<BoardOptions>): Op {
    const value = create(SetBoardOptionsSchema, {});
    if (partial.showAuthors !== undefined) value.showAuthors = partial.showAuthors;
    if (partial.spotlightSound !== undefined) value.spotlightSound = partial.spotlightSound;
    if (partial.readAloud !== undefined) value.readAloud = partial.readAloud;
    if (partial.mathFamily !== undefined) value.mathFamily = subjectFamilyProto(partial.mathFamily);
    return opOf('', { case: 'setBoardOptions', value });
  },
  textLock(pageId: string, id: string, lock: boolean): Op {
    return opOf(pageId, { case: 'textLock', value: create(TextLockSchema, { id, lock }) });
  },
  setBoardVisible(visible: boolean): Op {
    return opOf('', { case: 'setBoardVisible', value: create(SetBoardVisibleSchema, { visible }) });
  },
  transformObjects(pageId: string, ids: readonly string[], t: IntTransform): Op {
    const { a, b, c, d, e, f, rotation, scale } = t;
    const value = create(TransformObjectsSchema, { ids: [...ids], a, b, c, d, e, f, rotation, scale });
    return opOf(pageId, { case: 'transformObjects', value });
  },
  setView(pageId: string, view: ClassView, sentMs: number): Op {
    const wire = create(PageViewSchema, {
      x: Math.round(view.x),
      y: Math.round(view.y),
      zoom: Math.max(0, Math.round(view.zoom)),
    });
    const value = create(SetViewSchema, { view: wire, sentMs: msOf(sentMs) });
    return opOf(pageId, { case: 'setView', value });
  },
  setViewLock(locked: boolean): Op {
    return opOf('', { case: 'setViewLock', value: create(SetViewLockSchema, { locked }) });
  },
  setStageSource(src: StageSourceInput): Op {
    const source =
      'boardId' in src
        ? ({ case: 'boardId', value: src.boardId } as const)
        : ({ case: 'shareId', value: src.shareId } as const);
    return opOf('', { case: 'setStageSource', value: create(SetStageSourceSchema, { source }) });
  },
  setPlayback(boardId: string, playing: boolean, positionMs: number): Op {
    const value = create(SetPlaybackSchema, {
      boardId,
      state: playing ? PlaybackState.PLAYING : PlaybackState.PAUSED,
      positionMs: msOf(positionMs),
    });
    return opOf('', { case: 'setPlayback', value });
  },
  /** Fractions are clamped and rounded so that the right and bottom edges never pass the frame. */
  setStageFrame(f: StageFrameInput): Op {
    const x = fraction(f.x);
    const y = fraction(f.y);
    const w = Math.min(fraction(f.w), STAGE_FRAME_ONE - x);
    const h = Math.min(fraction(f.h), STAGE_FRAME_ONE - y);
    const frame = create(StageFrameSchema, { x, y, w, h, maximized: f.max });
    return opOf('', { case: 'setStageFrame', value: create(SetStageFrameSchema, { frame }) });
  },
  /** null stops showing. */
  setShowcase(cmd: ShowcaseCmd | null): Op {
    const value = cmd
      ? create(SetShowcaseSchema, {
          workspaceId: cmd.workspaceId,
          pageId: cmd.pageId ?? '',
          showName: cmd.showName,
          ownerLocked: cmd.ownerLocked,
        })
      : create(SetShowcaseSchema, {});
    return opOf('', { case: 'setShowcase', value });
  },
};
