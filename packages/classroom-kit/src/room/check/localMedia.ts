/**
 * The device check's own microphone and camera: one audio track per (device, attempt) with a
 * level meter read ten times a second, and a 640×360 camera track at 24 fps for the preview.
 * Turning the microphone off mutes its track; turning the camera off closes it. Everything is
 * released on `stop()`.
 */
import { createStore, type Store } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';
import {
  MIC_SAMPLE_MS,
  camPendingAt,
  captureProblemOf,
  micCheckStart,
  micCheckStep,
  type CamStatus,
  type MicCheck,
  type MicEvent,
  type MicStatus,
} from './checkRules';

/** Ids the browser lists besides the real microphones. */
const VIRTUAL_IDS = new Set(['default', 'communications']);

export interface DeviceChoice {
  readonly deviceId: string;
  readonly label: string;
}

export interface LocalMediaSnapshot {
  readonly mic: MicStatus;
  readonly cam: CamStatus;
  /** 0–1 RMS of the latest sample. */
  readonly level: number;
  readonly videoTrack: MediaStreamTrack | null;
  /** The machine's microphones, without the virtual ids. */
  readonly mics: readonly DeviceChoice[];
  /** The microphone the track actually opened. */
  readonly currentMicId: string | null;
  readonly micLabel: string;
  /** The chosen devices (absent: the browser's default). */
  readonly micDeviceId?: string;
  readonly camDeviceId?: string;
  readonly micOpened: boolean;
  /** False until the page may play and analyse audio (a user gesture may be needed). */
  readonly audioAllowed: boolean;
}

/** The parts of the platform the check uses. */
export interface LocalMediaDeps {
  readonly devices: Pick<MediaDevices, 'getUserMedia' | 'enumerateDevices'>;
  /** A new audio context for the meter. */
  readonly audioContext: () => AudioContext;
  readonly timers?: Timers;
}

export interface LocalMediaOptions {
  readonly micOn: boolean;
  readonly camOn: boolean;
  /** False: no meter (the tracks open but nothing is analysed). */
  readonly measure: boolean;
}

export interface LocalMedia extends Store<LocalMediaSnapshot> {
  setMicOn(on: boolean): void;
  setCamOn(on: boolean): void;
  /** Tests the microphone `deviceId` at once (the current one again re-tests it). */
  chooseMic(deviceId: string): void;
  /** Tries again every device that is not working. */
  retry(): void;
  retryMic(): void;
  retryCam(): void;
  /** A user gesture: lets the meter start where the browser waited for one. */
  unlockAudio(): void;
  stop(): void;
}

function rmsOf(samples: Float32Array): number {
  let sum = 0;
  for (const value of samples) sum += value * value;
  return samples.length === 0 ? 0 : Math.sqrt(sum / samples.length);
}

