/**
 * The rules every device of a live session shares about the stage: which board the class sees,
 * which board this device shows, what a press on the source strip does, how a page of a source is
 * labelled, how page keys move through a source, and when two document-window frames are equal.
 * Pure; the stage controller and the screens call them.
 */
import { BOARD_H } from '../model/constants';
import type { StageFrameInfo, StageInfo, PlaybackInfo } from '../sync/types';
import type { CoreView } from '../view/fitWidth';

export type TabKind = 'material' | 'screen';
export type FileKind = 'pptx' | 'ppt' | 'pdf' | 'png' | 'jpg';
export type StageMediaKind = 'audio' | 'youtube' | 'web';

/** A media tab's player source. */
export interface StageMedia {
  readonly kind: StageMediaKind;
  readonly materialId: string;
  readonly sourceUrl: string;
  readonly mediaUrl: string;
  /** 0 = unknown. */
  readonly durationMs: number;
  /** As read with the tab list. */
  readonly playback: PlaybackInfo | null;
}

/** One entry of the source strip. */
export interface StageTab {
  readonly boardId: string;
  readonly kind: TabKind;
  /** A presenting group's board: always full stage. */
  readonly group: boolean;
  readonly tabIdx: number;
  /** The file name by default; empty for the screen board. */
  readonly title: string;
  readonly fileKind: FileKind | null;
  /** Still being converted: not opened meanwhile. */
  readonly converting: boolean;
  readonly failed: boolean;
  /** File pages (inserted pages not counted); 0 = unknown. */
  readonly sourcePageCount: number;
  readonly hidden: boolean;
  readonly currentPageId: string;
  readonly headSeq: number;
  readonly sharerIsStaff: boolean;
  readonly sharerName: string;
  readonly shareId: string;
  readonly media: StageMedia | null;
  /** The material itself was deleted: a notice, never opened. */
  readonly deleted: boolean;
}

/** The board the class sees: the stage's board, else the class board. */
export function liveOf(mainId: string, stage: StageInfo | null | undefined): string {
  return stage && stage.boardId !== '' ? stage.boardId : mainId;
}

const listed = (tabs: readonly StageTab[], id: string | null | undefined): StageTab | undefined =>
  id ? tabs.find((t) => t.boardId === id) : undefined;

export interface StudentViewInput {
  readonly mainId: string;
  readonly live: string;
  /** The tabs the server lists for students. */
  readonly tabs: readonly StageTab[];
  /** Tabs just closed on this device by the server. */
  readonly gone: ReadonlySet<string>;
  /** The student's own pick, when not following. */
  readonly choice: string | null;
  /** The follow lock is on or the teacher presents. */
  readonly following: boolean;
  /** The student is on the board. */
  readonly onBoard: boolean;
  /** The stage is a screen share. */
  readonly share: boolean;
}

export interface StudentView {
  readonly view: string;
  /** The banner "the teacher is getting ready": the source on stage cannot be shown. */
  readonly preparing: boolean;
  /** The student may pick sources on a strip of their own. */
  readonly strip: boolean;
  /** Looking at another source than the class. */
  readonly away: boolean;
}

export function studentView(i: StudentViewInput): StudentView {
  const usable = (id: string | null): id is string => id !== null && (id === i.mainId || (listed(i.tabs, id) !== undefined && !i.gone.has(id)));
  const live = usable(i.live) ? i.live : i.mainId;
  const preparing = !usable(i.live) && !i.share;
  if (i.following || i.onBoard) return { view: live, preparing, strip: false, away: false };
  const view = usable(i.choice) ? i.choice : live;
  return { view, preparing, strip: true, away: view !== live };
}

export interface TeacherViewInput {
  readonly mainId: string;
  readonly live: string;
  readonly tabs: readonly StageTab[];
  /** What this device looks at instead of the class's source, or null. */
  readonly preview: string | null;
}

export interface TeacherView {
  readonly view: string;
  /** What students really see. */
  readonly audience: string;
  readonly previewing: boolean;
  /** The preview when still valid, else null. */
  readonly preview: string | null;
}

export function teacherView(i: TeacherViewInput): TeacherView {
  const liveTab = i.live === i.mainId ? undefined : listed(i.tabs, i.live);
  const audience = i.live === i.mainId || (liveTab !== undefined && !liveTab.hidden) ? i.live : i.mainId;
  const preview = i.preview !== null && (i.preview === i.mainId || listed(i.tabs, i.preview) !== undefined) ? i.preview : null;
  const view = preview ?? (i.live === i.mainId || liveTab !== undefined ? i.live : i.mainId);
  return { view, audience, previewing: view !== audience, preview };
}

export type PickAction = 'project' | 'preview' | 'none';

/** What a staff press on a source does. */
export function pickAction(mainId: string, id: string, tabs: readonly StageTab[], audience: string): PickAction {
  const tab = listed(tabs, id);
  if (id !== mainId && tab === undefined) return 'none';
  if (id === audience) return 'none';
  if (id === mainId || tab === undefined) return 'project';
  if (tab.kind === 'screen') return tab.sharerIsStaff ? 'project' : 'preview';
  return tab.hidden ? 'preview' : 'project';
}

