/** React's view of the page's realtime channel. */
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { safetyPollMs, type RtFrame } from '../../lib/rt';
import type { ChannelMembership } from './rtChannel';
import { useRtServices } from './rtServices';
import { SessionOffline } from './sessionOffline';

export interface SessionChannelHandlers {
  /** A message of this screen's session, or one that names no session. */
  readonly onMessage: (message: RtFrame) => void;
  /** Read the screen's state again: once after the channel came back. */
  readonly onResync: () => void;
  /** Read while the channel is down (every 10 s); `onResync` when not given. */
  readonly onOfflinePoll?: () => void;
  /** The lead teacher holding the session: pings every 2 s. */
  readonly host?: boolean;
}

const noSubscription = (): (() => void) => () => {};
const notOffline = (): boolean => false;

/**
 * Follows a session on the page's channel while the screen is mounted with a session id;
 * returns whether to show the screen as offline.
 */
export function useSessionChannel(
  sessionId: string | null | undefined,
  handlers: SessionChannelHandlers,
): boolean {
  const { channel, timers, random, browserOnline } = useRtServices();
  const latest = useRef(handlers);
  const host = handlers.host ?? false;
  const hostNow = useRef(host);
  // Updated after each committed render, before the effects below read them.
  useLayoutEffect(() => {
    latest.current = handlers;
    hostNow.current = host;
  });
  const membership = useRef<ChannelMembership | null>(null);
  const [tracker, setTracker] = useState<SessionOffline | null>(null);

  useEffect(() => {
    if (!sessionId) return undefined;
    const joined = channel.join(
      sessionId,
      (message) => latest.current.onMessage(message),
      hostNow.current,
    );
    membership.current = joined;
    const offline = new SessionOffline(
      {
        timers,
        random,
        onPoll: () => (latest.current.onOfflinePoll ?? latest.current.onResync)(),
        onResync: () => latest.current.onResync(),
      },
      channel.getSnapshot().online,
      browserOnline.getSnapshot(),
    );
    const follow = (): void =>
      offline.update(channel.getSnapshot().online, browserOnline.getSnapshot());
    const unfollowChannel = channel.subscribe(follow);
    const unfollowBrowser = browserOnline.subscribe(follow);
    setTracker(offline);
    return () => {
      unfollowChannel();
      unfollowBrowser();
      offline.stop();
      setTracker(null);
      membership.current = null;
      joined.leave();
    };
  }, [channel, sessionId, timers, random, browserOnline]);

  useEffect(() => {
    membership.current?.setHost(host);
  }, [host]);

  return useSyncExternalStore(
    tracker?.subscribe ?? noSubscription,
    tracker?.getSnapshot ?? notOffline,
  );
}

/** The page's realtime socket is open. */
export function useRtOnline(): boolean {
  const { channel } = useRtServices();
  return useSyncExternalStore(channel.subscribe, () => channel.getSnapshot().online);
}

/** The server's message bus health for the page's connection; null when not known. */
export function useRtBusOk(): boolean | null {
  const { channel } = useRtServices();
  return useSyncExternalStore(channel.subscribe, () => channel.getSnapshot().busOk);
}

/**
 * Poll interval for the screen's session query (0 = none): off while inactive or while the
 * socket is down, 10 s while the bus is not known healthy, else 60–75 s (the spread is chosen
 * once per screen).
 */
export function useSafetyPollMs(active: boolean): number {
  const { random } = useRtServices();
  const [spread] = useState(random);
  const online = useRtOnline();
  const busOk = useRtBusOk();
  return active ? safetyPollMs(online, busOk, spread) : 0;
}