export function createLocalMedia(deps: LocalMediaDeps, options: LocalMediaOptions): LocalMedia {
  const timers = deps.timers ?? realTimers;
  let micOn = options.micOn;
  let camOn = options.camOn;
  let stopped = false;
  let micCheck: MicCheck = micCheckStart(timers.now());
  let micAttempt = 0;
  let camAttempt = 0;
  let camStartedAt = timers.now();
  let micTrack: MediaStreamTrack | null = null;
  let camTrack: MediaStreamTrack | null = null;
  let context: AudioContext | null = null;
  let analyser: AnalyserNode | null = null;
  let source: MediaStreamAudioSourceNode | null = null;
  let buffer: Float32Array<ArrayBuffer> | null = null;
  let ticker: unknown = null;

  const store = createStore<LocalMediaSnapshot>({
    mic: 'checking',
    cam: camOn ? 'opening' : 'off',
    level: 0,
    videoTrack: null,
    mics: [],
    currentMicId: null,
    micLabel: '',
    micOpened: false,
    audioAllowed: false,
  });
  const patch = (change: Partial<LocalMediaSnapshot>): void => {
    if (stopped) return;
    store.set({ ...store.getSnapshot(), ...change });
  };
  const stepMic = (event: MicEvent): void => {
    micCheck = micCheckStep(micCheck, event);
    if (micCheck.status !== store.getSnapshot().mic) patch({ mic: micCheck.status });
  };

  const listMics = async (): Promise<void> => {
    try {
      const all = await deps.devices.enumerateDevices();
      const mics = all
        .filter((device) => device.kind === 'audioinput' && !VIRTUAL_IDS.has(device.deviceId) && device.deviceId !== '')
        .map((device) => ({ deviceId: device.deviceId, label: device.label }));
      patch({ mics });
    } catch {
      // The list stays as it was.
    }
  };

  const dropMeter = (): void => {
    source?.disconnect();
    source = null;
    analyser = null;
  };

  const startMeter = (track: MediaStreamTrack): void => {
    dropMeter();
    if (!options.measure) return;
    try {
      context ??= deps.audioContext();
      source = context.createMediaStreamSource(new MediaStream([track]));
      analyser = context.createAnalyser();
      analyser.fftSize = 1024;
      buffer = new Float32Array(analyser.fftSize);
      source.connect(analyser);
    } catch {
      dropMeter();
    }
    noteAudioState();
  };

  const noteAudioState = (): void => {
    const allowed = context?.state === 'running';
    if (allowed !== store.getSnapshot().audioAllowed) patch({ audioAllowed: allowed });
    if (allowed && analyser !== null) stepMic({ type: 'metering', at: timers.now() });
  };

  const openMic = (): void => {
    const attempt = ++micAttempt;
    micTrack?.stop();
    micTrack = null;
    dropMeter();
    micCheck = micCheckStart(timers.now());
    patch({ mic: 'checking', level: 0, micOpened: false });
    const deviceId = store.getSnapshot().micDeviceId;
    const constraints: MediaStreamConstraints = {
      audio: deviceId ? { deviceId: { exact: deviceId } } : true,
    };
    Promise.resolve()
      .then(() => deps.devices.getUserMedia(constraints))
      .then(
      (stream) => {
        const track = stream.getAudioTracks()[0];
        if (stopped || attempt !== micAttempt || track === undefined) {
          stream.getTracks().forEach((t) => t.stop());
          return;
        }
        micTrack = track;
        track.enabled = micOn;
        stepMic({ type: 'opened' });
        patch({ micOpened: true, currentMicId: track.getSettings().deviceId ?? null, micLabel: track.label });
        startMeter(track);
        void listMics();
      },
      (error: unknown) => {
        if (stopped || attempt !== micAttempt) return;
        stepMic({ type: 'failed', problem: captureProblemOf(error) });
        void listMics();
      },
    );
  };

  const closeCam = (): void => {
    camAttempt++;
    camTrack?.stop();
    camTrack = null;
  };

  const openCam = (): void => {
    closeCam();
    const attempt = camAttempt;
    camStartedAt = timers.now();
    patch({ cam: 'opening', videoTrack: null });
    const deviceId = store.getSnapshot().camDeviceId;
    const video: MediaTrackConstraints = { width: { ideal: 640 }, height: { ideal: 360 }, frameRate: { ideal: 24 } };
    if (deviceId) video.deviceId = { exact: deviceId };
    Promise.resolve()
      .then(() => deps.devices.getUserMedia({ video }))
      .then(
      (stream) => {
        const track = stream.getVideoTracks()[0];
        if (stopped || attempt !== camAttempt || track === undefined) {
          stream.getTracks().forEach((t) => t.stop());
          return;
        }
        camTrack = track;
        patch({ cam: 'ok', videoTrack: track });
      },
      (error: unknown) => {
        if (stopped || attempt !== camAttempt) return;
        patch({ cam: captureProblemOf(error) });
      },
    );
  };

  const tick = (): void => {
    ticker = null;
    if (stopped) return;
    const now = timers.now();
    if (analyser !== null && buffer !== null && micOn && context?.state === 'running') {
      analyser.getFloatTimeDomainData(buffer);
      const level = rmsOf(buffer);
      patch({ level });
      stepMic({ type: 'level', level, at: now });
    } else {
      if (micOn) stepMic({ type: 'tick', at: now });
      if (store.getSnapshot().level !== 0) patch({ level: 0 });
    }
    const cam = camPendingAt(store.getSnapshot().cam, camStartedAt, now);
    if (cam !== store.getSnapshot().cam) patch({ cam });
    ticker = timers.setTimeout(tick, MIC_SAMPLE_MS);
  };

  openMic();
  if (camOn) openCam();
  ticker = timers.setTimeout(tick, MIC_SAMPLE_MS);

  const retryMic = (): void => {
    if (!stopped) openMic();
  };
  const retryCam = (): void => {
    if (stopped) return;
    camOn = true;
    openCam();
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    setMicOn(on) {
      micOn = on;
      if (micTrack !== null) micTrack.enabled = on;
      // A meter paused while off starts its silent clock again when switched back on.
      if (on && micCheck.meteringSince !== null && micCheck.status === 'checking') {
        micCheck = { ...micCheck, meteringSince: timers.now() };
      }
      patch({});
    },
    setCamOn(on) {
      if (stopped || on === camOn) return;
      camOn = on;
      if (on) openCam();
      else {
        closeCam();
        patch({ cam: 'off', videoTrack: null });
      }
    },
    chooseMic(deviceId) {
      if (stopped) return;
      patch({ micDeviceId: deviceId });
      openMic();
    },
    retry() {
      const { mic, cam } = store.getSnapshot();
      if (mic !== 'ok') retryMic();
      if (camOn && cam !== 'ok') retryCam();
    },
    retryMic,
    retryCam,
    unlockAudio() {
      if (stopped) return;
      try {
        context ??= deps.audioContext();
      } catch {
        return;
      }
      void context.resume().then(noteAudioState, () => undefined);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      if (ticker !== null) timers.clearTimeout(ticker);
      micAttempt++;
      micTrack?.stop();
      closeCam();
      dropMeter();
      void context?.close().catch(() => undefined);
    },
  };
}

