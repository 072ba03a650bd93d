import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RtFrame } from '../../lib/rt';
import { setSessionLostHandler } from '../session';
import { sessionLostOnRevoke } from './pageChannel';
import { testChannel } from './testing/testChannel';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function channelWithSockets() {
  const { channel, sockets } = testChannel();
  const open = async () => {
    await vi.advanceTimersByTimeAsync(0);
    sockets.last().accept();
  };
  return { channel, sockets, open };
}

describe('the page channel', () => {
  it("gives each screen its own session's messages and every screen those naming no session", async () => {
    const { channel, sockets, open } = channelWithSockets();
    const got: Record<string, string[]> = { a: [], b: [] };
    const record = (who: string) => (m: RtFrame) => got[who]!.push(`${m.type}:${String(m.session_id ?? '-')}`);
    channel.join('s1', record('a'));
    channel.join('s2', record('b'));
    await open();
    const socket = sockets.last();
    socket.receive({ type: 'hands.changed', session_id: 's1', version: 1 });
    socket.receive({ type: 'hands.changed', session_id: 's2', version: 1 });
    socket.receive({ type: 'hands.changed', session_id: 's3', version: 1 });
    socket.receive({ type: 'pong', bus_ok: true });
    expect(got).toEqual({
      a: ['hands.changed:s1', 'pong:-'],
      b: ['hands.changed:s2', 'pong:-'],
    });
  });

  it('a screen whose handler throws does not keep the message from the others', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { channel, sockets, open } = channelWithSockets();
    const second = vi.fn();
    channel.join('s1', () => {
      throw new Error('render failed');
    });
    channel.join('s1', second);
    await open();
    sockets.last().receive({ type: 'lobby.changed', session_id: 's1', version: 2 });
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('watches a session while any screen follows it and closes when the last screen leaves', async () => {
    const { channel, sockets, open } = channelWithSockets();
    const first = channel.join('s1', () => {});
    const second = channel.join('s1', () => {});
    await open();
    const socket = sockets.last();
    socket.takeTypes();
    first.leave();
    first.leave();
    expect(socket.takeTypes()).toEqual([]);
    expect(socket.closedWith).toBeNull();
    second.leave();
    expect(socket.takeTypes()).toEqual(['unwatch']);
    await Promise.resolve();
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(channel.getSnapshot()).toEqual({ online: false, busOk: null });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps the socket when the last screen leaves one session and joins another at once', async () => {
    const { channel, sockets, open } = channelWithSockets();
    const first = channel.join('s1', () => {});
    await open();
    first.leave();
    channel.join('s2', () => {});
    await Promise.resolve();
    expect(sockets.made).toHaveLength(1);
    expect(sockets.last().closedWith).toBeNull();
    expect(sockets.last().types()).toEqual(['watch', 'unwatch', 'watch']);
  });

  it('pings every 2 s while a host screen follows, and every 25 s once only others are left', async () => {
    const { channel, sockets, open } = channelWithSockets();
    channel.join('s1', () => {});
    const host = channel.join('s1', () => {}, true);
    await open();
    const socket = sockets.last();
    socket.takeTypes();
    await vi.advanceTimersByTimeAsync(4000);
    expect(socket.takeTypes()).toEqual(['ping', 'ping']);
    host.setHost(false);
    await vi.advanceTimersByTimeAsync(24_000);
    expect(socket.takeTypes()).toEqual([]);
    host.setHost(true);
    expect(socket.takeTypes()).toEqual(['ping']);
    host.leave();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(socket.takeTypes()).toEqual(['ping']);
  });

  it('publishes one snapshot per change of the socket or the bus', async () => {
    const { channel, sockets, open } = channelWithSockets();
    const seen: unknown[] = [];
    channel.subscribe(() => seen.push(channel.getSnapshot()));
    channel.join('s1', () => {});
    await open();
    sockets.last().receive({ type: 'bus.status', ok: false });
    sockets.last().drop();
    expect(seen).toEqual([
      { online: true, busOk: null },
      { online: true, busOk: false },
      { online: true, busOk: null },
      { online: false, busOk: null },
    ]);
  });
});

describe('a revoked login session', () => {
  it.each([
    ['PASSWORD_RESET', 'PASSWORD_RESET'],
    ['LOCKED', 'LOCKED'],
    ['USER_CHOICE', 'USER_CHOICE'],
    ['SESSION_EXPIRED', 'EXPIRED'],
    ['UNAUTHENTICATED', 'EXPIRED'],
    ['LOGOUT', 'EXPIRED'],
  ])('%s takes the session-lost path as %s', async (reason, lost) => {
    const handler = vi.fn();
    setSessionLostHandler(handler);
    try {
      await sessionLostOnRevoke(reason);
    } finally {
      setSessionLostHandler(null);
    }
    expect(handler).toHaveBeenCalledWith(lost);
  });
});
