/**
 * The media session's rules as plain functions: addresses, leave reasons, the reconnect window,
 * publish-failure classification, the dock button, signal bars, the weak-network fallback, the
 * main-stage speaker, who may receive what, and the notices the room shows. Time comes in as
 * arguments; nothing here holds a timer.
 */
import type { MediaQuality, PermissionReading, TrackPermission, TrackSource } from '../../livekit/mediaRoom';
import type { LeaveReason, MediaProblem, NetLevel, RoomMediaProblem, RoomState } from './types';

/** A late enable that has not settled by then is judged stalled. */
export const MEDIA_ENABLE_TIMEOUT_MS = 8000;
/** A dock button busy for longer than this offers a retry. */
export const MEDIA_STUCK_MS = 15_000;
/** A reconnect hint earlier than this before reconnecting began does not count. */
export const LOST_HINT_LEAD_MS = 15_000;
/** How often remote packet loss is sampled for participants without a LiveKit score. */
export const QUALITY_SAMPLE_MS = 2000;
export const POOR_TO_AUDIO_MS = 5000;
export const POOR_TO_ALL_AUDIO_MS = 10_000;
export const GOOD_TO_RESTORE_MS = 10_000;
/** Step of the fallback and speaker state machines. */
export const TICK_MS = 250;
export const STAGE_HOLD_MS = 3000;
export const SPEAK_SWITCH_MS = 1000;
export const HEARD_SAMPLE_MS = 400;
export const HEARD_STATS_EVERY_MS = 2000;
export const HEARD_STATS_PER_TICK = 4;
/** About −34 dBov. */
export const HEARD_LEVEL = 0.02;
export const HEARD_HOLD_MS = 1200;
export const HEARD_STATS_HOLD_MS = 3000;
export const ROSTER_SYNC_MS = 1500;
export const RECONNECT_QUIET_MS = 8000;
/** Weak-network notice lifetime. */
export const WEAK_TOAST_MS = 3200;

/** A path becomes a WebSocket URL on the page's host (wss under https); absolute URLs stay. */
export function liveKitUrl(url: string, origin: string): string {
  if (!url.startsWith('/')) return url;
  const page = new URL(origin);
  return `${page.protocol === 'https:' ? 'wss' : 'ws'}://${page.host}${url}`;
}

const LEAVE_REASONS: Readonly<Record<string, LeaveReason>> = {
  CLIENT_INITIATED: 'client',
  DUPLICATE_IDENTITY: 'duplicate',
  PARTICIPANT_REMOVED: 'removed',
  ROOM_DELETED: 'roomDeleted',
};

/** LiveKit's disconnect reason name as the room's leave reason. */
export function leaveReasonOf(name: string | null | undefined): LeaveReason {
  return (name != null && LEAVE_REASONS[name]) || 'other';
}

/**
 * The moment the connection counts as lost: when reconnecting began, or an earlier hint from the
 * application, but never more than `LOST_HINT_LEAD_MS` earlier.
 */
export function lostSinceOf(reconnectingSince: number, lostHint?: number | null): number {
  if (lostHint == null) return reconnectingSince;
  return Math.min(reconnectingSince, Math.max(lostHint, reconnectingSince - LOST_HINT_LEAD_MS));
}

export interface StallFacts {
  readonly wanted: boolean;
  /** Any input device of the kind listed; null when enumeration failed. */
  readonly hasInput: boolean | null;
  readonly permission: PermissionReading;
  readonly hasLocalTrack: boolean;
}

/** Why an enable call that stalled (or resolved without the device on) did not work. */
export function stalledMediaProblem(f: StallFacts): RoomMediaProblem {
  if (!f.wanted) return 'network';
  if (f.hasInput === false) return 'none';
  if (f.permission === 'denied' || f.permission === 'prompt') return 'blocked';
  if (f.permission === 'granted') return 'network';
  return f.hasLocalTrack ? 'network' : 'blocked';
}

const BLOCKED_NAMES = new Set(['NotAllowedError', 'SecurityError', 'PermissionDeniedError']);
const NONE_NAMES = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError']);

