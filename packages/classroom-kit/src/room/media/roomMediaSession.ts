/**
 * The room's media session: one media room per (url, token), its state, the 60-second reconnect
 * window, publishing the own microphone and camera with failure classification, signal bars with
 * a loss estimate for remote participants LiveKit has not scored, heard speakers, and the view
 * the room screen reads. One instance lives with the room screen; `stop()` releases everything.
 *
 * Built for a class of up to ~40 participants: every re-read walks all participants once.
 */
import type {
  DeviceKind,
  MediaConnectionState,
  MediaDevicesPort,
  MediaRoom,
  MediaRoomEvent,
  MediaRoomFactory,
  MediaTrack,
  RemoteMediaParticipant,
  RemotePublication,
  TrackSource,
} from '../../livekit/mediaRoom';
import { RECONNECT_WINDOW_MS } from '../../logic/reconnect';
import { createStore, type Store } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';
import { reapplyAudience, registerMediaRoom } from './audience';
import { markLeaving } from './leaveNoise';
import {
  HEARD_HOLD_MS,
  HEARD_LEVEL,
  HEARD_SAMPLE_MS,
  HEARD_STATS_EVERY_MS,
  HEARD_STATS_HOLD_MS,
  HEARD_STATS_PER_TICK,
  MEDIA_ENABLE_TIMEOUT_MS,
  QUALITY_SAMPLE_MS,
  ROSTER_SYNC_MS,
  intervalLoss,
  leaveReasonOf,
  liveKitUrl,
  lossBars,
  lostSinceOf,
  qualityBars,
  receiveVideoChanges,
  rejectionProblem,
  stalledMediaProblem,
  type CounterReading,
} from './rules';
import type {
  MediaKind,
  MediaPrefs,
  NetFail,
  NetLevel,
  OwnedAudio,
  ParticipantView,
  RoomConnection,
  RoomMediaProblem,
  RoomState,
  RoomView,
  UseRoomOptions,
} from './types';

export interface RoomMediaEnv {
  readonly makeRoom: MediaRoomFactory;
  readonly devices: MediaDevicesPort;
  readonly timers?: Timers;
  /** The page origin, for media server addresses given as a path. */
  readonly origin: string;
  /** Whether the page is hidden (heard-speaker sampling pauses then). */
  readonly hidden?: () => boolean;
  /** The reconnect window; the room's rule is 60 s. */
  readonly reconnectWindowMs?: number;
}

interface Attempt {
  readonly key: string;
  readonly wanted: boolean;
  problem: RoomMediaProblem | null;
  settled: boolean;
  stall: unknown;
}

/** Everything that belongs to one media room. */
interface Run {
  readonly connection: RoomConnection;
  room: MediaRoom | null;
  state: RoomState;
  unsubscribe: () => void;
  reconnectingSince: number | null;
  lostTimer: unknown;
  /** This client gave up reconnecting: the disconnect that follows is its own. */
  gaveUp: boolean;
  attempts: Record<MediaKind, Attempt | null>;
  estimates: Map<string, NetLevel | null>;
  counters: Map<string, Map<string, CounterReading>>;
  heardUntil: Map<string, number>;
  lastPacket: Map<string, number>;
  statsAsked: Map<string, number>;
  statsResult: Map<string, { at: number; level: number | null }>;
  heard: ReadonlySet<string>;
  requested: Map<string, boolean>;
  timers: unknown[];
}

const KIND_DEVICE: Record<MediaKind, DeviceKind> = { mic: 'audioinput', cam: 'videoinput' };
const KIND_SOURCE: Record<MediaKind, TrackSource> = { mic: 'microphone', cam: 'camera' };

const IDLE_VIEW_BASE = {
  local: null,
  remotes: [],
  micProblem: null,
  camProblem: null,
  netFail: null,
  audioBlocked: false,
  remoteAudio: [],
  remoteAudioOf: [],
  lk: null,
} as const;

export class RoomMediaSession implements Store<RoomView> {
  private readonly timers: Timers;
  private readonly store;
  private options: UseRoomOptions = { connection: null, media: { micOn: false, camOn: false } };
  private run: Run | null = null;
  private lastDisconnect: Promise<unknown> = Promise.resolve();
  private retries: Record<MediaKind, number> = { mic: 0, cam: 0 };
  private stopped = false;

