/**
 * The media room over the real `livekit-client` room, with the options every class connection
 * uses: adaptive stream and dynacast on, no disconnect on page leave (a reload is a network drop,
 * so the server keeps the seat for the reconnect window), simulcast, Opus RED and DTX.
 */
import {
  ConnectionQuality,
  DisconnectReason,
  Room,
  RoomEvent,
  Track,
  getLogger,
  LoggerNames,
  type LocalTrackPublication,
  type Participant,
  type RemoteParticipant,
  type RemoteTrackPublication,
} from 'livekit-client';
import { quietLeaveErrors } from '../room/media/leaveNoise';
import type {
  HeardPacket,
  LocalMediaParticipant,
  MediaConnectionState,
  MediaDevicesPort,
  MediaPublication,
  MediaQuality,
  MediaRoom,
  MediaRoomEvent,
  MediaTrack,
  PublishPermission,
  ReceiverCounts,
  RemoteMediaParticipant,
  RemotePublication,
  TrackPermission,
  TrackSource,
} from './mediaRoom';

/** Room events after which the screen re-reads the room. */
const REREAD = [
  RoomEvent.ParticipantDisconnected,
  RoomEvent.ParticipantActive,
  RoomEvent.ParticipantNameChanged,
  RoomEvent.ParticipantMetadataChanged,
  RoomEvent.Reconnected,
  RoomEvent.TrackSubscribed,
  RoomEvent.TrackUnsubscribed,
  RoomEvent.TrackMuted,
  RoomEvent.TrackUnmuted,
  RoomEvent.TrackPublished,
  RoomEvent.TrackUnpublished,
  RoomEvent.ConnectionQualityChanged,
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.AudioPlaybackStatusChanged,
  RoomEvent.ParticipantPermissionsChanged,
] as const;

// The protocol's numbering of track sources in publish permissions.
const PERMISSION_SOURCES: Readonly<Record<number, TrackSource>> = {
  1: 'camera',
  2: 'microphone',
  3: 'screen_share',
  4: 'screen_share_audio',
};

let quieted = false;

/** Makes a media room over a new `livekit-client` room. */
export function liveKitRoom(): MediaRoom {
  if (!quieted) {
    quieted = true;
    quietLeaveErrors(getLogger(LoggerNames.Engine) as unknown as Parameters<typeof quietLeaveErrors>[0]);
  }
  const room = new Room({
    adaptiveStream: true,
    dynacast: true,
    disconnectOnPageLeave: false,
    publishDefaults: { simulcast: true, red: true, dtx: true },
  });
  const everSpoke = new Set<string>();
  room.on(RoomEvent.ActiveSpeakersChanged, (speakers) => {
    for (const s of speakers) everSpoke.add(s.identity);
  });
  return new LiveKitMediaRoom(room, everSpoke);
}

class LiveKitMediaRoom implements MediaRoom {
  constructor(
    private readonly room: Room,
    readonly everSpoke: ReadonlySet<string>,
  ) {}

  get lk(): unknown {
    return this.room;
  }

  get state(): MediaConnectionState {
    return this.room.state as MediaConnectionState;
  }

  get canPlaybackAudio(): boolean {
    return this.room.canPlaybackAudio;
  }

  get activeSpeakers(): readonly string[] {
    return this.room.activeSpeakers.map((p) => p.identity);
  }

  get local(): LocalMediaParticipant {
    return localView(this.room);
  }

  get remotes(): readonly RemoteMediaParticipant[] {
    return [...this.room.remoteParticipants.values()].map(remoteView);
  }

  connect(url: string, token: string): Promise<void> {
    return this.room.connect(url, token, { autoSubscribe: true });
  }

  disconnect(): Promise<void> {
    return this.room.disconnect();
  }

  startAudio(): Promise<void> {
    return this.room.startAudio();
  }

  on(listener: (event: MediaRoomEvent) => void): () => void {
    const offs: (() => void)[] = [];
    const add = <E extends RoomEvent>(event: E, handler: (...args: any[]) => void) => {
      this.room.on(event, handler as never);
      offs.push(() => this.room.off(event, handler as never));
    };
    for (const what of REREAD) add(what, () => listener({ type: 'changed', what }));
    add(RoomEvent.ConnectionStateChanged, (state: MediaConnectionState) => listener({ type: 'connectionState', state }));
    add(RoomEvent.ParticipantConnected, (p: RemoteParticipant) => listener({ type: 'participantConnected', identity: p.identity }));
    add(RoomEvent.LocalTrackPublished, () => listener({ type: 'localTrack', published: true }));
    add(RoomEvent.LocalTrackUnpublished, () => listener({ type: 'localTrack', published: false }));
    add(RoomEvent.Disconnected, (reason?: DisconnectReason) =>
      listener({ type: 'disconnected', reason: reason === undefined ? null : (DisconnectReason[reason] ?? null) }),
    );
    return () => offs.forEach((off) => off());
  }
}