/**
 * Why an enable call rejected. LiveKit's own errors carry a numeric `code`; capture errors a name.
 * Capture errors are DOMExceptions, whose legacy numeric `code` (0 for a camera in use, for
 * example) says nothing about the network.
 */
export function rejectionProblem(error: unknown, hasInput: boolean | null): RoomMediaProblem {
  const e = (error ?? {}) as { name?: unknown; code?: unknown };
  const name = typeof e.name === 'string' ? e.name : '';
  const domException = typeof DOMException !== 'undefined' && error instanceof DOMException;
  const capture = domException || BLOCKED_NAMES.has(name) || NONE_NAMES.has(name);
  let problem: RoomMediaProblem;
  if (typeof e.code === 'number' && !capture) problem = 'network';
  else if (BLOCKED_NAMES.has(name)) problem = 'blocked';
  else if (NONE_NAMES.has(name)) problem = 'none';
  else problem = 'busy';
  return problem === 'network' && hasInput === false ? 'none' : problem;
}

/** What a dock microphone/camera button shows. */
export interface DockState {
  readonly on: boolean;
  /** Turning on: a spinner. */
  readonly busy: boolean;
  /** Pressing retries. */
  readonly retry: boolean;
  /** Error styling (only for a blocked device). */
  readonly error: boolean;
}

/** The dock button from the wanted state, the actual one (null when not connected) and the problem. */
export function dockMedia(wanted: boolean, actual: boolean | null, problem: RoomMediaProblem | null): DockState {
  if (actual === null) return { on: wanted, busy: false, retry: false, error: false };
  if (problem !== null && !actual) return { on: false, busy: false, retry: true, error: problem === 'blocked' };
  if (wanted && !actual) return { on: false, busy: true, retry: false, error: false };
  return { on: actual, busy: false, retry: false, error: false };
}

/** LiveKit's quality as bars; null when unknown. */
export function qualityBars(quality: MediaQuality | string | null | undefined): NetLevel | null {
  switch (quality) {
    case 'excellent':
      return 3;
    case 'good':
      return 2;
    case 'poor':
    case 'lost':
      return 1;
    default:
      return null;
  }
}

/** Bars from packet loss over one interval; no packets keeps the previous estimate. */
export function lossBars(lost: number, received: number, previous: NetLevel | null): NetLevel | null {
  const total = lost + received;
  if (total <= 0) return previous;
  const ratio = lost / total;
  if (ratio <= 0.02) return 3;
  if (ratio <= 0.08) return 2;
  return 1;
}

/** One reading of a track's receiver counters. */
export interface CounterReading {
  readonly lost: number;
  readonly received: number;
}

/**
 * The loss over one interval of a participant's tracks, against the previous reading of each
 * track; a track without a baseline or whose counters went backwards is skipped.
 */
export function intervalLoss(
  previous: ReadonlyMap<string, CounterReading>,
  now: ReadonlyMap<string, CounterReading>,
): CounterReading {
  let lost = 0;
  let received = 0;
  for (const [sid, reading] of now) {
    const before = previous.get(sid);
    if (before === undefined) continue;
    const dl = reading.lost - before.lost;
    const dr = reading.received - before.received;
    if (dl < 0 || dr < 0) continue;
    lost += dl;
    received += dr;
  }
  return { lost, received };
}

/** The weak-network fallback of the own connection. */
export interface FallbackState {
  readonly level: 0 | 1 | 2;
  readonly poorSince: number | null;
  readonly goodSince: number | null;
  /** When the current level was entered. */
  readonly levelSince: number;
  /** Counts rises from 0; each one shows the weak-network notice. */
  readonly rises: number;
}

export const FALLBACK_START: FallbackState = { level: 0, poorSince: null, goodSince: null, levelSince: 0, rises: 0 };

