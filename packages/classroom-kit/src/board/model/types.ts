import type { ObjectType } from '../wire';
import type { Background } from './backgrounds';

/** An axis-aligned rectangle in board units. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The style of a piece of text. */
export interface RunStyle {
  color: string;
  fontSize: number;
  bold: boolean;
  italic: boolean;
}

/** A piece of text with one style; with `math` it is an atomic formula and `text` its plain form. */
export interface BRun extends RunStyle {
  text: string;
  math?: string;
}

/** Properties of a board object in memory: board units, absolute points. */
export interface BProps {
  color?: string;
  size?: number;
  box?: Rect;
  text?: string;
  fontSize?: number;
  assetId?: string;
  points: number[];
  /** Centidegrees. */
  rotation?: number;
  locked?: boolean;
  trace?: boolean;
  dashed?: boolean;
  brush?: number;
  ink?: Uint8Array;
  /** Present only when true. */
  bold?: boolean;
  /** Present only when true. */
  italic?: boolean;
  /** Present only with at least two runs or a formula run. */
  runs?: BRun[];
}

/** One object on a page. The owner is not kept here. */
export interface BObject {
  id: string;
  type: ObjectType;
  groupId: string;
  zKey: string;
  props: BProps;
}

/** The class view of a page in wire form: tenths of a unit, zoom in thousandths. */
export interface ClassView {
  x: number;
  y: number;
  zoom: number;
}

/** One loaded page. */
export interface PageState {
  objects: Map<string, BObject>;
  seq: number;
  /** Key of the locked background image of an assigned or material page. */
  bg?: string;
  view?: ClassView;
  background?: Background;
}

export function newPage(seq = 0): PageState {
  return { objects: new Map(), seq };
}

/** What applying one op did to a page. */
export type PageChange =
  | { kind: 'none' }
  | { kind: 'add'; id: string }
  | { kind: 'props'; id: string }
  | { kind: 'delete'; id: string }
  | { kind: 'reorder'; id: string }
  | { kind: 'clear'; ids: string[]; removed: BObject[]; partial: boolean }
  | { kind: 'restore'; clearSeq: number }
  | { kind: 'background' }
  | { kind: 'lock'; id: string }
  | { kind: 'transform'; ids: string[] }
  | { kind: 'view' };

export type PageChangeKind = PageChange['kind'];

/** The tool names every board screen uses. */
export const TOOLS = ['select', 'hand', 'pen', 'highlight', 'eraser', 'text', 'math', 'image', 'shape', 'laser'] as const;
export type Tool = (typeof TOOLS)[number];

/** A solving page's pointer at a slide page of a material tab. */
export interface PageLinkInfo {
  boardId: string;
  pageId: string;
  sourceIdx: number;
  thumb?: string;
}

/** What the board read says about a page beyond its place: assignment, material and share. */
export interface PageTraits {
  assigned?: boolean;
  title?: string;
  background?: Background;
  broadcastId?: string;
  dueAtMs?: number;
  doneAtMs?: number;
  doneLate?: boolean;
  withdrawn?: boolean;
  sourceIdx?: number;
  link?: PageLinkInfo;
  shareId?: string;
}

/** A page as the board read describes it. */
export interface PageDesc extends PageTraits {
  id: string;
  idx: number;
  deleted: boolean;
  thumbnailUrl?: string;
  backgroundUrl?: string;
}

/** What a board engine is built from. */
export interface BoardInit {
  id: string;
  pages: PageDesc[];
  /** Server clock in ms when the board was read. */
  serverNow: number;
  currentPageId: string;
  perm: Perm;
  closed: boolean;
}

export type PageLoad = 'idle' | 'loading' | 'ready' | 'error';

/** The engine's record of one page, as the page strip shows it; traits only when non-empty. */
export interface PageInfo extends PageTraits {
  id: string;
  idx: number;
  deleted: boolean;
  thumb: string | null;
  load: PageLoad;
  /** Width / height when the background is taller than 16:9. */
  ratio?: number;
  thumbWait?: boolean;
}

/** The board's write-permission table. */
export interface Perm {
  writers: string[];
  auto: boolean;
  /** Student on the board; "" = nobody. */
  stage: string;
  version: number;
  ownerUid?: string;
  showcase?: boolean;
  ownerLocked?: boolean;
}

/** The empty table. Frozen, list included: helpers return new tables and never change it. */
export const NO_PERM: Readonly<Perm> = Object.freeze({
  writers: Object.freeze([]) as readonly string[] as string[],
  auto: false,
  stage: '',
  version: 0,
});

/** A change of the permission table to send: the full set, plus one student's tick when it is one. */
export interface PermChange {
  writers: string[];
  auto: boolean;
  delta?: { add?: string[]; remove?: string[] };
}

export const STUDENT_MODES = ['readonly', 'granted', 'all', 'onboard'] as const;
export type StudentMode = (typeof STUDENT_MODES)[number];

/** Formula palette families a teacher may choose for a whole session. */
export const SUBJECT_FAMILIES = ['MATH', 'SCIENCE', 'PHYSICS', 'CHEMISTRY', 'BIOLOGY', 'INFORMATICS', 'OTHER'] as const;
export type SubjectFamilyName = (typeof SUBJECT_FAMILIES)[number];

export interface BoardOptions {
  showAuthors: boolean;
  spotlightSound: boolean;
  readAloud: boolean;
  /** null = the class's own subject. */
  mathFamily: SubjectFamilyName | null;
}

export const DEFAULT_OPTIONS: Readonly<BoardOptions> = Object.freeze({
  showAuthors: false,
  spotlightSound: true,
  readAloud: true,
  mathFamily: null,
});

/** Message keys of the board option switches. */
export const OPTION_LABELS = {
  showAuthors: 'bShowAuthors',
  spotlightSound: 'bSpotSound',
  readAloud: 'bReadAloud',
} as const;

/** The teacher's command to show a student's workspace to the class. */
export interface ShowcaseCmd {
  workspaceId: string;
  /** Absent = the page the student has open. */
  pageId?: string;
  showName: boolean;
  ownerLocked: boolean;
}

/** The showcase in force. */
export interface ShowcaseInfo {
  workspaceId: string;
  pageId: string;
  ownerUid: string;
  showName: boolean;
  ownerLocked: boolean;
  /** Who started it; "" = unknown. */
  byUid: string;
}

/** The teacher's document window over the class board, as fractions of the board frame. */
export interface StageFrameInput {
  x: number;
  y: number;
  w: number;
  h: number;
  max: boolean;
}