/** What a page label needs of a page (live pages, in page order). */
export interface LabelPage {
  readonly id: string;
  /** File page 1…N of a material file. */
  readonly sourceIdx?: number;
  /** A solving page pointing at a slide. */
  readonly link?: unknown;
  /** A screen-board page. */
  readonly shareId?: string;
}

export interface PageLabel {
  readonly key: string;
  readonly vars?: Readonly<Record<string, number>>;
}

const isFilePage = (p: LabelPage): boolean => (p.sourceIdx ?? 0) > 0;
const isSlides = (k: FileKind | null): boolean => k === 'pptx' || k === 'ppt';

/** The file page an inserted page comes after; null for file, solving and screen pages. */
export function insertedSourceOf<P extends LabelPage>(pages: readonly P[], pageId: string): P | null {
  const at = pages.findIndex((p) => p.id === pageId);
  const page = pages[at];
  if (!page || isFilePage(page) || page.link || page.shareId) return null;
  for (let i = at - 1; i >= 0; i--) if (isFilePage(pages[i] as P)) return pages[i] as P;
  return null;
}

/** The label of a page of the class board (`board`), a material tab or the screen board. */
export function pageLabelOf(kind: 'board' | TabKind, fileKind: FileKind | null, pages: readonly LabelPage[], pageId: string, sourceCount: number): PageLabel {
  if (kind === 'screen') return { key: 'mediaKidShareSrc' };
  const at = pages.findIndex((p) => p.id === pageId);
  const page = pages[at];
  if (kind === 'board' || !pages.some(isFilePage) || !page) return { key: 'bPageOf', vars: { n: at + 1, m: pages.length } };
  if (isFilePage(page)) {
    const n = page.sourceIdx as number;
    const m = sourceCount > 0 ? sourceCount : Math.max(...pages.map((p) => p.sourceIdx ?? 0));
    return { key: isSlides(fileKind) ? 'mediaSlideOf' : 'bPageOf', vars: { n, m } };
  }
  const n = Math.max(1, insertedSourceOf(pages, pageId)?.sourceIdx ?? 1);
  return { key: isSlides(fileKind) ? 'mediaIns' : 'mediaInsPdf', vars: { n } };
}

// ==== page keys ==================================================================================

export type Flip = 'next' | 'prev';

/** → ↓ PageDown Space turn to the next page; ← ↑ PageUp to the previous one. */
export function flipKey(key: string): Flip | null {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
    case 'PageDown':
    case ' ':
      return 'next';
    case 'ArrowLeft':
    case 'ArrowUp':
    case 'PageUp':
      return 'prev';
    default:
      return null;
  }
}

/** ↓ PageDown Space scroll down, ↑ PageUp up; ← → do not scroll. */
export function scrollKey(key: string): 'down' | 'up' | null {
  switch (key) {
    case 'ArrowDown':
    case 'PageDown':
    case ' ':
      return 'down';
    case 'ArrowUp':
    case 'PageUp':
      return 'up';
    default:
      return null;
  }
}

export type KeyStep =
  | { readonly kind: 'turn'; readonly dir: Flip; /** Where the new page is shown: its bottom when going back by scrolling. */ readonly land: 'top' | 'bottom' }
  | { readonly kind: 'scroll'; readonly dir: 'down' | 'up' };

/** Less than this much page left beyond the view counts as none. */
const EDGE_UNITS = 0.5;

/**
 * What a page key does in a view: ← → turn the page at once; the scroll keys scroll by one view
 * while the zoomed view has more page in that direction, and turn the page at the edge.
 */
export function pageKeyStep(key: string, view: CoreView): KeyStep | null {
  const flip = flipKey(key);
  if (flip === null) return null;
  const scroll = scrollKey(key);
  if (scroll === null) return { kind: 'turn', dir: flip, land: 'top' };
  const shown = BOARD_H / Math.max(view.zoom, 1);
  const more = scroll === 'down' ? view.y + shown < BOARD_H - EDGE_UNITS : view.y > EDGE_UNITS;
  if (more) return { kind: 'scroll', dir: scroll };
  return { kind: 'turn', dir: flip, land: scroll === 'up' ? 'bottom' : 'top' };
}

/** Frame edges closer than this (a fraction of the board frame) are the same. */
const FRAME_EPS = 1.5e-4;

/** Two document-window frames are equal when both fill the board or none does and they nearly match; none = filling. */
export function sameFrame(a: StageFrameInfo | null, b: StageFrameInfo | null): boolean {
  const am = a === null || a.max;
  const bm = b === null || b.max;
  if (am || bm) return am && bm;
  return Math.abs(a.x - b.x) < FRAME_EPS && Math.abs(a.y - b.y) < FRAME_EPS && Math.abs(a.w - b.w) < FRAME_EPS && Math.abs(a.h - b.h) < FRAME_EPS;
}
