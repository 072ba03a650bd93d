/**
 * The page's one realtime channel, shared by every screen that follows a session. Screens join
 * with their session id and receive that session's messages (and the ones that name no
 * session); the channel watches a session while at least one screen follows it and closes when
 * the last screen has left (not in between a screen leaving one session and joining the next).
 */
import { createStore, type Store } from '@norvanta/classroom-kit';
import {
  HOST_PING_MS,
  PING_MS,
  RtClient,
  type RtClientOptions,
  type RtFrame,
} from '../../lib/rt';

export interface RtChannelSnapshot {
  /** The socket is open. */
  readonly online: boolean;
  /** The server's message bus health for this connection; null when not known. */
  readonly busOk: boolean | null;
}

export interface ChannelMembership {
  /** The lead teacher holding the session pings every 2 s. */
  setHost(host: boolean): void;
  leave(): void;
}

export interface RtChannel extends Store<RtChannelSnapshot> {
  join(sessionId: string, onMessage: (message: RtFrame) => void, host?: boolean): ChannelMembership;
}

export type RtChannelOptions = Omit<RtClientOptions, 'onMessage' | 'onStatus' | 'onBus'>;

interface Member {
  readonly sessionId: string;
  readonly onMessage: (message: RtFrame) => void;
  host: boolean;
}

export function createRtChannel(options: RtChannelOptions): RtChannel {
  const members = new Set<Member>();
  const watchers = new Map<string, number>();
  const store = createStore<RtChannelSnapshot>({ online: false, busOk: null });

  const publish = (next: Partial<RtChannelSnapshot>): void => store.set({ ...store.getSnapshot(), ...next });

  const dispatch = (message: RtFrame): void => {
    const sessionId = typeof message.session_id === 'string' ? message.session_id : null;
    for (const member of [...members]) {
      if (sessionId !== null && member.sessionId !== sessionId) continue;
      if (!members.has(member)) continue;
      try {
        member.onMessage(message);
      } catch (error) {
        console.error('[rt] màn hình xử lý tin nhắn thất bại', message.type, error);
      }
    }
  };

  const client = new RtClient({
    ...options,
    onMessage: dispatch,
    onStatus: (online) => publish({ online }),
    onBus: (busOk) => publish({ busOk }),
  });

  let stopQueued = false;
  /** A screen moving to another session leaves and joins in one go: close only if none came. */
  const stopWhenUnused = (): void => {
    if (stopQueued) return;
    stopQueued = true;
    queueMicrotask(() => {
      stopQueued = false;
      if (members.size === 0) client.stop();
    });
  };

  const updatePingRate = (): void => {
    const host = [...members].some((member) => member.host);
    client.setPingMs(host ? HOST_PING_MS : PING_MS);
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    join(sessionId, onMessage, host = false) {
      const member: Member = { sessionId, onMessage, host };
      members.add(member);
      watchers.set(sessionId, (watchers.get(sessionId) ?? 0) + 1);
      updatePingRate();
      client.start();
      client.watch(sessionId);
      let left = false;
      return {
        setHost(next) {
          if (left || member.host === next) return;
          member.host = next;
          updatePingRate();
        },
        leave() {
          if (left) return;
          left = true;
          members.delete(member);
          const count = (watchers.get(sessionId) ?? 1) - 1;
          if (count > 0) {
            watchers.set(sessionId, count);
          } else {
            watchers.delete(sessionId);
            client.unwatch(sessionId);
          }
          if (members.size === 0) stopWhenUnused();
          else updatePingRate();
        },
      };
    },
  };
}
