/**
 * The room's media status for the top bar: which network notice shows (`mediaDown` or
 * `netFlaky`) and the signal bars. The media-down flag stays set until the room is connected
 * again, so retries do not make the notice blink.
 */
import { useEffect, useRef, useState } from 'react';
import { realTimers, type Timers } from '../../logic/timers';
import { RECONNECT_QUIET_MS, mediaNotice, mediaPathDown, topBars, type MediaNotice, type TopBars } from './rules';
import type { RoomView } from './types';

export interface MediaStatus {
  readonly notice: MediaNotice;
  readonly bars: TopBars;
}

function useOnline(): boolean {
  const [online, setOnline] = useState(() => globalThis.navigator?.onLine ?? true);
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
  }, []);
  return online;
}

/**
 * `rejoining`: the application is asking the school server for a new connection; `realtimeUp`:
 * the realtime channel is connected.
 */
export function useMediaStatus(view: RoomView, rejoining: boolean, realtimeUp: boolean, timers: Timers = realTimers): MediaStatus {
  const online = useOnline();
  const networkUp = online && realtimeUp;
  const latched = useRef(false);
  const reconnectingSince = useRef<number | null>(null);
  const networkBackAt = useRef<number | null>(null);
  const wasUp = useRef(networkUp);
  const [, setTick] = useState(0);
  const now = timers.now();

  if (networkUp && !wasUp.current) networkBackAt.current = now;
  wasUp.current = networkUp;
  if (view.state === 'connected') latched.current = false;
  else if (mediaPathDown(view.state, rejoining)) latched.current = true;
  if (view.state === 'reconnecting') reconnectingSince.current ??= now;
  else reconnectingSince.current = null;

  // The 8-second rules change with time alone: look again while one of them is pending.
  const pending =
    (reconnectingSince.current !== null && now - reconnectingSince.current <= RECONNECT_QUIET_MS) ||
    (networkBackAt.current !== null && now - networkBackAt.current < RECONNECT_QUIET_MS);
  useEffect(() => {
    if (!pending) return;
    const handle = timers.setTimeout(() => setTick((n) => n + 1), 500);
    return () => timers.clearTimeout(handle);
  });

  const input = {
    state: view.state,
    rejoining,
    networkUp,
    networkBackAt: networkBackAt.current,
    reconnectingSince: reconnectingSince.current,
    quality: view.local?.quality ?? null,
    mediaDownLatched: latched.current,
    now,
  };
  return { notice: mediaNotice(input), bars: topBars(input) };
}
