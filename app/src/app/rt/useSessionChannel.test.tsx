import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '@norvanta/classroom-kit';
import type { RtFrame } from '../../lib/rt';
import { browserOnlineOf } from './browserOnline';
import { useRtBusOk, useRtOnline, useSafetyPollMs, useSessionChannel } from './hooks';
import { RtServicesProvider, type RtServices } from './rtServices';
import { testChannel } from './testing/testChannel';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** The browser's network state, told through its own events. */
function browserNetwork() {
  let online = true;
  const page = new EventTarget();
  const store = browserOnlineOf(page, () => online);
  const set = (next: boolean) => {
    online = next;
    page.dispatchEvent(new Event(next ? 'online' : 'offline'));
  };
  return { store, set };
}

function world() {
  const { channel, sockets } = testChannel();
  const network = browserNetwork();
  const services: RtServices = {
    channel,
    timers: realTimers,
    random: () => 0.5,
    browserOnline: network.store,
  };
  return { sockets, network, services };
}

interface Shown {
  offline: boolean;
  online: boolean;
  busOk: boolean | null;
  pollMs: number;
}

function Room(props: {
  sessionId: string | null;
  host?: boolean;
  log: string[];
  shown: Shown;
}) {
  const { log, shown } = props;
  shown.offline = useSessionChannel(props.sessionId, {
    onMessage: (m: RtFrame) => log.push(`${m.type}@${Date.now()}`),
    onResync: () => log.push(`resync@${Date.now()}`),
    onOfflinePoll: () => log.push(`poll@${Date.now()}`),
    host: props.host,
  });
  shown.online = useRtOnline();
  shown.busOk = useRtBusOk();
  shown.pollMs = useSafetyPollMs(true);
  return null;
}

function mount(sessionId: string | null = 's1', host = false) {
  const w = world();
  const log: string[] = [];
  const shown: Shown = { offline: false, online: false, busOk: null, pollMs: -1 };
  const view = render(
    <RtServicesProvider services={w.services}>
      <Room sessionId={sessionId} host={host} log={log} shown={shown} />
    </RtServicesProvider>,
  );
  const rerender = (next: { sessionId?: string | null; host?: boolean }) =>
    view.rerender(
      <RtServicesProvider services={w.services}>
        <Room
          sessionId={next.sessionId === undefined ? sessionId : next.sessionId}
          host={next.host ?? host}
          log={log}
          shown={shown}
        />
      </RtServicesProvider>,
    );
  return { ...w, log, shown, view, rerender };
}

const at = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms - Date.now()));

describe('useSessionChannel', () => {
  beforeEach(() => {
    vi.setSystemTime(0);
  });

  it('mounting while connecting: no banner for 5 s; a drop and return 30 s later polls every 10 s and resyncs once', async () => {
    const m = mount();
    await at(1000);
    expect(m.shown.offline).toBe(false);
    act(() => m.sockets.last().accept());
    expect(m.sockets.last().types()).toEqual(['watch']);
    expect(m.shown.online).toBe(true);

    await at(10_000);
    act(() => m.sockets.last().drop());
    expect(m.shown.offline).toBe(true);
    // The client dials again at 10.5 s; that socket only opens 30 s after the drop.
    await at(40_000);
    expect(m.sockets.made).toHaveLength(2);
    act(() => m.sockets.last().accept());
    expect(m.shown.offline).toBe(false);
    await at(60_000);
    expect(m.log).toEqual(['poll@17500', 'poll@27500', 'poll@37500', 'resync@41000']);
  });

  it('shows the banner after the grace when the socket does not come up, at once when the browser is offline', async () => {
    const m = mount();
    await at(4999);
    expect(m.shown.offline).toBe(false);
    await at(5000);
    expect(m.shown.offline).toBe(true);
    act(() => m.sockets.last().accept());
    expect(m.shown.offline).toBe(false);
    act(() => m.network.set(false));
    expect(m.shown.offline).toBe(true);
  });

  it('delivers only its own session, follows the host flag without watching again, and leaves on unmount', async () => {
    const m = mount('s1');
    await at(0);
    const socket = m.sockets.last();
    act(() => socket.accept());
    socket.receive({ type: 'hands.changed', session_id: 's1', version: 1 });
    socket.receive({ type: 'hands.changed', session_id: 's2', version: 1 });
    socket.receive({ type: 'pong' });
    expect(m.log).toEqual(['hands.changed@0', 'pong@0']);
    socket.takeTypes();

    m.rerender({ host: true });
    expect(socket.takeTypes()).toEqual(['ping']);
    await at(2000);
    expect(socket.takeTypes()).toEqual(['ping']);

    m.view.unmount();
    await act(async () => {});
    expect(socket.takeTypes()).toEqual(['unwatch']);
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('moves to another session: unwatches the old one, watches the new one, one socket', async () => {
    const m = mount('s1');
    await at(0);
    act(() => m.sockets.last().accept());
    m.rerender({ sessionId: 's2' });
    await at(1000);
    expect(m.sockets.last().sent.map((f) => JSON.parse(f).session_id)).toEqual(['s1', 's1', 's2']);
    expect(m.sockets.last().types()).toEqual(['watch', 'unwatch', 'watch']);
    expect(m.sockets.made).toHaveLength(1);
  });

  it('without a session id opens no socket', async () => {
    const m = mount(null);
    await at(10_000);
    expect(m.sockets.made).toHaveLength(0);
    expect(m.shown.offline).toBe(false);
  });

  it('the safety poll follows the socket and the bus', async () => {
    const m = mount();
    await at(0);
    expect(m.shown.pollMs).toBe(0);
    act(() => m.sockets.last().accept());
    expect(m.shown.pollMs).toBe(10_000);
    act(() => m.sockets.last().receive({ type: 'bus.status', ok: true }));
    expect(m.shown.busOk).toBe(true);
    expect(m.shown.pollMs).toBe(67_500);
  });
});
