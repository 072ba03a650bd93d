/**
 * The media room as the class screens use it: the few parts of a LiveKit room the client reads
 * and drives, and nothing more. `liveKitRoom` wraps the real `livekit-client` room; the in-process
 * fake in `fakeMediaRoom` lets hook and component tests run the same code without a server.
 *
 * Objects handed out here are live views: read them when the room says something changed.
 */

/** LiveKit's connection states (signalling reconnects included). */
export type MediaConnectionState =
  | 'disconnected'
  | 'connecting'
  | 'connected'
  | 'reconnecting'
  | 'signalReconnecting';

/** LiveKit's connection quality of a participant. */
export type MediaQuality = 'excellent' | 'good' | 'poor' | 'lost' | 'unknown';

export type TrackSource = 'microphone' | 'camera' | 'screen_share' | 'screen_share_audio' | 'unknown';

/** A media track that can be shown or played in an element. */
export interface MediaTrack {
  readonly sid: string;
  readonly kind: 'audio' | 'video';
  attach(element: HTMLMediaElement): void;
  detach(element: HTMLMediaElement): void;
}

/** Received-packet counters of one remote track at one moment. */
export interface ReceiverCounts {
  readonly packetsLost: number;
  readonly packetsReceived: number;
}

/** The newest audio packet of a remote microphone: its arrival time and linear level. */
export interface HeardPacket {
  readonly at: number;
  readonly level: number | null;
}

export interface MediaPublication {
  readonly sid: string;
  readonly source: TrackSource;
  readonly kind: 'audio' | 'video';
  readonly muted: boolean;
  /** The track when published (local) or subscribed (remote). */
  readonly track: MediaTrack | null;
}

export interface RemotePublication extends MediaPublication {
  /**
   * false holds this track back (a manual disable); true only clears that, so adaptive stream
   * decides again by whether the track's element is visible.
   */
  setWanted(wanted: boolean): void;
  /** Lost/received counters of the track's receiver; null when there is none yet. */
  receiverCounts(): Promise<ReceiverCounts | null>;
  /** The newest synchronisation source of the audio receiver, read without a statistics request. */
  newestPacket(): HeardPacket | null;
  /** `audioLevel` of the receiver's latest `inbound-rtp` report (a statistics request). */
  statsAudioLevel(): Promise<HeardPacket | null>;
}

export interface MediaParticipant {
  readonly identity: string;
  /** Display name carried in the token; '' when none. */
  readonly name: string;
  readonly quality: MediaQuality;
  readonly isMicrophoneEnabled: boolean;
  readonly isCameraEnabled: boolean;
}

export interface RemoteMediaParticipant extends MediaParticipant {
  readonly publications: readonly RemotePublication[];
}

/** What the server allows this participant to publish. */
export interface PublishPermission {
  readonly canPublish: boolean;
  /** Allowed sources; empty means every source. */
  readonly sources: readonly TrackSource[];
}

/** Who may subscribe to which of this client's tracks (one entry per identity). */
export interface TrackPermission {
  readonly identity: string;
  /** Every track, including ones published later. */
  readonly allTracks: boolean;
  /** When not `allTracks`: the sids allowed. */
  readonly trackSids: readonly string[];
}

export interface LocalMediaParticipant extends MediaParticipant {
  readonly publications: readonly MediaPublication[];
  readonly permission: PublishPermission;
  setMicrophoneEnabled(on: boolean, deviceId?: string): Promise<unknown>;
  setCameraEnabled(on: boolean, deviceId?: string): Promise<unknown>;
  /** `all` true lets everybody subscribe to everything; else only what `permissions` list. */
  setTrackSubscriptionPermissions(all: boolean, permissions: readonly TrackPermission[]): void;
}

/** Something the screen should re-read after; the event names LiveKit uses. */
export type MediaRoomEvent =
  | { readonly type: 'changed'; readonly what: string }
  | { readonly type: 'connectionState'; readonly state: MediaConnectionState }
  | { readonly type: 'participantConnected'; readonly identity: string }
  | { readonly type: 'localTrack'; readonly published: boolean }
  /** `reason` is LiveKit's disconnect reason name (`CLIENT_INITIATED`, …) or null. */
  | { readonly type: 'disconnected'; readonly reason: string | null };

export interface MediaRoom {
  readonly state: MediaConnectionState;
  /** False while the browser refuses to play the room's audio without a gesture. */
  readonly canPlaybackAudio: boolean;
  readonly local: LocalMediaParticipant;
  readonly remotes: readonly RemoteMediaParticipant[];
  /** Active speakers as LiveKit lists them, loudest first. */
  readonly activeSpeakers: readonly string[];
  /** Identities LiveKit has ever listed as speakers in this room. */
  readonly everSpoke: ReadonlySet<string>;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  startAudio(): Promise<void>;
  on(listener: (event: MediaRoomEvent) => void): () => void;
  /** The live `livekit-client` room for screen sharing; null on the fake. */
  readonly lk: unknown;
}

/** Makes the room of one (url, token) pair. */
export type MediaRoomFactory = () => MediaRoom;

/** What the machine says about one kind of input device. */
export type DeviceKind = 'audioinput' | 'videoinput';
export type PermissionReading = 'granted' | 'denied' | 'prompt' | null;

/** The machine's devices and permissions, as the publish rules need them. */
export interface MediaDevicesPort {
  /** Whether any input device of that kind is listed; null when enumeration fails. */
  hasInput(kind: DeviceKind): Promise<boolean | null>;
  /** The permission state; null when it cannot be read. */
  permission(kind: DeviceKind): Promise<PermissionReading>;
}
