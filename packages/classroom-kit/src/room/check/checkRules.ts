/**
 * The rules of the device check before a class: how long each item waits before it says
 * something is wrong, the microphone meter, what enters the class switched on, the permission
 * band, and the network bars a probe's sender statistics give. Pure: time comes in as numbers.
 */
import { realTimers, type Timers } from '../../logic/timers';
import { rejectionProblem } from '../media/rules';
import type { MediaPrefs, MediaProblem, NetLevel } from '../media/types';

/** A level (RMS, 0–1) at or above this is a voice: the microphone works. */
export const MIC_VOICE_LEVEL = 0.06;
/** A microphone still unheard this long after the meter started is reported silent. */
export const MIC_SILENT_AFTER_MS = 6000;
/** The meter reads the level this often. */
export const MIC_SAMPLE_MS = 100;
/** A device not opened by then is probably waiting on a permission prompt. */
export const MEDIA_OPEN_HINT_MS = 15_000;
/** "Vào lớp" takes presses only this long after the screen became ready. */
export const JOIN_ARM_MS = 500;
/** A join that has not answered by then shows the failure band. */
export const JOIN_WAIT_MS = 30_000;
/** The probe publishes this long before it reads the sender statistics. */
export const PROBE_SAMPLE_MS = 4000;
/** A sample not finished by then counts as one bar. */
export const PROBE_SAMPLE_LIMIT_MS = 8000;
/** Without a published track, how long the probe waits for the media server's own score. */
export const PROBE_WAIT_MS = 5000;
/** The day screen's read of the room entry is reused this long. */
export const ENTRY_FRESH_MS = 15_000;

export type MicStatus = 'checking' | 'ok' | 'silent' | 'pending' | 'blocked' | 'none' | 'busy';
export type CamStatus = 'opening' | 'ok' | 'off' | 'pending' | 'blocked' | 'none' | 'busy';
export type SpeakerStatus = 'preparing' | 'ask' | 'ok' | 'err';
export type NetStatus = 'checking' | 'ok' | 'weak' | 'fail';

/** Bars of the microphone meter: round(level × 5 / 0.35), 0–5. */
export function meterBars(level: number): number {
  if (!Number.isFinite(level)) return 0;
  return Math.min(5, Math.max(0, Math.round((level * 5) / 0.35)));
}

/** A microphone that is neither working nor still being tried enters switched off. */
export function micNeedsFix(mic: MicStatus): boolean {
  return mic !== 'ok' && mic !== 'checking';
}

/**
 * What the room starts with: the microphone on only if wanted and not needing a fix, the camera
 * only if wanted and working. Device ids go along as chosen.
 */
export function joinChoiceOf(wanted: MediaPrefs, mic: MicStatus, cam: CamStatus): MediaPrefs {
  return {
    micOn: wanted.micOn && !micNeedsFix(mic),
    camOn: wanted.camOn && cam === 'ok',
    ...(wanted.micDeviceId !== undefined ? { micDeviceId: wanted.micDeviceId } : {}),
    ...(wanted.camDeviceId !== undefined ? { camDeviceId: wanted.camDeviceId } : {}),
  };
}

/**
 * A failed attempt to open a microphone or camera, by the capture error's name alone (the
 * room's rule; a capture error's legacy numeric `code` is not LiveKit's): refused permission, no
 * such device, or anything else (another application holds it).
 */
export function captureProblemOf(error: unknown): MediaProblem {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  return rejectionProblem({ name: typeof name === 'string' ? name : '' }, null) as MediaProblem;
}

/** The microphone as the check sees it over time (one attempt). */
export interface MicCheck {
  readonly status: MicStatus;
  /** When this attempt started. */
  readonly startedAt: number;
  /** Whether the attempt's track is open. */
  readonly opened: boolean;
  /** When the meter started (track open and audio allowed); null before. */
  readonly meteringSince: number | null;
}

export type MicEvent =
  | { readonly type: 'attempt'; readonly at: number }
  | { readonly type: 'opened' }
  | { readonly type: 'metering'; readonly at: number }
  | { readonly type: 'failed'; readonly problem: MediaProblem }
  | { readonly type: 'level'; readonly level: number; readonly at: number }
  | { readonly type: 'tick'; readonly at: number };

export function micCheckStart(at: number): MicCheck {
  return { status: 'checking', startedAt: at, opened: false, meteringSince: null };
}

