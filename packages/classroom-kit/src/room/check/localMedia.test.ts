import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '../../logic/timers';
import { MEDIA_OPEN_HINT_MS, MIC_SILENT_AFTER_MS } from './checkRules';
import { createLocalMedia, type LocalMediaDeps } from './localMedia';

/** A track as the page hands it out: stopping and muting are what the check may do to it. */
function track(kind: 'audio' | 'video', deviceId = 'mic-1') {
  return { kind, enabled: true, stopped: false, label: `${kind} ${deviceId}`, stop() { this.stopped = true; }, getSettings: () => ({ deviceId }) };
}
type FakeTrack = ReturnType<typeof track>;

function machine(options: { audio?: 'ok' | 'NotAllowedError' | 'hang'; video?: 'ok' | 'NotFoundError'; level?: () => number; running?: boolean } = {}) {
  const opened: FakeTrack[] = [];
  let running = options.running ?? true;
  const deps: LocalMediaDeps = {
    devices: {
      getUserMedia: (constraints) => {
        const video = Boolean((constraints as MediaStreamConstraints).video);
        const outcome = video ? (options.video ?? 'ok') : (options.audio ?? 'ok');
        if (outcome === 'hang') return new Promise(() => {});
        if (outcome !== 'ok') return Promise.reject(Object.assign(new Error(outcome), { name: outcome }));
        const t = track(video ? 'video' : 'audio');
        opened.push(t);
        return Promise.resolve({ getAudioTracks: () => (video ? [] : [t]), getVideoTracks: () => (video ? [t] : []), getTracks: () => [t] } as unknown as MediaStream);
      },
      enumerateDevices: async () =>
        [
          { kind: 'audioinput', deviceId: 'default', label: 'Default' },
          { kind: 'audioinput', deviceId: 'mic-1', label: 'USB mic' },
          { kind: 'audioinput', deviceId: 'communications', label: 'Comms' },
        ] as MediaDeviceInfo[],
    },
    audioContext: () =>
      ({
        get state() {
          return running ? 'running' : 'suspended';
        },
        resume: async () => void (running = true),
        close: async () => undefined,
        createMediaStreamSource: () => ({ connect: () => undefined, disconnect: () => undefined }),
        createAnalyser: () => ({ fftSize: 0, getFloatTimeDomainData: (buffer: Float32Array) => buffer.fill(options.level?.() ?? 0) }),
      }) as unknown as AudioContext,
    timers: { ...realTimers, now: () => Date.now() },
  };
  return { deps, opened };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('MediaStream', class { constructor(readonly tracks: unknown[]) {} });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the local preview', () => {
  it('a silent microphone turns silent after 6 s of metering and a voice makes it ok', async () => {
    let level = 0.01;
    const { deps } = machine({ level: () => level });
    const media = createLocalMedia(deps, { micOn: true, camOn: false, measure: true });
    await vi.advanceTimersByTimeAsync(MIC_SILENT_AFTER_MS - 200);
    expect(media.getSnapshot()).toMatchObject({ mic: 'checking', micOpened: true, audioAllowed: true, currentMicId: 'mic-1' });
    expect(media.getSnapshot().mics.map((m) => m.deviceId)).toEqual(['mic-1']);
    await vi.advanceTimersByTimeAsync(300);
    expect(media.getSnapshot().mic).toBe('silent');
    level = 0.1;
    await vi.advanceTimersByTimeAsync(100);
    expect(media.getSnapshot()).toMatchObject({ mic: 'ok' });
    expect(media.getSnapshot().level).toBeCloseTo(0.1);
    media.stop();
  });

  it('waits for a gesture before metering; an unopened microphone is pending after 15 s', async () => {
    const quiet = machine({ running: false });
    const media = createLocalMedia(quiet.deps, { micOn: true, camOn: false, measure: true });
    await vi.advanceTimersByTimeAsync(MIC_SILENT_AFTER_MS * 3);
    expect(media.getSnapshot()).toMatchObject({ mic: 'checking', audioAllowed: false });
    media.unlockAudio();
    await vi.advanceTimersByTimeAsync(MIC_SILENT_AFTER_MS + 100);
    expect(media.getSnapshot()).toMatchObject({ mic: 'silent', audioAllowed: true });

    const hung = createLocalMedia(machine({ audio: 'hang' }).deps, { micOn: true, camOn: false, measure: true });
    await vi.advanceTimersByTimeAsync(MEDIA_OPEN_HINT_MS);
    expect(hung.getSnapshot().mic).toBe('pending');
    media.stop();
    hung.stop();
  });

  it('mutes the microphone when off but closes the camera; refusals are classified; stop releases everything', async () => {
    const { deps, opened } = machine();
    const media = createLocalMedia(deps, { micOn: true, camOn: true, measure: false });
    await vi.advanceTimersByTimeAsync(0);
    const [mic, cam] = opened;
    expect(media.getSnapshot()).toMatchObject({ cam: 'ok', videoTrack: cam });
    media.setMicOn(false);
    media.setCamOn(false);
    expect([mic!.enabled, mic!.stopped, cam!.stopped]).toEqual([false, false, true]);
    expect(media.getSnapshot()).toMatchObject({ cam: 'off', videoTrack: null });
    media.stop();
    expect(mic!.stopped).toBe(true);

    const refused = createLocalMedia(machine({ audio: 'NotAllowedError', video: 'NotFoundError' }).deps, { micOn: true, camOn: true, measure: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(refused.getSnapshot()).toMatchObject({ mic: 'blocked', cam: 'none' });
    refused.stop();
  });
});