/** One step of the fallback with the own quality at `now`. Unknown quality changes nothing. */
export function stepFallback(s: FallbackState, quality: NetLevel | null, now: number): FallbackState {
  if (quality === null) return s;
  if (quality === 1) {
    const poorSince = s.poorSince ?? now;
    let next: FallbackState = s.poorSince === poorSince && s.goodSince === null ? s : { ...s, poorSince, goodSince: null };
    if (next.level === 0 && now - poorSince >= POOR_TO_AUDIO_MS) {
      next = { ...next, level: 1, levelSince: now, rises: next.rises + 1 };
    } else if (next.level === 1 && now - Math.max(poorSince, next.levelSince) >= POOR_TO_ALL_AUDIO_MS) {
      next = { ...next, level: 2, levelSince: now };
    }
    return next;
  }
  const goodSince = s.goodSince ?? now;
  let next: FallbackState = s.goodSince === goodSince && s.poorSince === null ? s : { ...s, goodSince, poorSince: null };
  if (next.level > 0 && now - goodSince >= GOOD_TO_RESTORE_MS) next = { ...next, level: 0, levelSince: now };
  return next;
}

/** The main-stage speaker (Speaker View). */
export interface StageSpeakerState {
  readonly current: string | null;
  readonly since: number;
  readonly candidate: string | null;
  readonly candidateSince: number;
  /** False until the first step: the fallback is shown. */
  readonly stepped: boolean;
}

export interface StageSpeakerInput {
  /** Speaking identities, loudest first. */
  readonly speaking: readonly string[];
  readonly present: ReadonlySet<string>;
  readonly teacherId: string | null;
  readonly assistantId: string | null;
}

export const STAGE_SPEAKER_START: StageSpeakerState = { current: null, since: 0, candidate: null, candidateSince: 0, stepped: false };

/** Main teacher if present, else the assistant if present, else nobody. */
export function stageFallback(input: StageSpeakerInput): string | null {
  if (input.teacherId !== null && input.present.has(input.teacherId)) return input.teacherId;
  if (input.assistantId !== null && input.present.has(input.assistantId)) return input.assistantId;
  return null;
}

export function stepStageSpeaker(s: StageSpeakerState, input: StageSpeakerInput, now: number): StageSpeakerState {
  const current = s.current !== null && input.present.has(s.current) ? s.current : null;
  const top = input.speaking.find((id) => input.present.has(id)) ?? null;
  const fallback = stageFallback(input);
  if (current !== null && input.speaking.includes(current)) {
    return { ...s, current, candidate: null, stepped: true };
  }
  if (current === null) {
    return { current: top ?? fallback, since: now, candidate: null, candidateSince: 0, stepped: true };
  }
  const held = now - s.since >= STAGE_HOLD_MS;
  if (top === null) {
    if (fallback !== current && held) return { current: fallback, since: now, candidate: null, candidateSince: 0, stepped: true };
    return { ...s, current, candidate: null, stepped: true };
  }
  const candidateSince = s.candidate === top ? s.candidateSince : now;
  if (held && now - candidateSince >= SPEAK_SWITCH_MS) {
    return { current: top, since: now, candidate: null, candidateSince: 0, stepped: true };
  }
  return { ...s, current, candidate: top, candidateSince, stepped: true };
}

/** Who is on the main stage: the state's choice, or the fallback before the first step. */
export function stageSpeakerOf(s: StageSpeakerState, input: StageSpeakerInput): string | null {
  return s.stepped ? s.current : stageFallback(input);
}

/** This client's audience state in one room. */
export interface Audience {
  /** Ids of the session's teacher and assistant. */
  readonly staff: readonly string[];
  /** This client's own screen share, or null. */
  readonly screen: { readonly sid: string; readonly open: boolean } | null;
  readonly peerCams: boolean;
}

export const OPEN_AUDIENCE: Audience = { staff: [], screen: null, peerCams: true };

export const STAFF_PREFIX = 'staff:';
export const CAM_PREFIX = 'cam:';

export interface LocalTrackRef {
  readonly sid: string;
  readonly source: TrackSource;
}

export type AudiencePlan = { readonly all: true } | { readonly all: false; readonly permissions: readonly TrackPermission[] };

