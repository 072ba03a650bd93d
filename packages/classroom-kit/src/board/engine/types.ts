import type { Timers } from '../../logic/timers';
import type { CoreRuntime } from '../core/load';
import type { InkConfig } from '../inkSettings';
import type { ShapeKind } from '../model/shapes';
import type { BoardInit, BoardOptions, PageInfo, Perm, Rect, StudentMode, Tool } from '../model/types';
import type { BoardSync, SyncState } from '../sync';
import type { IdleRunner } from './thumbnails';
import type { BoardKind } from './rejections';
import type { FrameScheduler, ViewMode, ViewRole } from '../view/boardView';

export type NoticeTone = 'ok' | 'info' | 'warn';

/** A sentence for the screen: a key of the room table and its values. */
export interface BoardNotice {
  readonly key: string;
  readonly vars?: Readonly<Record<string, string | number>>;
  readonly tone: NoticeTone;
  readonly long?: boolean;
  readonly seq: number;
}

/** What the canvas must redraw. */
export type DrawLayer = 'static' | 'live' | 'append' | 'region' | 'view';

export type EraseResult = 'erased' | 'notYours' | 'none';

/** Pen colour and size a board opens with. */
export interface InkDefault {
  readonly color: string;
  readonly size: number;
  /** null = follows the pen ink. */
  readonly hlColor: string | null;
}

export const BOARD_INK: InkDefault = Object.freeze({ color: 'black', size: 2, hlColor: null });
export const MATERIAL_INK: InkDefault = Object.freeze({ color: 'red', size: 4, hlColor: 'yellow' });

export interface UploadedImage {
  readonly assetId: string;
  readonly url: string;
}

/** A decoded image: its natural size. */
export interface LoadedImage {
  readonly width: number;
  readonly height: number;
}

export interface EngineOptions {
  readonly sync: BoardSync;
  readonly viewer: { readonly id: string; readonly isTeacher: boolean };
  readonly initial: BoardInit;
  readonly uploadImage?: (file: Blob) => Promise<UploadedImage>;
  readonly assetUrl?: (assetId: string) => string;
  readonly nameOf?: (uid: string) => string;
  readonly onNotice?: (notice: BoardNotice) => void;
  readonly workspace?: { readonly owner: boolean };
  readonly group?: boolean;
  readonly backgroundUrl?: (pageId: string, assetId: string) => string;
  readonly onAssigned?: (page: { pageId: string; title: string }) => void;
  readonly staffIds?: () => readonly string[];
  readonly staffLabel?: (uid: string) => string;
  readonly leadLabel?: () => string;
  readonly inkDefault?: InkDefault;
  readonly now?: () => number;
  readonly timers?: Timers;
  /** Loads an image by URL (null = broken). */
  readonly loadImage?: (url: string) => Promise<LoadedImage | null>;
  readonly pageImageWaitMs?: number;
  /** Draws a page's thumbnail; without it the engine draws it with the 2-D renderer. */
  readonly drawThumb?: (pageId: string) => void;
  /** Runs work when the interface is idle. */
  readonly idle?: IdleRunner;
  /** New object and op ids. */
  readonly newId?: () => string;
  /** Monotonic clock of pointer event times (ms). */
  readonly mono?: () => number;
  /** The board core; null = none (built-in paths only). Default: the core this interface loaded. */
  readonly core?: CoreRuntime | null;
  /** The core live-stroke path; default: the `norvanta.boardCore` setting. */
  readonly coreLive?: boolean;
  /** Smooth-pen settings; default: this interface's stored settings. */
  readonly ink?: InkConfig;
  /** The short chime of a look-here mark on the page in view. */
  readonly chime?: () => void;
  /** The board core for the class view (default: the interface's, loaded once); null = none. */
  readonly viewCore?: CoreRuntime | null | Promise<CoreRuntime | null>;
  /** Runs a function at the next animation frame (the view's glide); returns a cancel. */
  readonly frames?: FrameScheduler;
  /** Unix ms (views are stamped with it). */
  readonly wall?: () => number;
}

/** The class view as the screen shows it. */
export interface ViewUi {
  readonly ready: boolean;
  readonly role: ViewRole;
  readonly mode: ViewMode;
  readonly locked: boolean;
  readonly away: boolean;
  /** Zoom above 1.001. */
  readonly zoomed: boolean;
  /** round(zoom × 100). */
  readonly percent: number;
}

export const VIEW_UI_START: ViewUi = Object.freeze({ ready: false, role: 'solo', mode: 'follow', locked: false, away: false, zoomed: false, percent: 100 });

/** A clear that can still be undone from its toast. */
export interface LastClear {
  readonly pageId: string;
  readonly target: 'all' | 'students' | 'authors';
  readonly count: number;
  readonly names: readonly string[];
  readonly until: number;
}

export interface EngineState {
  readonly rev: number;
  readonly boardId: string;
  readonly pages: readonly PageInfo[];
  readonly currentPageId: string;
  readonly viewPageId: string;
  readonly perm: Perm;
  readonly canWrite: boolean;
  readonly isTeacher: boolean;
  readonly closed: boolean;
  readonly tool: Tool;
  readonly shape: ShapeKind;
  readonly sides: number;
  readonly shapePicked: boolean;
  readonly color: string;
  readonly hlColor: string | null;
  readonly size: number;
  readonly fontSize: number;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly dashed: boolean;
  readonly selectedId: string | null;
  readonly selection: readonly string[];
  readonly viewLocked: boolean;
  readonly uploading: boolean;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  readonly sync: SyncState;
  readonly kind: BoardKind;
  readonly owner: boolean;
  readonly leads: boolean;
  readonly options: BoardOptions;
  readonly studentMode: StudentMode;
  readonly lastClear: LastClear | null;
  readonly clearsLanded: number;
  readonly highlightUid: string | null;
  /** Another staff member who just changed the permissions, shown for a few seconds. */
  readonly permEditor: { readonly uid: string; readonly name: string; readonly at: number } | null;
  readonly browsing: boolean;
  /** The visible part of the page, for placing pasted text and images. */
  readonly visible: Rect;
  /** Users with a live stroke frame in the last 2 s, sorted. */
  readonly writingUids: readonly string[];
  /** The presenter's pointer is shown to the class (staff switch of this machine). */
  readonly pointerOn: boolean;
  readonly viewUi: ViewUi;
}

/** Outcome of an edit that waits for the server. */
export type WaitOutcome =
  | { readonly ok: true; readonly seq: number }
  | { readonly ok: false; readonly reason: string };

export const ACK_TIMEOUT = 'ACK_TIMEOUT';
