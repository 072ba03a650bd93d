/**
 * An in-process media room for hook and component tests: the test plays the media server,
 * adding participants and tracks, moving connection states and deciding how device calls end.
 */
import type {
  DeviceKind,
  HeardPacket,
  LocalMediaParticipant,
  MediaConnectionState,
  MediaDevicesPort,
  MediaPublication,
  MediaQuality,
  MediaRoom,
  MediaRoomEvent,
  MediaTrack,
  PermissionReading,
  PublishPermission,
  ReceiverCounts,
  RemoteMediaParticipant,
  RemotePublication,
  TrackPermission,
  TrackSource,
} from '../mediaRoom';

let nextSid = 1;

export function fakeTrack(kind: 'audio' | 'video'): MediaTrack & { attached: Set<HTMLMediaElement> } {
  const attached = new Set<HTMLMediaElement>();
  return {
    sid: `TR_${nextSid++}`,
    kind,
    attached,
    attach: (el) => void attached.add(el),
    detach: (el) => void attached.delete(el),
  };
}

export class FakeRemotePublication implements RemotePublication {
  readonly sid = `PUB_${nextSid++}`;
  readonly kind: 'audio' | 'video';
  muted = false;
  track: MediaTrack | null;
  counts: ReceiverCounts | null = { packetsLost: 0, packetsReceived: 0 };
  packet: HeardPacket | null = null;
  statsLevel: HeardPacket | null = null;
  statsRequests = 0;
  /** Every `setWanted` call, in order. */
  readonly wantedCalls: boolean[] = [];

  constructor(readonly source: TrackSource) {
    this.kind = source === 'microphone' || source === 'screen_share_audio' ? 'audio' : 'video';
    this.track = fakeTrack(this.kind);
  }

  setWanted(wanted: boolean): void {
    this.wantedCalls.push(wanted);
  }
  async receiverCounts(): Promise<ReceiverCounts | null> {
    return this.counts;
  }
  newestPacket(): HeardPacket | null {
    return this.packet;
  }
  async statsAudioLevel(): Promise<HeardPacket | null> {
    this.statsRequests += 1;
    return this.statsLevel;
  }
}

export class FakeRemote implements RemoteMediaParticipant {
  quality: MediaQuality = 'unknown';
  publications: FakeRemotePublication[] = [];
  constructor(
    readonly identity: string,
    readonly name = '',
  ) {}
  get isMicrophoneEnabled(): boolean {
    return this.publications.some((p) => p.source === 'microphone' && !p.muted);
  }
  get isCameraEnabled(): boolean {
    return this.publications.some((p) => p.source === 'camera' && !p.muted);
  }
  publish(source: TrackSource): FakeRemotePublication {
    const pub = new FakeRemotePublication(source);
    this.publications.push(pub);
    return pub;
  }
}

/** How the next device call ends. */
export type DeviceCallEnd = { resolve: true; enables: boolean } | { reject: unknown } | 'hang';

export class FakeLocal implements LocalMediaParticipant {
  name = '';
  quality: MediaQuality = 'unknown';
  permission: PublishPermission = { canPublish: true, sources: [] };
  publications: MediaPublication[] = [];
  /** How device calls end, per kind; default: resolve and enable. */
  next: Record<'microphone' | 'camera', DeviceCallEnd> = {
    microphone: { resolve: true, enables: true },
    camera: { resolve: true, enables: true },
  };
  readonly calls: { source: 'microphone' | 'camera'; on: boolean; deviceId?: string }[] = [];
  readonly permissionCalls: { all: boolean; permissions: readonly TrackPermission[] }[] = [];

  constructor(
    readonly identity: string,
    private readonly room: FakeMediaRoom,
  ) {}

  get isMicrophoneEnabled(): boolean {
    return this.publications.some((p) => p.source === 'microphone' && !p.muted);
  }
  get isCameraEnabled(): boolean {
    return this.publications.some((p) => p.source === 'camera' && !p.muted);
  }
  setMicrophoneEnabled(on: boolean, deviceId?: string): Promise<unknown> {
    return this.enable('microphone', on, deviceId);
  }
  setCameraEnabled(on: boolean, deviceId?: string): Promise<unknown> {
    return this.enable('camera', on, deviceId);
  }
  setTrackSubscriptionPermissions(all: boolean, permissions: readonly TrackPermission[]): void {
    this.permissionCalls.push({ all, permissions });
  }

  /** Publishes a local track as the client would (screen share, or a device turned on). */
  publishLocal(source: TrackSource): MediaPublication {
    const kind = source === 'microphone' || source === 'screen_share_audio' ? 'audio' : 'video';
    const pub: MediaPublication = { sid: `LPUB_${nextSid++}`, source, kind, muted: false, track: fakeTrack(kind) };
    this.publications.push(pub);
    this.room.emit({ type: 'localTrack', published: true });
    return pub;
  }