/**
 * One step of the microphone check. A voice makes it `ok` for good; a silent meter turns
 * `silent` after `MIC_SILENT_AFTER_MS` and stays so until a voice or a new attempt; a track not
 * open after `MEDIA_OPEN_HINT_MS` is `pending` (a prompt may be waiting), which the opening
 * turns back into checking.
 */
export function micCheckStep(state: MicCheck, event: MicEvent): MicCheck {
  switch (event.type) {
    case 'attempt':
      return micCheckStart(event.at);
    case 'opened':
      return state.opened ? state : { ...state, opened: true, status: state.status === 'pending' ? 'checking' : state.status };
    case 'failed':
      return state.status === 'ok' ? state : { ...state, status: event.problem };
    case 'metering':
      return state.meteringSince !== null || !state.opened ? state : { ...state, meteringSince: event.at };
    case 'level':
      if (state.meteringSince === null) return state;
      if (event.level >= MIC_VOICE_LEVEL && (state.status === 'checking' || state.status === 'silent')) {
        return { ...state, status: 'ok' };
      }
      return micCheckStep(state, { type: 'tick', at: event.at });
    case 'tick':
      if (state.status !== 'checking') return state;
      if (!state.opened) return event.at - state.startedAt >= MEDIA_OPEN_HINT_MS ? { ...state, status: 'pending' } : state;
      if (state.meteringSince === null) return state;
      return event.at - state.meteringSince >= MIC_SILENT_AFTER_MS ? { ...state, status: 'silent' } : state;
  }
}

/** The camera as the check sees it: opening until the track opens or fails or the hint time passes. */
export function camPendingAt(status: CamStatus, startedAt: number, now: number): CamStatus {
  return status === 'opening' && now - startedAt >= MEDIA_OPEN_HINT_MS ? 'pending' : status;
}

export type ItemName = 'mic' | 'cam' | 'spk' | 'net';

/** The "Sẵn sàng" line's sentence: `readyOne` for one item, `readyMany` with " · " for several. */
export function readyLineOf(names: readonly string[]): { readonly key: 'readyOne' | 'readyMany'; readonly vars: Record<string, string> } | null {
  if (names.length === 0) return null;
  if (names.length === 1) return { key: 'readyOne', vars: { x: names[0]! } };
  return { key: 'readyMany', vars: { list: names.join(' · ') } };
}

/** The shell the check runs in, as the application's shell bridge names it. */
export type CheckShell = 'browser' | 'safari' | 'macos' | 'windows' | 'linux';

const PERM_STEPS: Record<CheckShell, string> = {
  windows: 'permWindows',
  macos: 'permMac',
  // The Linux host grants capture itself; what is left is the system's own sound and camera access.
  linux: 'permApp',
  browser: 'permWeb',
  safari: 'permSafari',
};

/**
 * The warning band above the items while the microphone or camera is blocked: in the desktop
 * host "Máy chưa cho Norvanta dùng …" with the system's steps, in a browser "Trình duyệt đang
 * chặn …" with the page's.
 */
export function permBandOf(
  mic: MicStatus,
  cam: CamStatus,
  shell: CheckShell,
): { readonly title: string; readonly text: string } | null {
  const micBlocked = mic === 'blocked';
  const camBlocked = cam === 'blocked';
  if (!micBlocked && !camBlocked) return null;
  const what = micBlocked && camBlocked ? 'Both' : micBlocked ? 'Mic' : 'Cam';
  const host = shell === 'windows' || shell === 'macos' || shell === 'linux';
  return { title: `permTitle${host ? 'App' : 'Web'}${what}`, text: PERM_STEPS[shell] };
}

/** Bars by how long the probe took to connect. */
export function connectTimeBars(connectMs: number): NetLevel {
  if (connectMs < 1500) return 3;
  if (connectMs < 4000) return 2;
  return 1;
}

/** What the probe read from its sender's statistics. */
export interface ProbeStats {
  readonly packetsSent: number;
  /** Packets the receiving end reported lost. */
  readonly packetsLost: number;
  readonly retransmitted: number;
  /** The receiving end's fraction lost (0–1). */
  readonly fractionLost: number;
  /** Round trip in ms; null when no candidate pair had one. */
  readonly rttMs: number | null;
}

