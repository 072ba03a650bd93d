/**
 * Synchronised playback of a stage media tab (audio, video-site and web tabs): where the
 * teacher's command says playback is now, what a student's player does about it, and the labels
 * and ids around it. Server time comes in as arguments.
 */

export type PlaybackState = 'PLAYING' | 'PAUSED' | 'UNSPECIFIED';

export interface Playback {
  readonly state: PlaybackState;
  readonly positionMs: number;
  /** Server time of the command; null before any command. */
  readonly atMs: number | null;
  readonly seq: number;
}

export const IDLE_PLAYBACK: Playback = { state: 'UNSPECIFIED', positionMs: 0, atMs: null, seq: 0 };

export const PLAYBACK_CHECK_MS = 2000;
export const PLAYBACK_DRIFT_MS = 1000;
export const PLAYBACK_STALL_MS = 4000;
export const PLAYBACK_END_GUARD_MS = 250;
export const PLAYBACK_BACK_MS = 10_000;

/**
 * The position playback should be at: the command's position, plus, while playing, the server
 * time since the command and the local time since that server time arrived.
 */
export function targetPosition(p: Playback, serverNow: number, localElapsed: number, durationMs: number | null): { positionMs: number; ended: boolean } {
  let at = p.positionMs;
  if (p.state === 'PLAYING' && p.atMs !== null) at += Math.max(0, serverNow - p.atMs) + Math.max(0, localElapsed);
  at = Math.max(0, at);
  if (durationMs !== null && at >= durationMs) return { positionMs: durationMs, ended: true };
  return { positionMs: at, ended: false };
}

export type PlayerStep = 'wait' | 'play' | 'pause' | 'seek' | 'stay';

/** A student's check against the target, every `PLAYBACK_CHECK_MS`. */
export function playerStep(ready: boolean, targetPlaying: boolean, localPlaying: boolean, localMs: number, targetMs: number): PlayerStep {
  if (!ready) return 'wait';
  if (targetPlaying && !localPlaying) return 'play';
  if (!targetPlaying && localPlaying) return 'pause';
  return Math.abs(localMs - targetMs) > PLAYBACK_DRIFT_MS ? 'seek' : 'stay';
}

/** Playing while the position has not moved for longer than `PLAYBACK_STALL_MS`. */
export function playbackStalled(playing: boolean, lastMovedAt: number, now: number): boolean {
  return playing && now - lastMovedAt > PLAYBACK_STALL_MS;
}

/** A seek never lands closer than `PLAYBACK_END_GUARD_MS` to the end. */
export function seekTarget(ms: number, durationMs: number | null): number {
  const at = Math.max(0, ms);
  if (durationMs !== null && durationMs - at < PLAYBACK_END_GUARD_MS) return Math.max(0, durationMs - PLAYBACK_END_GUARD_MS);
  return at;
}

/** "Back" jumps ten seconds. */
export function backTarget(ms: number, durationMs: number | null): number {
  return seekTarget(ms - PLAYBACK_BACK_MS, durationMs);
}

/** A later command wins. */
export function commandApplies(seq: number, lastApplied: number): boolean {
  return seq > lastApplied;
}

function clock(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** `m:ss` (or `h:mm:ss` from an hour), with the duration after a slash when known. */
export function timeLabel(ms: number, durationMs: number | null = null): string {
  return durationMs === null ? clock(ms) : `${clock(ms)} / ${clock(durationMs)}`;
}

export interface WatchingStudent {
  readonly id: string;
  readonly name: string;
  /** The latest playback-health frame for this board; null when none came (counts as ok). */
  readonly ok: boolean | null;
}

const collator = new Intl.Collator('vi');

/** The teacher's pill: how many of the students present watch in step, and who lags. */
export function watching(present: readonly WatchingStudent[], classSize: number): { n: number; total: number; lagging: WatchingStudent[] } {
  const lagging = present
    .filter((s) => s.ok === false)
    .sort((a, b) => collator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return { n: Math.max(0, present.length - lagging.length), total: Math.max(present.length, classSize), lagging };
}

export type ProjectedView = 'pages' | 'player';

const PAGE_KINDS = new Set(['PDF', 'IMAGE', 'PNG', 'JPG', 'PPT', 'PPTX']);
const PLAYER_KINDS = new Set(['AUDIO', 'YOUTUBE', 'WEB']);

/** What students see for a projected tab kind; an unknown kind keeps the previous source. */
export function projectedView(kind: string, previous: ProjectedView | null): ProjectedView | null {
  if (PAGE_KINDS.has(kind)) return 'pages';
  if (PLAYER_KINDS.has(kind)) return 'player';
  return previous;
}

const VIDEO_ID = /^[A-Za-z0-9_-]{6,20}$/;

/** The video id of a video-site address (watch, short link, embed, shorts and live forms). */
export function videoSiteId(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return null;
  }
  const host = url.hostname.replace(/^(www\.|m\.)/, '');
  let id: string | null = null;
  if (host === 'youtu.be') id = url.pathname.split('/')[1] ?? null;
  else if (host === 'youtube.com' || host === 'youtube-nocookie.com') {
    if (url.pathname === '/watch') id = url.searchParams.get('v');
    else {
      const m = /^\/(embed|shorts|live)\/([^/?#]+)/.exec(url.pathname);
      id = m?.[2] ?? null;
    }
  }
  return id !== null && VIDEO_ID.test(id) ? id : null;
}
