import type { RandomUnit } from '../../logic/random';
import type { LinkSocket } from '../../net/persistentSocket';
import type { Timers } from '../../logic/timers';
import type { Background } from '../model/backgrounds';
import type { BoardOptions, PageLinkInfo, Perm, ShowcaseInfo } from '../model/types';
import type {
  Laser,
  Op,
  Pointer,
  RejectReason,
  Spotlight,
  StrokeProgress,
  TextDraft,
  ViewProgress,
} from '../wire';
import type { QueueStore } from '../queue/types';

export type SyncStatus = 'idle' | 'connecting' | 'online' | 'offline' | 'closed';

/** The teacher's document window over the class board, as fractions of the board frame. */
export interface StageFrameInfo {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  readonly max: boolean;
}

/** What the class board shows. */
export interface StageInfo {
  /** "" = the class board itself. */
  readonly boardId: string;
  readonly shareId: string;
  readonly shareUid: string;
  readonly byUid: string;
  /** 0 when read at open (GraphQL carries no seq). */
  readonly seq: number;
  readonly frame: StageFrameInfo | null;
}

export type PlaybackStateName = 'PLAYING' | 'PAUSED' | 'UNSPECIFIED';

/** The last playback command of one media tab. */
export interface PlaybackInfo {
  readonly state: PlaybackStateName;
  readonly positionMs: number;
  /** Server time of the command, or null. */
  readonly atMs: number | null;
  readonly seq: number;
}

/** A student's latest report about the player of the tab on stage. */
export interface PlaybackHealthInfo {
  readonly boardId: string;
  readonly ok: boolean;
  readonly reason: string;
}

export interface SyncState {
  readonly status: SyncStatus;
  /** Code and reason of a fatal close, else null. */
  readonly closed: { readonly code: number; readonly reason: string } | null;
  readonly headSeq: number;
  readonly lastSeq: number;
  readonly perm: Perm;
  readonly canWrite: boolean;
  readonly isTeacher: boolean;
  readonly currentPageId: string;
  readonly boardClosed: boolean;
  readonly pending: number;
  readonly pendingInk: number;
  readonly offlineSince: number | null;
  readonly queueFull: boolean;
  readonly flushing: number;
  readonly flushFrom: number | null;
  readonly flushAfterMs: number;
  readonly flushingInk: number;
  readonly flushedInk: number;
  readonly hidden: boolean;
  readonly viewLocked: boolean;
  readonly options: BoardOptions;
  readonly showcase: ShowcaseInfo | null;
  readonly stage: StageInfo | null;
  readonly stageLive: boolean;
  readonly tabsSeq: number;
  readonly groupId: string;
  readonly groupEnded: boolean;
  readonly playbacks: Readonly<Record<string, PlaybackInfo>>;
  readonly serverOffsetMs: number;
  readonly playbackHealth: Readonly<Record<string, PlaybackHealthInfo>>;
}

/** What the sync has seen of one page through ops since it was created. */
export interface SeenPage {
  readonly idx?: number;
  readonly deleted: boolean;
  readonly assigned?: boolean;
  readonly title?: string;
  readonly backgroundAssetId?: string;
  readonly background?: Background;
  readonly broadcastId?: string;
  /** null = no deadline. */
  readonly dueAtMs?: number | null;
  /** null = report withdrawn; absent = no report seen. */
  readonly workDoneAtMs?: number | null;
  readonly workDoneLate?: boolean;
  readonly withdrawn?: boolean;
  readonly sourceIdx?: number;
  readonly link?: PageLinkInfo;
  readonly shareId?: string;
}

/** One committed op handed to `onOp`. */
export interface OpDelivery {
  readonly seq: number;
  readonly op: Op;
  /** Sender. */
  readonly uid: string;
  /** The op was flushed late. */
  readonly late: boolean;
  /** One of this client's ops: already applied optimistically, only its seq moves. */
  readonly own: boolean;
}

/**
 * Result of one sent op: accepted, refused by the server (a `RejectReason`), or without an outcome
 * from this sync — `withdrawn` (withdrawn, or never one of its ops) or `stopped` (the sync stopped
 * first; a later run may still send it from the durable queue).
 */
export type OpOutcome =
  | { readonly ok: true; readonly seq: number; readonly op: Op | null }
  | { readonly ok: false; readonly reason: RejectReason | 'withdrawn' | 'stopped' };

/** What the sync needs of a WebSocket (the browser's, or the `ws` package's in Node). */
export type SyncSocket = LinkSocket<Uint8Array>;

export type SyncSocketFactory = (url: string, protocols: string[]) => SyncSocket;

/** State known from the board read at open. */
export interface SyncInitial {
  readonly perm: Perm;
  readonly currentPageId: string;
  readonly closed: boolean;
  readonly isTeacher: boolean;
  /** Taken as both `headSeq` and `lastSeq`: only later ops are caught up. */
  readonly headSeq: number;
  readonly hidden?: boolean;
  readonly viewLocked?: boolean;
  readonly options?: BoardOptions;
  readonly showcase?: ShowcaseInfo | null;
  readonly stage?: StageInfo | null;
  readonly canWrite?: boolean;
  readonly groupId?: string;
  readonly groupEnded?: boolean;
}

export interface SyncOptions {
  readonly boardId: string;
  readonly url: string;
  /** Asked again before every attempt; a failure counts as a failed connect. */
  readonly protocols: () => readonly string[] | Promise<readonly string[]>;
  /** Bytes of a `GetOpsResponse`. */
  readonly fetchOps: (since: number, limit: number, pageId?: string) => Promise<Uint8Array>;
  /** Bytes of a `PageSnapshot`. */
  readonly fetchSnapshot: (pageId: string) => Promise<Uint8Array>;
  readonly initial: SyncInitial;
  /** Child boards: the class board's `lastSeq`, stamped into each new op. */
  readonly stageBaseSeq?: () => number;
  readonly queue?: QueueStore;
  readonly flushOnly?: boolean;
  readonly socket?: SyncSocketFactory;
  /** Wall clock (ms). When given it also drives the watchdog and pacing. */
  readonly now?: () => number;
  readonly random?: RandomUnit;
  readonly timers?: Timers;
  /** New op ids; defaults to random UUIDs. */
  readonly newId?: () => string;
}

/**
 * What an observer of the sync is told; `attach` adds a set and hands back its detach. Every
 * handler is called synchronously, attached sets in the order they came.
 */
export interface SyncHandlers {
  /** The state was replaced (read it with `getState()` or take the argument). */
  onState?(state: SyncState): void;
  onOp?(delivery: OpDelivery): void;
  onAck?(opId: string, seq: number, canonical: Op | null): void;
  onReject?(opId: string, reason: RejectReason, n: number, op: Op | null): void;
  onEphemeral?(frame: StrokeProgress): void;
  onViewProgress?(frame: ViewProgress): void;
  onLaser?(frame: Laser): void;
  onSpotlight?(frame: Spotlight): void;
  onPointer?(frame: Pointer): void;
  onTextDraft?(frame: TextDraft): void;
  onStrokeCancel?(strokeId: string): void;
  /** Called before the state takes the new table, so the handler can compare. */
  onPermChanged?(perm: Perm, canWrite: boolean, actor?: string): void;
  onRtt?(ms: number): void;
  onReady?(first: boolean): void;
  onClosed?(code: number, reason: string): void;
}
