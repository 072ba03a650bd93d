/**
 * React's view of the device check's stores: the local preview (`useLocalMedia`), the network
 * probe (`useNetworkProbe`) and the speaker test (`useSpeakerTest`). Each store lives while the
 * component that asked for it is shown, and is stopped when it goes.
 */
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { NetLevel } from '../media/types';
import type { NetStatus } from './checkRules';
import { createLocalMedia, type LocalMedia, type LocalMediaDeps, type LocalMediaSnapshot } from './localMedia';
import { createNetworkProbe, type NetworkProbe, type ProbeConnection } from './networkProbe';
import { createSpeakerTest, webTunePlayer, type SpeakerMemory, type SpeakerSnapshot, type SpeakerTest } from './speakerTest';

/** A store made when a component mounts and stopped when it unmounts (or its key changes). */
function useStoreOf<S extends { stop(): void }>(make: () => S | null, key: unknown): S | null {
  const [store, setStore] = useState<S | null>(null);
  useEffect(() => {
    const made = make();
    setStore(made);
    return () => made?.stop();
    // `make` is read at mount and when `key` changes only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return store;
}

function useSnapshotOf<T>(store: { subscribe(l: () => void): () => void; getSnapshot(): T } | null, idle: T): T {
  const subscribe = useMemo(() => (listener: () => void) => store?.subscribe(listener) ?? (() => undefined), [store]);
  const read = () => (store === null ? idle : store.getSnapshot());
  return useSyncExternalStore(subscribe, read, read);
}

/** A page without capture (no secure context, or a test page): every device is missing. */
const NO_DEVICES: LocalMediaDeps['devices'] = {
  getUserMedia: () => Promise.reject(Object.assign(new Error('no media devices'), { name: 'NotFoundError' })),
  enumerateDevices: () => Promise.resolve([]),
};

function newAudioContext(): AudioContext {
  if (typeof AudioContext !== 'function') throw new Error('no audio context');
  return new AudioContext();
}

const browserMediaDeps = (): LocalMediaDeps => ({
  devices: globalThis.navigator?.mediaDevices ?? NO_DEVICES,
  audioContext: newAudioContext,
});

const IDLE_MEDIA: LocalMediaSnapshot = {
  mic: 'checking',
  cam: 'opening',
  level: 0,
  videoTrack: null,
  mics: [],
  currentMicId: null,
  micLabel: '',
  micOpened: false,
  audioAllowed: false,
};

export interface LocalMediaOptions {
  readonly enabled: boolean;
  readonly micOn: boolean;
  readonly camOn: boolean;
  readonly measure: boolean;
  /** The platform; the browser's own outside tests. */
  readonly deps?: () => LocalMediaDeps;
}

export type LocalMediaView = LocalMediaSnapshot &
  Pick<LocalMedia, 'chooseMic' | 'retry' | 'retryMic' | 'retryCam' | 'unlockAudio'>;

const NOOP = (): void => undefined;

export function useLocalMedia(options: LocalMediaOptions): LocalMediaView {
  const { enabled, micOn, camOn, measure } = options;
  const media = useStoreOf(
    () => (enabled ? createLocalMedia((options.deps ?? browserMediaDeps)(), { micOn, camOn, measure }) : null),
    enabled,
  );
  useEffect(() => media?.setMicOn(micOn), [media, micOn]);
  useEffect(() => media?.setCamOn(camOn), [media, camOn]);
  const snapshot = useSnapshotOf(media, IDLE_MEDIA);
  return useMemo(
    () => ({
      ...snapshot,
      chooseMic: media ? (id: string) => media.chooseMic(id) : NOOP,
      retry: media ? () => media.retry() : NOOP,
      retryMic: media ? () => media.retryMic() : NOOP,
      retryCam: media ? () => media.retryCam() : NOOP,
      unlockAudio: media ? () => media.unlockAudio() : NOOP,
    }),
    [snapshot, media],
  );
}

export interface NetworkProbeView {
  readonly status: NetStatus;
  readonly level: NetLevel | null;
  again(): void;
}

/** Measures the network over the connection `probe()` obtains; `null` waits (the screen is not ready). */
export function useNetworkProbe(probe: (() => Promise<ProbeConnection>) | null): NetworkProbeView {
  const store = useStoreOf<NetworkProbe>(() => (probe ? createNetworkProbe({ probe }) : null), probe !== null);
  const snapshot = useSnapshotOf(store, { status: 'checking' as NetStatus, level: null });
  return useMemo(() => ({ ...snapshot, again: () => store?.again() }), [snapshot, store]);
}

function localStorageOrNull(): SpeakerMemory {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export type SpeakerView = SpeakerSnapshot & Omit<SpeakerTest, 'subscribe' | 'getSnapshot' | 'stop'>;

const IDLE_SPEAKER: SpeakerSnapshot = { status: 'preparing', blocked: false, output: null, outputs: [] };

/** The speaker item; starts when `enabled`. */
export function useSpeakerTest(enabled: boolean): SpeakerView {
  const test = useStoreOf<SpeakerTest>(
    () =>
      enabled
        ? createSpeakerTest({
            player: webTunePlayer(newAudioContext, () => new Audio()),
            memory: localStorageOrNull(),
            outputs: async () =>
              (await (globalThis.navigator?.mediaDevices ?? NO_DEVICES).enumerateDevices())
                .filter((d) => d.kind === 'audiooutput')
                .map((d) => d.deviceId),
          })
        : null,
    enabled,
  );
  const snapshot = useSnapshotOf(test, IDLE_SPEAKER);
  return useMemo(
    () => ({
      ...snapshot,
      heard: () => test?.heard(),
      notHeard: () => test?.notHeard(),
      playAgain: () => test?.playAgain(),
      nextOutput: () => test?.nextOutput(),
      audioUnlocked: () => test?.audioUnlocked(),
    }),
    [snapshot, test],
  );
}