/**
 * Bars from a probe's sample: the lowest of the loss bars (≤ 2 % three, ≤ 8 % two), the
 * round-trip bars (< 250 ms three, < 600 ms two) and LiveKit's own score. Without statistics,
 * LiveKit's score, else the connect time.
 */
export function probeBarsOf(stats: ProbeStats | null, score: NetLevel | null, connectMs: number): NetLevel {
  if (stats === null || stats.packetsSent <= 0) return score ?? connectTimeBars(connectMs);
  const lost = Math.max(stats.packetsLost, stats.retransmitted, Math.round(stats.fractionLost * stats.packetsSent));
  const lossPct = (lost / stats.packetsSent) * 100;
  const lossBars: NetLevel = lossPct <= 2 ? 3 : lossPct <= 8 ? 2 : 1;
  const rttBars: NetLevel = stats.rttMs === null ? 3 : stats.rttMs < 250 ? 3 : stats.rttMs < 600 ? 2 : 1;
  return Math.min(lossBars, rttBars, score ?? 3) as NetLevel;
}

/** One bar is weak (a warning only); more is fine. */
export function netStatusOf(level: NetLevel): NetStatus {
  return level === 1 ? 'weak' : 'ok';
}

type StatsEntry = Record<string, unknown> & { readonly type: string; readonly id: string };

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/**
 * The probe's figures from a sender's statistics report: the video `outbound-rtp` streams, the
 * `remote-inbound-rtp` reports the server sent about them, and the round trip of the selected
 * candidate pair (else of the nominated pair that carried the most bytes). Null when nothing was
 * sent.
 */
export function probeStatsOf(report: Iterable<StatsEntry>): ProbeStats | null {
  const entries = [...report];
  let packetsSent = 0;
  let retransmitted = 0;
  let packetsLost = 0;
  let fractionLost = 0;
  for (const entry of entries) {
    if (entry.type === 'outbound-rtp' && entry.kind !== 'audio') {
      packetsSent += num(entry.packetsSent);
      retransmitted += num(entry.retransmittedPacketsSent);
    } else if (entry.type === 'remote-inbound-rtp' && entry.kind !== 'audio') {
      packetsLost += num(entry.packetsLost);
      fractionLost = Math.max(fractionLost, num(entry.fractionLost));
    }
  }
  if (packetsSent <= 0) return null;
  const pairs = entries.filter((entry) => entry.type === 'candidate-pair');
  const selectedIds = new Set(
    entries.filter((entry) => entry.type === 'transport').map((entry) => entry.selectedCandidatePairId),
  );
  const selected = pairs.find((pair) => selectedIds.has(pair.id) || pair.selected === true);
  const nominated = pairs
    .filter((pair) => pair.nominated === true && typeof pair.currentRoundTripTime === 'number')
    .sort((a, b) => num(b.bytesSent) - num(a.bytesSent))[0];
  const pair = selected !== undefined && typeof selected.currentRoundTripTime === 'number' ? selected : nominated;
  const rttMs = pair !== undefined ? Math.round(num(pair.currentRoundTripTime) * 1000) : null;
  return { packetsSent, packetsLost, retransmitted, fractionLost, rttMs };
}

/** Where a confirmed speaker is remembered. */
export function speakerMemoryKey(deviceId: string | null | undefined): string {
  return `norvanta.edu.spkOk:${deviceId ? deviceId : 'default'}`;
}

/**
 * Runs a join and calls `onFail` once when it throws or has not finished within `waitMs`. A late
 * finish still does whatever the join does on its own.
 */
export function guardJoin(
  run: () => Promise<unknown>,
  onFail: (error: unknown) => void,
  waitMs: number = JOIN_WAIT_MS,
  timers: Pick<Timers, 'setTimeout' | 'clearTimeout'> = realTimers,
): Promise<void> {
  let failed = false;
  const fail = (error: unknown): void => {
    if (failed) return;
    failed = true;
    onFail(error);
  };
  const timer = timers.setTimeout(() => fail(new JoinTimeout()), waitMs);
  let running: Promise<unknown>;
  try {
    running = run();
  } catch (error) {
    running = Promise.reject(error);
  }
  return running.then(
    () => timers.clearTimeout(timer),
    (error: unknown) => {
      timers.clearTimeout(timer);
      fail(error);
    },
  );
}

/** A join that did not answer in time (a network failure as far as the user is concerned). */
export class JoinTimeout extends Error {
  constructor() {
    super('join timed out');
    this.name = 'JoinTimeout';
  }
}