  private enable(source: 'microphone' | 'camera', on: boolean, deviceId?: string): Promise<unknown> {
    this.calls.push({ source, on, ...(deviceId ? { deviceId } : {}) });
    const end = on ? this.next[source] : ({ resolve: true, enables: false } as const);
    if (end === 'hang') return new Promise(() => {});
    if ('reject' in end) return Promise.reject(end.reject);
    const had = this.publications.find((p) => p.source === source);
    if (end.enables && !had) this.publishLocal(source);
    if (!on && had) {
      this.publications = this.publications.filter((p) => p !== had);
      this.room.emit({ type: 'localTrack', published: false });
    }
    return Promise.resolve(undefined);
  }
}

/** The media room a test drives. */
export class FakeMediaRoom implements MediaRoom {
  state: MediaConnectionState = 'disconnected';
  canPlaybackAudio = true;
  remotes: FakeRemote[] = [];
  activeSpeakers: string[] = [];
  everSpoke = new Set<string>();
  readonly local: FakeLocal;
  readonly lk = null;
  connectedTo: { url: string; token: string } | null = null;
  /** Set to make `connect` fail or wait; default: connects at once. */
  connectWith: 'ok' | 'fail' | 'hang' = 'ok';
  /** Resolves the disconnect promises handed out while `disconnectHangs` is set. */
  disconnectHangs = false;
  private disconnectDone: (() => void)[] = [];
  startAudioCalls = 0;
  startAudioRejects = false;
  disconnectCalls = 0;
  private readonly listeners = new Set<(e: MediaRoomEvent) => void>();

  constructor(identity = 'me') {
    this.local = new FakeLocal(identity, this);
  }

  async connect(url: string, token: string): Promise<void> {
    this.connectedTo = { url, token };
    this.setState('connecting');
    if (this.connectWith === 'hang') return new Promise(() => {});
    if (this.connectWith === 'fail') {
      this.setState('disconnected');
      throw new Error('could not establish signal connection');
    }
    this.setState('connected');
  }

  disconnect(): Promise<void> {
    this.disconnectCalls += 1;
    const finish = () => {
      if (this.state === 'disconnected') return;
      this.setState('disconnected');
      this.emit({ type: 'disconnected', reason: 'CLIENT_INITIATED' });
    };
    if (!this.disconnectHangs) {
      finish();
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      this.disconnectDone.push(() => {
        finish();
        resolve();
      });
    });
  }

  /** Ends the disconnects that were held back. */
  settleDisconnect(): void {
    for (const done of this.disconnectDone.splice(0)) done();
  }

  async startAudio(): Promise<void> {
    this.startAudioCalls += 1;
    if (this.startAudioRejects) throw new Error('NotAllowedError');
    this.canPlaybackAudio = true;
    this.emit({ type: 'changed', what: 'audioPlaybackChanged' });
  }

  on(listener: (event: MediaRoomEvent) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  emit(event: MediaRoomEvent): void {
    for (const l of [...this.listeners]) l(event);
  }

  setState(state: MediaConnectionState): void {
    this.state = state;
    this.emit({ type: 'connectionState', state });
  }

  /** The server drops this client with LiveKit's reason name. */
  dropped(reason: string): void {
    this.state = 'disconnected';
    this.emit({ type: 'connectionState', state: 'disconnected' });
    this.emit({ type: 'disconnected', reason });
  }

  join(identity: string, name = ''): FakeRemote {
    const p = new FakeRemote(identity, name);
    this.remotes.push(p);
    this.emit({ type: 'participantConnected', identity });
    return p;
  }

  leave(identity: string): void {
    this.remotes = this.remotes.filter((p) => p.identity !== identity);
    this.emit({ type: 'changed', what: 'participantDisconnected' });
  }

  speakers(ids: string[]): void {
    this.activeSpeakers = ids;
    for (const id of ids) this.everSpoke.add(id);
    this.emit({ type: 'changed', what: 'activeSpeakersChanged' });
  }

  changed(what = 'trackPublished'): void {
    this.emit({ type: 'changed', what });
  }
}

/** Devices and permissions a test sets. */
export class FakeDevices implements MediaDevicesPort {
  inputs: Record<DeviceKind, boolean | null> = { audioinput: true, videoinput: true };
  permissions: Record<DeviceKind, PermissionReading> = { audioinput: 'granted', videoinput: 'granted' };
  async hasInput(kind: DeviceKind): Promise<boolean | null> {
    return this.inputs[kind];
  }
  async permission(kind: DeviceKind): Promise<PermissionReading> {
    return this.permissions[kind];
  }
}