/** Who may subscribe to which of this client's tracks. Unlisted identities get nothing. */
export function audiencePlan(a: Audience, remotes: readonly string[], tracks: readonly LocalTrackRef[]): AudiencePlan {
  const screenLocked = a.screen !== null && !a.screen.open;
  const camWatch = remotes.some((id) => id.startsWith(CAM_PREFIX));
  if (!screenLocked && a.peerCams && !camWatch) return { all: true };
  const camera = tracks.filter((t) => t.source === 'camera').map((t) => t.sid);
  const open = tracks
    .filter((t) => {
      if (screenLocked && t.source === 'screen_share' && t.sid === a.screen?.sid) return false;
      if (!a.peerCams && t.source === 'camera') return false;
      return true;
    })
    .map((t) => t.sid);
  const permissions = remotes.map((identity): TrackPermission => {
    if (a.staff.includes(identity) || identity.startsWith(STAFF_PREFIX)) return { identity, allTracks: true, trackSids: [] };
    if (identity.startsWith(CAM_PREFIX)) return { identity, allTracks: false, trackSids: camera };
    return { identity, allTracks: false, trackSids: open };
  });
  return { all: false, permissions };
}

/**
 * Receive-video changes after a render: compare what is wanted now with what this client last
 * asked for itself (not with the publication's enabled flag, which adaptive stream also moves).
 */
export function receiveVideoChanges(
  last: ReadonlyMap<string, boolean>,
  wanted: ReadonlyMap<string, boolean>,
): { readonly sid: string; readonly wanted: boolean }[] {
  const changes: { sid: string; wanted: boolean }[] = [];
  for (const [sid, want] of wanted) {
    const before = last.get(sid);
    if (before === undefined ? !want : before !== want) changes.push({ sid, wanted: want });
  }
  return changes;
}

/** What the room's network state says to the user. */
export interface MediaNoticeInput {
  readonly state: RoomState;
  readonly rejoining: boolean;
  /** The realtime channel is up and the browser is online. */
  readonly networkUp: boolean;
  /** When the own network last came back (ms), or null. */
  readonly networkBackAt: number | null;
  /** When LiveKit began reconnecting, or null. */
  readonly reconnectingSince: number | null;
  /** Own connection quality. */
  readonly quality: NetLevel | null;
  /** The media path went down and has not been `connected` since. */
  readonly mediaDownLatched: boolean;
  readonly now: number;
}

export type MediaNotice = 'mediaDown' | 'netFlaky' | null;
export type TopBars = { readonly kind: 'bars'; readonly level: NetLevel } | { readonly kind: 'sending' } | { readonly kind: 'none' };

/** Whether the media path counts as down: the room failed or the application is rejoining. */
export function mediaPathDown(state: RoomState, rejoining: boolean): boolean {
  return state === 'failed' || rejoining;
}

/** The own network is flaky: realtime channel or browser offline, or LiveKit reconnecting for long. */
export function netFlaky(i: MediaNoticeInput): boolean {
  if (!i.networkUp) return true;
  return i.state === 'reconnecting' && i.reconnectingSince !== null && i.now - i.reconnectingSince > RECONNECT_QUIET_MS;
}

/**
 * The media-interruption notice while the media path is down and the own network is up; a drop
 * within `RECONNECT_QUIET_MS` after the network came back is that outage's echo, so only the
 * flaky rule applies then.
 */
export function mediaNotice(i: MediaNoticeInput): MediaNotice {
  const justBack = i.networkBackAt !== null && i.now - i.networkBackAt < RECONNECT_QUIET_MS;
  if (i.mediaDownLatched && i.networkUp && !justBack) return 'mediaDown';
  return netFlaky(i) ? 'netFlaky' : null;
}

/** The signal bars in the top bar. */
export function topBars(i: MediaNoticeInput): TopBars {
  if (netFlaky(i)) return { kind: 'bars', level: 1 };
  if (i.mediaDownLatched) return { kind: 'none' };
  if (i.state === 'connecting') return { kind: 'sending' };
  return { kind: 'bars', level: i.quality ?? 3 };
}