  constructor(private readonly env: RoomMediaEnv) {
    this.timers = env.timers ?? realTimers;
    this.store = createStore<RoomView>(this.idleView('idle'));
  }

  readonly subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);
  readonly getSnapshot = (): RoomView => this.store.getSnapshot();

  /** The screen's current wishes; a new (url, token) makes a new room, null leaves. */
  update(options: UseRoomOptions): void {
    this.stopped = false;
    const before = this.options;
    this.options = options;
    const a = before.connection;
    const b = options.connection;
    if (a?.url !== b?.url || a?.token !== b?.token || (this.run === null && b !== null)) {
      this.leave();
      if (b !== null) this.open(b);
      else this.store.set(this.idleView('idle'));
      return;
    }
    if (before.media !== options.media) this.publish();
  }

  /** After each render: hold back or release remote cameras as `receiveVideo` says. */
  afterRender(): void {
    const run = this.run;
    const room = run?.room;
    if (!run || !room || run.state !== 'connected') return;
    const receive = this.options.receiveVideo;
    const wanted = new Map<string, boolean>();
    const pubs = new Map<string, RemotePublication>();
    for (const p of room.remotes) {
      for (const pub of p.publications) {
        if (pub.source !== 'camera') continue;
        wanted.set(pub.sid, receive ? receive(p.identity) : true);
        pubs.set(pub.sid, pub);
      }
    }
    for (const change of receiveVideoChanges(run.requested, wanted)) {
      pubs.get(change.sid)?.setWanted(change.wanted);
      run.requested.set(change.sid, change.wanted);
    }
  }

  retryMedia = (kind: MediaKind): void => {
    this.retries = { ...this.retries, [kind]: this.retries[kind] + 1 };
    this.publish();
  };

  startAudio = (): void => {
    const room = this.run?.room;
    if (!room) return;
    room.startAudio().then(
      () => this.refresh(),
      () => this.refresh(),
    );
  };

  /** Leaves and forgets the connection; a later `update` starts again (a remounted screen). */
  stop(): void {
    this.leave();
    this.options = { ...this.options, connection: null };
    this.stopped = true;
  }

  // --- connecting and leaving -------------------------------------------------------------

  private open(connection: RoomConnection): void {
    const run: Run = {
      connection,
      room: null,
      state: 'connecting',
      unsubscribe: () => {},
      reconnectingSince: null,
      lostTimer: null,
      gaveUp: false,
      attempts: { mic: null, cam: null },
      estimates: new Map(),
      counters: new Map(),
      heardUntil: new Map(),
      lastPacket: new Map(),
      statsAsked: new Map(),
      statsResult: new Map(),
      heard: new Set(),
      requested: new Map(),
      timers: [],
    };
    this.run = run;
    this.store.set(this.idleView('connecting'));
    const previous = this.lastDisconnect;
    void previous
      .catch(() => undefined)
      .then(async () => {
        if (this.run !== run) return;
        const room = this.env.makeRoom();
        registerMediaRoom(room);
        run.room = room;
        run.unsubscribe = room.on((event) => this.onEvent(run, event));
        try {
          await room.connect(liveKitUrl(connection.url, this.env.origin), connection.token);
        } catch {
          if (this.run !== run) return;
          run.state = 'failed';
          this.refresh();
          return;
        }
        if (this.run !== run) return;
        run.state = 'connected';
        room.startAudio().catch(() => undefined);
        reapplyAudience(room);
        this.startLoops(run);
        this.publish();
        this.refresh();
      });
  }

  private leave(): void {
    const run = this.run;
    if (run === null) return;
    this.run = null;
    this.clearRunTimers(run);
    for (const a of Object.values(run.attempts)) if (a) this.timers.clearTimeout(a.stall);
    const room = run.room;
    if (room) {
      markLeaving(this.timers);
      run.gaveUp = true;
      const done = room.disconnect();
      run.unsubscribe();
      this.lastDisconnect = done.catch(() => undefined);
    }
  }

  private clearRunTimers(run: Run): void {
    for (const t of run.timers) this.timers.clearTimeout(t);
    run.timers = [];
    if (run.lostTimer !== null) this.timers.clearTimeout(run.lostTimer);
    run.lostTimer = null;
  }

  private onEvent(run: Run, event: MediaRoomEvent): void {
    if (this.run !== run || run.room === null) return;
    const room = run.room;
    switch (event.type) {
      case 'connectionState':
        this.onState(run, event.state);
        break;
      case 'disconnected': {
        run.state = 'disconnected';
        this.clearRunTimers(run);
        const reason = leaveReasonOf(event.reason);
        if (!run.gaveUp && reason !== 'client') this.options.onLeft?.(reason);
        break;
      }
      case 'participantConnected':
        reapplyAudience(room);
        break;
      case 'localTrack':
        reapplyAudience(room);
        break;
      case 'changed':
        if (event.what === 'participantPermissionsChanged') this.publish();
        break;
    }
    this.refresh();
  }

  private onState(run: Run, state: MediaConnectionState): void {
    if (state === 'reconnecting' || state === 'signalReconnecting') {
      if (run.state === 'connecting') return;
      run.state = 'reconnecting';
      if (run.reconnectingSince === null) {
        const since = this.timers.now();
        run.reconnectingSince = since;
        const lostSince = lostSinceOf(since, this.options.lostHint);
        const windowMs = this.env.reconnectWindowMs ?? RECONNECT_WINDOW_MS;
        run.lostTimer = this.timers.setTimeout(() => this.giveUp(run, lostSince), Math.max(0, lostSince + windowMs - since));
      }
      return;
    }
    if (state === 'connected') {
      if (run.state === 'connecting') return; // connect() settling says so
      run.state = 'connected';
      run.reconnectingSince = null;
      if (run.lostTimer !== null) this.timers.clearTimeout(run.lostTimer);
      run.lostTimer = null;
      this.publish();
    }
  }

  /** Reconnecting for the whole window: leave, so the next join passes the server's check. */
  private giveUp(run: Run, lostSince: number): void {
    if (this.run !== run || run.room === null) return;
    run.lostTimer = null;
    run.gaveUp = true;
    this.options.onLeft?.('lost', lostSince);
    if (this.run !== run) return; // the callback already moved on
    markLeaving(this.timers);
    run.state = 'disconnected';
    this.clearRunTimers(run);
    this.lastDisconnect = run.room.disconnect().catch(() => undefined);
    this.refresh();
  }

  // --- publishing -------------------------------------------------------------------------

  private publish(): void {
    const run = this.run;
    if (!run?.room || run.state !== 'connected') return;
    this.attempt(run, 'mic');
    this.attempt(run, 'cam');
  }

  private attempt(run: Run, kind: MediaKind): void {
    const room = run.room!;
    const media: MediaPrefs = this.options.media;
    const wanted = kind === 'mic' ? media.micOn : media.camOn;
    const deviceId = kind === 'mic' ? media.micDeviceId : media.camDeviceId;
    const perm = room.local.permission;
    const source = KIND_SOURCE[kind];
    const allowed = perm.canPublish && (perm.sources.length === 0 || perm.sources.includes(source));
    const key = [run.connection.token, wanted ? 'on' : 'off', deviceId ?? '', this.retries[kind], allowed ? 'pub' : 'nopub'].join('|');
    const previous = run.attempts[kind];
    if (previous?.key === key) return;
    if (previous) this.timers.clearTimeout(previous.stall);
    const attempt: Attempt = { key, wanted, problem: null, settled: false, stall: null };
    run.attempts[kind] = attempt;
    const current = () => this.run === run && run.attempts[kind] === attempt;
    const fail = (problem: RoomMediaProblem) => {
      if (!current()) return;
      attempt.problem = problem;
      this.refresh();
    };
    const isOn = () => (kind === 'mic' ? room.local.isMicrophoneEnabled : room.local.isCameraEnabled);
    const hasTrack = () => room.local.publications.some((p) => p.source === source && p.track !== null);
    const stalled = async () => {
      const [hasInput, permission] = await Promise.all([
        this.env.devices.hasInput(KIND_DEVICE[kind]),
        this.env.devices.permission(KIND_DEVICE[kind]),
      ]);
      fail(stalledMediaProblem({ wanted, hasInput, permission, hasLocalTrack: hasTrack() }));
    };
    const call = () => {
      attempt.stall = this.timers.setTimeout(() => {
        if (current() && !attempt.settled) void stalled();
      }, MEDIA_ENABLE_TIMEOUT_MS);
      const enable = kind === 'mic' ? room.local.setMicrophoneEnabled(wanted, deviceId) : room.local.setCameraEnabled(wanted, deviceId);
      enable.then(
        () => {
          attempt.settled = true;
          this.timers.clearTimeout(attempt.stall);
          if (!current()) return;
          if (wanted && !isOn()) void stalled();
          else this.refresh();
        },
        async (error: unknown) => {
          attempt.settled = true;
          this.timers.clearTimeout(attempt.stall);
          if (!current()) return;
          fail(rejectionProblem(error, await this.env.devices.hasInput(KIND_DEVICE[kind])));
        },
      );
    };
    if (kind === 'cam' && wanted) {
      // A machine without any camera says so at once, without waiting for the call.
      void this.env.devices.hasInput('videoinput').then((has) => {
        if (!current()) return;
        if (has === false) {
          attempt.settled = true;
          fail('none');
        } else call();
      });
    } else call();
    this.refresh();
  }

  // --- sampling loops ---------------------------------------------------------------------

  private startLoops(run: Run): void {
    const every = (ms: number, step: () => Promise<void> | void) => {
      const next = () => {
        if (this.run !== run) return;
        run.timers.push(
          this.timers.setTimeout(() => {
            if (this.run !== run) return;
            void Promise.resolve(step()).finally(next);
          }, ms),
        );
      };
      next();
    };
    every(QUALITY_SAMPLE_MS, () => this.sampleLoss(run));
    every(HEARD_SAMPLE_MS, () => this.sampleHeard(run));
    every(ROSTER_SYNC_MS, () => {
      if (run.room && run.room.remotes.length !== this.getSnapshot().remotes.length) this.refresh();
    });
  }

  /** Bars from packet loss for remote participants LiveKit has not scored. */
  private async sampleLoss(run: Run): Promise<void> {
    const room = run.room;
    if (!room || run.state !== 'connected') return;
    let changed = false;
    await Promise.all(
      room.remotes.map(async (p) => {
        if (qualityBars(p.quality) !== null) return;
        const now = new Map<string, CounterReading>();
        await Promise.all(
          p.publications.map(async (pub) => {
            if (pub.track === null) return;
            const counts = await pub.receiverCounts().catch(() => null);
            if (counts) now.set(pub.sid, { lost: counts.packetsLost, received: counts.packetsReceived });
          }),
        );
        const before = run.counters.get(p.identity) ?? new Map<string, CounterReading>();
        run.counters.set(p.identity, now);
        const loss = intervalLoss(before, now);
        const previous = run.estimates.get(p.identity) ?? null;
        const estimate = lossBars(loss.lost, loss.received, previous);
        if (estimate !== previous) {
          run.estimates.set(p.identity, estimate);
          changed = true;
        }
      }),
    );
    if (changed && this.run === run) this.refresh();
  }

  /** People already talking when this client joined, whom LiveKit has never listed as speakers. */
  private sampleHeard(run: Run): void {
    const room = run.room;
    if (!room || run.state !== 'connected' || this.env.hidden?.()) return;
    const now = this.timers.now();
    let asked = 0;
    for (const p of room.remotes) {
      if (room.everSpoke.has(p.identity)) continue;
      const mic = p.publications.find((pub) => pub.source === 'microphone' && !pub.muted && pub.track !== null);
      if (!mic) continue;
      let packet = mic.newestPacket();
      let hold = HEARD_HOLD_MS;
      if (packet === null || packet.level === null) {
        const stat = run.statsResult.get(mic.sid);
        run.statsResult.delete(mic.sid);
        packet = stat ?? null;
        hold = HEARD_STATS_HOLD_MS;
        const lastAsked = run.statsAsked.get(mic.sid);
        if (asked < HEARD_STATS_PER_TICK && (lastAsked === undefined || now - lastAsked >= HEARD_STATS_EVERY_MS)) {
          asked += 1;
          run.statsAsked.set(mic.sid, now);
          void mic.statsAudioLevel().then(
            (r) => {
              if (r && this.run === run) run.statsResult.set(mic.sid, { at: r.at, level: r.level });
            },
            () => undefined,
          );
        }
      }
      if (packet && packet.level !== null && packet.level >= HEARD_LEVEL && packet.at > (run.lastPacket.get(p.identity) ?? -Infinity)) {
        run.lastPacket.set(p.identity, packet.at);
        run.heardUntil.set(p.identity, now + hold);
      }
    }
    const heard = new Set<string>();
    for (const [id, until] of run.heardUntil) {
      if (until > now && !room.everSpoke.has(id)) heard.add(id);
      else run.heardUntil.delete(id);
    }
    if (!sameSet(heard, run.heard)) {
      run.heard = heard;
      this.refresh();
    }
  }

  // --- the view ---------------------------------------------------------------------------

  private idleView(state: RoomState): RoomView {
    return { ...IDLE_VIEW_BASE, state, retryMedia: this.retryMedia, startAudio: this.startAudio };
  }

  private refresh(): void {
    const run = this.run;
    if (this.stopped) return;
    if (run === null) return;
    const room = run.room;
    if (room === null || run.state === 'failed') {
      this.store.set(this.idleView(run.state));
      return;
    }
    const speakers = new Set(room.activeSpeakers);
    const local = room.local;
    const localView: ParticipantView = {
      identity: local.identity,
      name: local.name,
      isLocal: true,
      micOn: local.isMicrophoneEnabled,
      camOn: local.isCameraEnabled,
      videoTrack: liveCamera(local.publications),
      quality: qualityBars(local.quality),
      speaking: local.isMicrophoneEnabled && speakers.has(local.identity),
    };
    const remoteAudioOf: OwnedAudio[] = [];
    const remotes = room.remotes.map((p) => {
      for (const pub of p.publications) {
        if (pub.source === 'microphone' && pub.track) remoteAudioOf.push({ identity: p.identity, track: pub.track });
      }
      return remoteView(p, run, speakers);
    });
    const problemOf = (kind: MediaKind) => (run.state === 'connected' ? (run.attempts[kind]?.problem ?? null) : null);
    const micProblem = problemOf('mic');
    const camProblem = problemOf('cam');
    let netFail: NetFail | null = null;
    if (camProblem === 'network') netFail = { kind: 'cam', key: run.attempts.cam!.key };
    else if (micProblem === 'network') netFail = { kind: 'mic', key: run.attempts.mic!.key };
    this.store.set({
      state: run.state,
      local: localView,
      remotes,
      micProblem,
      camProblem,
      netFail,
      retryMedia: this.retryMedia,
      audioBlocked: run.state === 'connected' && !room.canPlaybackAudio,
      startAudio: this.startAudio,
      remoteAudio: remoteAudioOf.map((a) => a.track),
      remoteAudioOf,
      lk: room.lk,
    });
  }
}

function liveCamera(publications: readonly { source: TrackSource; muted: boolean; track: MediaTrack | null }[]): MediaTrack | null {
  const cam = publications.find((p) => p.source === 'camera');
  return cam && !cam.muted ? cam.track : null;
}

function remoteView(p: RemoteMediaParticipant, run: Run, speakers: ReadonlySet<string>): ParticipantView {
  const micOn = p.isMicrophoneEnabled;
  return {
    identity: p.identity,
    name: p.name,
    isLocal: false,
    micOn,
    camOn: p.isCameraEnabled,
    videoTrack: liveCamera(p.publications),
    quality: qualityBars(p.quality) ?? run.estimates.get(p.identity) ?? null,
    speaking: micOn && (speakers.has(p.identity) || run.heard.has(p.identity)),
  };
}

function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}
