/**
 * React's side of the media session: `useRoom` for the room screen, and the timed state
 * machines the screen steps while connected (weak-network fallback, main-stage speaker, wake lock).
 */
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { browserDevices, liveKitRoom } from '../../livekit/liveKitRoom';
import { realTimers, type Timers } from '../../logic/timers';
import { markLeaving } from './leaveNoise';
import { RoomMediaSession, type RoomMediaEnv } from './roomMediaSession';
import {
  FALLBACK_START,
  STAGE_SPEAKER_START,
  TICK_MS,
  stageSpeakerOf,
  stepFallback,
  stepStageSpeaker,
  type FallbackState,
  type StageSpeakerInput,
} from './rules';
import type { NetLevel, RoomView, UseRoomOptions } from './types';

/** The real environment: livekit-client rooms and the browser's devices. */
export function browserRoomEnv(): RoomMediaEnv {
  return {
    makeRoom: liveKitRoom,
    devices: browserDevices,
    origin: globalThis.location?.origin ?? 'http://localhost',
    hidden: () => globalThis.document?.visibilityState === 'hidden',
  };
}

/** The room's media session for the screen; a new (url, token) reconnects, null leaves. */
export function useRoom(options: UseRoomOptions, env?: RoomMediaEnv): RoomView {
  const [session] = useState(() => new RoomMediaSession(env ?? browserRoomEnv()));
  useEffect(() => session.update(options));
  useEffect(() => () => session.stop(), [session]);
  // Closing or reloading the page is a leave of this client's own (and not a clean one).
  useEffect(() => {
    const leaving = () => markLeaving();
    window.addEventListener('pagehide', leaving);
    window.addEventListener('beforeunload', leaving);
    return () => {
      window.removeEventListener('pagehide', leaving);
      window.removeEventListener('beforeunload', leaving);
    };
  }, []);
  const view = useSyncExternalStore(session.subscribe, session.getSnapshot);
  useEffect(() => session.afterRender());
  return view;
}

/** Steps `step` every `TICK_MS` while `active`, keeping the state between ticks. */
function useTicked<S>(start: S, active: boolean, step: (s: S, now: number) => S, timers: Timers): S {
  const [state, setState] = useState(start);
  const stepRef = useRef(step);
  stepRef.current = step;
  useEffect(() => {
    if (!active) return;
    let handle: unknown;
    const tick = () => {
      setState((s) => stepRef.current(s, timers.now()));
      handle = timers.setTimeout(tick, TICK_MS);
    };
    handle = timers.setTimeout(tick, TICK_MS);
    return () => timers.clearTimeout(handle);
  }, [active, timers]);
  return state;
}

export interface QualityFallback {
  readonly level: 0 | 1 | 2;
  /** Changes with every rise from level 0 (the weak-network notice shows for each); null before. */
  readonly toastKey: string | null;
}

/** The weak-network fallback of the own connection, stepped while connected. */
export function useQualityFallback(quality: NetLevel | null, connected: boolean, timers: Timers = realTimers): QualityFallback {
  const state: FallbackState = useTicked(FALLBACK_START, connected, (s, now) => stepFallback(s, quality, now), timers);
  return { level: state.level, toastKey: state.rises > 0 ? `weak-${state.rises}` : null };
}

/** Who is on the main stage in Speaker View. */
export function useStageSpeaker(input: StageSpeakerInput, timers: Timers = realTimers): string | null {
  const state = useTicked(STAGE_SPEAKER_START, true, (s, now) => stepStageSpeaker(s, input, now), timers);
  return stageSpeakerOf(state, input);
}

/** Keeps the screen awake while `on`; asks again when the window becomes visible. */
export function useWakeLock(on: boolean): void {
  useEffect(() => {
    const nav = globalThis.navigator as Navigator & { wakeLock?: { request(type: 'screen'): Promise<{ release(): Promise<void> }> } };
    if (!on || !nav?.wakeLock) return;
    let lock: { release(): Promise<void> } | null = null;
    let done = false;
    const request = () => {
      nav.wakeLock!.request('screen').then(
        (l) => {
          if (done) void l.release().catch(() => undefined);
          else lock = l;
        },
        () => undefined, // refused or unsupported: nothing to do
      );
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') request();
    };
    request();
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      done = true;
      document.removeEventListener('visibilitychange', onVisible);
      void lock?.release().catch(() => undefined);
    };
  }, [on]);
}
