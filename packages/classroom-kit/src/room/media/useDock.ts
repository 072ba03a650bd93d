/**
 * The room's device controls over time: the dock button that offers a retry when turning on
 * takes too long, the per-tab media choice, and the notices for device and network failures.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { realTimers, type Timers } from '../../logic/timers';
import { TOAST_MS, type ToastState } from '../notices/toastQueue';
import { readMediaPrefs, writeMediaPrefs } from './mediaPrefs';
import { MEDIA_STUCK_MS, dockMedia, type DockState } from './rules';
import type { MediaPrefs, NetFail, RoomMediaProblem } from './types';

/** The dock button; busy for longer than `MEDIA_STUCK_MS` turns into the retry state. */
export function useDockMedia(wanted: boolean, actual: boolean | null, problem: RoomMediaProblem | null, timers: Timers = realTimers): DockState {
  const state = dockMedia(wanted, actual, problem);
  const [stuck, setStuck] = useState(false);
  useEffect(() => {
    setStuck(false);
    if (!state.busy) return;
    const handle = timers.setTimeout(() => setStuck(true), MEDIA_STUCK_MS);
    return () => timers.clearTimeout(handle);
  }, [state.busy, timers]);
  return state.busy && stuck ? { on: false, busy: false, retry: true, error: false } : state;
}

/** The media choice of this tab, remembered across a reload. */
export function useMediaPrefs(): [MediaPrefs, (next: MediaPrefs) => void] {
  const [prefs, setPrefs] = useState(readMediaPrefs);
  const set = useCallback((next: MediaPrefs) => {
    writeMediaPrefs(next);
    setPrefs(next);
  }, []);
  return [prefs, set];
}

/** A source of the single notice position with the moment its current notice began. */
export interface TimedNotice {
  readonly toast: ToastState;
  readonly since: number;
}

/**
 * The device-network failure notice, once per attempt key, and the weak-network notice, once per
 * rise; the caller passes them to `noticeShown`.
 */
export function useMediaToasts(
  netFail: NetFail | null,
  weakKey: string | null,
  text: { readonly netErr: (kind: NetFail['kind']) => string; readonly weak: string },
  timers: Timers = realTimers,
): { readonly mediaNetErr: TimedNotice | null; readonly weak: TimedNotice | null } {
  const net = useRef<{ key: string; notice: TimedNotice } | null>(null);
  const weak = useRef<{ key: string; notice: TimedNotice } | null>(null);
  const [, redraw] = useState(0);
  if (netFail !== null && net.current?.key !== netFail.key) {
    net.current = { key: netFail.key, notice: { toast: { text: text.netErr(netFail.kind), kind: 'warn' }, since: timers.now() } };
  }
  if (weakKey !== null && weak.current?.key !== weakKey) {
    weak.current = { key: weakKey, notice: { toast: { text: text.weak, icon: 'warn' }, since: timers.now() } };
  }
  // Redraw once each shown notice's time is up.
  const since = Math.max(net.current?.notice.since ?? -Infinity, weak.current?.notice.since ?? -Infinity);
  useEffect(() => {
    if (!Number.isFinite(since)) return;
    const handle = timers.setTimeout(() => redraw((n) => n + 1), Math.max(0, since + TOAST_MS - timers.now()));
    return () => timers.clearTimeout(handle);
  }, [since, timers]);
  return { mediaNetErr: net.current?.notice ?? null, weak: weak.current?.notice ?? null };
}