function quality(p: Participant): MediaQuality {
  const q = p.connectionQuality;
  return q === ConnectionQuality.Excellent || q === ConnectionQuality.Good || q === ConnectionQuality.Poor || q === ConnectionQuality.Lost
    ? q
    : 'unknown';
}

function trackOf(track: Track | undefined): MediaTrack | null {
  if (!track) return null;
  return {
    sid: track.sid ?? '',
    kind: track.kind === Track.Kind.Audio ? 'audio' : 'video',
    attach: (el) => void track.attach(el),
    detach: (el) => void track.detach(el),
  };
}

function localView(room: Room): LocalMediaParticipant {
  const lp = room.localParticipant;
  const perm = lp.permissions;
  const permission: PublishPermission = {
    // Before the server says otherwise, a participant may publish (the token decides).
    canPublish: perm?.canPublish ?? true,
    sources: (perm?.canPublishSources ?? []).map((s) => PERMISSION_SOURCES[s as number] ?? 'unknown'),
  };
  const publications: MediaPublication[] = [...lp.trackPublications.values()].map((pub: LocalTrackPublication) => ({
    sid: pub.trackSid,
    source: pub.source as TrackSource,
    kind: pub.kind === Track.Kind.Audio ? 'audio' : 'video',
    muted: pub.isMuted,
    track: trackOf(pub.track),
  }));
  return {
    identity: lp.identity,
    name: lp.name ?? '',
    quality: quality(lp),
    isMicrophoneEnabled: lp.isMicrophoneEnabled,
    isCameraEnabled: lp.isCameraEnabled,
    publications,
    permission,
    setMicrophoneEnabled: (on, deviceId) => lp.setMicrophoneEnabled(on, deviceId ? { deviceId } : undefined),
    setCameraEnabled: (on, deviceId) => lp.setCameraEnabled(on, deviceId ? { deviceId } : undefined),
    setTrackSubscriptionPermissions: (all: boolean, permissions: readonly TrackPermission[]) =>
      lp.setTrackSubscriptionPermissions(
        all,
        permissions.map((p) => ({ participantIdentity: p.identity, allowAll: p.allTracks, allowedTrackSids: [...p.trackSids] })),
      ),
  };
}

function remoteView(p: RemoteParticipant): RemoteMediaParticipant {
  return {
    identity: p.identity,
    name: p.name ?? '',
    quality: quality(p),
    isMicrophoneEnabled: p.isMicrophoneEnabled,
    isCameraEnabled: p.isCameraEnabled,
    publications: [...p.trackPublications.values()].map(remotePublication),
  };
}

async function inboundRtp(pub: RemoteTrackPublication): Promise<Record<string, unknown> | null> {
  const report = await pub.track?.getRTCStatsReport();
  if (!report) return null;
  for (const stat of report.values() as IterableIterator<Record<string, unknown>>) {
    if (stat.type === 'inbound-rtp') return stat;
  }
  return null;
}

function remotePublication(pub: RemoteTrackPublication): RemotePublication {
  return {
    sid: pub.trackSid,
    source: pub.source as TrackSource,
    kind: pub.kind === Track.Kind.Audio ? 'audio' : 'video',
    muted: pub.isMuted,
    track: trackOf(pub.track),
    setWanted(wanted) {
      if (!wanted) {
        pub.setEnabled(false);
        return;
      }
      // Only clear our own disable: adaptive stream then decides by the element's visibility again.
      const internal = pub as unknown as { requestedDisabled?: boolean; isDesired: boolean; emitTrackUpdate(): void };
      if (internal.requestedDisabled === undefined || !internal.isDesired) return;
      internal.requestedDisabled = undefined;
      internal.emitTrackUpdate();
    },
    async receiverCounts(): Promise<ReceiverCounts | null> {
      const s = await inboundRtp(pub);
      if (!s) return null;
      return { packetsLost: Number(s.packetsLost ?? 0), packetsReceived: Number(s.packetsReceived ?? 0) };
    },
    newestPacket(): HeardPacket | null {
      const receiver = (pub.track as { receiver?: RTCRtpReceiver } | undefined)?.receiver;
      const source = receiver?.getSynchronizationSources?.()[0];
      if (!source) return null;
      return { at: source.timestamp, level: source.audioLevel ?? null };
    },
    async statsAudioLevel(): Promise<HeardPacket | null> {
      const s = await inboundRtp(pub);
      if (!s || typeof s.audioLevel !== 'number') return null;
      return { at: Number(s.timestamp ?? 0), level: s.audioLevel };
    },
  };
}

/** The machine's inputs and permissions from the browser. */
export const browserDevices: MediaDevicesPort = {
  async hasInput(kind) {
    try {
      const devices = await navigator.mediaDevices.enumerateDevices();
      return devices.some((d) => d.kind === kind);
    } catch {
      return null;
    }
  },
  async permission(kind) {
    try {
      const status = await navigator.permissions.query({ name: (kind === 'audioinput' ? 'microphone' : 'camera') as PermissionName });
      return status.state;
    } catch {
      return null;
    }
  },
};
