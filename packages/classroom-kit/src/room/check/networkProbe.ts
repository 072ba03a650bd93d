/**
 * Measuring the network before a class: a probe connection to a room of its own on the media
 * server, a 160×120 canvas of random grey noise published as a 15 fps camera track (no
 * simulcast, 200 kbps cap), and the sender statistics read after `PROBE_SAMPLE_MS`. The result
 * is the bars of `probeBarsOf`; a probe that cannot be obtained or connected is `fail`, which
 * never keeps the teacher out.
 */
import { ConnectionQuality, Room, RoomEvent, Track, type LocalTrackPublication } from 'livekit-client';
import { createStore, type Store } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';
import { qualityBars } from '../media/rules';
import type { NetLevel } from '../media/types';
import {
  PROBE_SAMPLE_LIMIT_MS,
  PROBE_SAMPLE_MS,
  PROBE_WAIT_MS,
  connectTimeBars,
  netStatusOf,
  probeBarsOf,
  probeStatsOf,
  type NetStatus,
} from './checkRules';

/** A probe connection as the school server hands it out. */
export interface ProbeConnection {
  readonly livekitUrl: string;
  readonly token: string;
}

export const NOISE_WIDTH = 160;
export const NOISE_HEIGHT = 120;
export const NOISE_REDRAW_MS = 66;
export const PROBE_FPS = 15;
export const PROBE_MAX_BITRATE = 200_000;

const sleep = (timers: Timers, ms: number) => new Promise<void>((resolve) => timers.setTimeout(resolve, ms));

/** A canvas of grey noise redrawn every 66 ms, as a video track. */
function noiseTrack(timers: Timers): { track: MediaStreamTrack; stop(): void } {
  const canvas = document.createElement('canvas');
  canvas.width = NOISE_WIDTH;
  canvas.height = NOISE_HEIGHT;
  const paint = canvas.getContext('2d');
  const image = paint?.createImageData(NOISE_WIDTH, NOISE_HEIGHT);
  let timer: unknown = null;
  const draw = (): void => {
    if (paint && image) {
      const data = image.data;
      for (let i = 0; i < data.length; i += 4) {
        const grey = (Math.random() * 256) | 0;
        data[i] = grey;
        data[i + 1] = grey;
        data[i + 2] = grey;
        data[i + 3] = 255;
      }
      paint.putImageData(image, 0, 0);
    }
    timer = timers.setTimeout(draw, NOISE_REDRAW_MS);
  };
  draw();
  const track = canvas.captureStream(PROBE_FPS).getVideoTracks()[0]!;
  return {
    track,
    stop() {
      if (timer !== null) timers.clearTimeout(timer);
      track.stop();
    },
  };
}

/** One measurement over a probe connection; the connection is closed when it ends. */
export async function measureNetwork(
  connection: ProbeConnection,
  signal?: AbortSignal,
  timers: Timers = realTimers,
): Promise<NetLevel> {
  const room = new Room({ adaptiveStream: false, dynacast: false });
  // The screen closed: the probe connection goes with it.
  signal?.addEventListener('abort', () => void room.disconnect(), { once: true });
  let score: NetLevel | null = null;
  let firstScore: (level: NetLevel) => void = () => undefined;
  const scored = new Promise<NetLevel>((resolve) => (firstScore = resolve));
  room.on(RoomEvent.ConnectionQualityChanged, (quality: ConnectionQuality, participant) => {
    if (participant.identity !== room.localParticipant.identity) return;
    const bars = qualityBars(quality);
    if (bars === null) return;
    score = bars;
    firstScore(bars);
  });
  let noise: ReturnType<typeof noiseTrack> | null = null;
  try {
    const started = timers.now();
    await room.connect(connection.livekitUrl, connection.token, { autoSubscribe: false });
    const connectMs = timers.now() - started;
    let publication: LocalTrackPublication;
    try {
      noise = noiseTrack(timers);
      publication = await room.localParticipant.publishTrack(noise.track, {
        source: Track.Source.Camera,
        simulcast: false,
        videoEncoding: { maxBitrate: PROBE_MAX_BITRATE, maxFramerate: PROBE_FPS },
      });
    } catch {
      // Nothing to measure with: the media server's first score, else the connect time.
      return await Promise.race([scored, sleep(timers, PROBE_WAIT_MS).then(() => score ?? connectTimeBars(connectMs))]);
    }
    const sample = (async () => {
      await sleep(timers, PROBE_SAMPLE_MS);
      const report = await publication.track?.getRTCStatsReport();
      const stats = report ? probeStatsOf([...report.values()] as Parameters<typeof probeStatsOf>[0]) : null;
      return probeBarsOf(stats, score, connectMs);
    })();
    return await Promise.race([sample, sleep(timers, PROBE_SAMPLE_LIMIT_MS).then((): NetLevel => 1)]);
  } finally {
    noise?.stop();
    void room.disconnect();
  }
}

export interface NetworkProbeSnapshot {
  readonly status: NetStatus;
  readonly level: NetLevel | null;
}

export interface NetworkProbe extends Store<NetworkProbeSnapshot> {
  /** Measures again ("Thử lại"). */
  again(): void;
  stop(): void;
}

export interface NetworkProbeDeps {
  /** Obtains a probe connection (`networkProbe`). */
  readonly probe: () => Promise<ProbeConnection>;
  /** One measurement; `measureNetwork` outside tests. */
  readonly measure?: (connection: ProbeConnection, signal: AbortSignal) => Promise<NetLevel>;
}

export function createNetworkProbe(deps: NetworkProbeDeps): NetworkProbe {
  const measure = deps.measure ?? ((connection: ProbeConnection, signal: AbortSignal) => measureNetwork(connection, signal));
  const abort = new AbortController();
  const store = createStore<NetworkProbeSnapshot>({ status: 'checking', level: null });
  let run = 0;
  let stopped = false;
  const start = (): void => {
    const mine = ++run;
    store.set({ status: 'checking', level: null });
    const settle = (next: NetworkProbeSnapshot): void => {
      if (!stopped && mine === run) store.set(next);
    };
    deps
      .probe()
      .then((connection) => measure(connection, abort.signal))
      .then(
        (level) => settle({ status: netStatusOf(level), level }),
        () => settle({ status: 'fail', level: null }),
      );
  };
  start();
  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    again() {
      if (!stopped && store.getSnapshot().status !== 'checking') start();
    },
    stop() {
      stopped = true;
      run++;
      abort.abort();
    },
  };
}
