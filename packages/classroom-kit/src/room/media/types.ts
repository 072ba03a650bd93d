/**
 * What the class screens read and hand over about the room's audio and video: the connection the
 * school server issued, the user's media choice, and the room as the screen draws it.
 */
import type { MediaTrack } from '../../livekit/mediaRoom';

/** The media server's address (absolute WebSocket URL or a path) and the join token. */
export interface RoomConnection {
  readonly url: string;
  readonly token: string;
}

/** The user's microphone and camera choice. Only `micOn`/`camOn` are remembered per tab. */
export interface MediaPrefs {
  readonly micOn: boolean;
  readonly camOn: boolean;
  readonly micDeviceId?: string;
  readonly camDeviceId?: string;
}

/** A joined class session: the media connection and the session it belongs to (memory only). */
export interface RoomJoin<Session = unknown> {
  readonly connection: RoomConnection;
  readonly session: Session;
}

export type RoomState = 'idle' | 'connecting' | 'connected' | 'reconnecting' | 'disconnected' | 'failed';

/** Why the room was left. */
export type LeaveReason = 'client' | 'duplicate' | 'removed' | 'roomDeleted' | 'lost' | 'other';

/** Signal bars. */
export type NetLevel = 1 | 2 | 3;

export type MediaProblem = 'blocked' | 'none' | 'busy';
export type RoomMediaProblem = MediaProblem | 'network';

export type MediaKind = 'mic' | 'cam';

export interface ParticipantView {
  readonly identity: string;
  readonly name: string;
  readonly isLocal: boolean;
  readonly micOn: boolean;
  readonly camOn: boolean;
  /** The camera track when published and not muted. */
  readonly videoTrack: MediaTrack | null;
  readonly quality: NetLevel | null;
  readonly speaking: boolean;
}

/** A remote microphone track with its owner. */
export interface OwnedAudio {
  readonly identity: string;
  readonly track: MediaTrack;
}

/** The latest enable attempt failed for network reasons; `key` changes with every attempt. */
export interface NetFail {
  readonly kind: MediaKind;
  readonly key: string;
}

export interface RoomView {
  readonly state: RoomState;
  readonly local: ParticipantView | null;
  readonly remotes: readonly ParticipantView[];
  readonly micProblem: RoomMediaProblem | null;
  readonly camProblem: RoomMediaProblem | null;
  readonly netFail: NetFail | null;
  readonly retryMedia: (kind: MediaKind) => void;
  readonly audioBlocked: boolean;
  readonly startAudio: () => void;
  readonly remoteAudio: readonly MediaTrack[];
  readonly remoteAudioOf: readonly OwnedAudio[];
  /** The live room object for screen sharing; null when there is no room or it failed. */
  readonly lk: unknown;
}

export interface UseRoomOptions {
  readonly connection: RoomConnection | null;
  readonly media: MediaPrefs;
  /** Every leave this client did not ask for; `lostSince` with `lost`. */
  readonly onLeft?: (reason: LeaveReason, lostSince?: number) => void;
  /** Whose camera to receive; absent means everyone. Audio is always received. */
  readonly receiveVideo?: (identity: string) => boolean;
  /** The moment (epoch ms) the application already knew the network was gone. */
  readonly lostHint?: number;
}
