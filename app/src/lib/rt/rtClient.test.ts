import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { manualTimers } from '../../testing/manualTimers';
import { RtClient, type RtClientOptions } from './rtClient';
import type { RtFrame } from './messages';
import { fakeSockets } from './testing/fakeSocket';
import { timerTicker } from './ticker';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets the awaited protocols settle and any due timers run. */
const settle = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

function pageShow(persisted: boolean): Event {
  const event = new Event('pageshow');
  Object.defineProperty(event, 'persisted', { value: persisted });
  return event;
}

function harness(options: Partial<RtClientOptions> = {}) {
  const sockets = fakeSockets();
  const page = new EventTarget();
  const delivered: RtFrame[] = [];
  const status: boolean[] = [];
  const bus: (boolean | null)[] = [];
  const revoked: string[] = [];
  let token = 0;
  const client = new RtClient({
    url: 'wss://school.test/edu/ws',
    protocols: () => [`bearer.t${++token}`, 'norvanta.rt.v1'],
    socket: sockets.factory,
    page,
    random: () => 0.5,
    ticker: timerTicker(),
    onMessage: (m) => delivered.push(m),
    onStatus: (online) => status.push(online),
    onBus: (ok) => bus.push(ok),
    onRevoked: (reason) => revoked.push(reason),
    ...options,
  });
  return { client, sockets, page, delivered, status, bus, revoked };
}

/** Starts the client and opens its first socket. */
async function connected(options: Partial<RtClientOptions> = {}) {
  const h = harness(options);
  h.client.start();
  await settle();
  h.sockets.last().accept();
  return h;
}

describe('RtClient connecting', () => {
  it('asks for the protocols before every attempt and watches every session on each open', async () => {
    const h = harness();
    h.client.watch('s1');
    h.client.start();
    h.client.start(); // idempotent
    await settle();
    expect(h.sockets.made).toHaveLength(1);
    const first = h.sockets.last();
    expect(first.url).toBe('wss://school.test/edu/ws');
    expect(first.protocols).toEqual(['bearer.t1', 'norvanta.rt.v1']);
    first.accept();
    h.client.watch('s2');
    expect(first.sent.map((f) => JSON.parse(f))).toEqual([
      { type: 'watch', session_id: 's1', caps: ['chat.message'] },
      { type: 'watch', session_id: 's2', caps: ['chat.message'] },
    ]);
    expect(h.status).toEqual([true]);
    expect(h.client.isOnline).toBe(true);

    first.drop();
    expect(h.status).toEqual([true, false]);
    await settle(1000);
    const second = h.sockets.last();
    expect(second.protocols).toEqual(['bearer.t2', 'norvanta.rt.v1']);
    second.accept();
    expect(second.types()).toEqual(['watch', 'watch']);
  });

  it('backs off 0–1 s, 1–2 s, 2–4 s, and the browser going online connects at once with the count reset', async () => {
    const h = harness();
    h.client.start();
    await settle();
    const waits: number[] = [];
    for (let failure = 0; failure < 3; failure++) {
      const before = h.sockets.made.length;
      h.sockets.last().drop();
      const droppedAt = Date.now();
      if (failure === 2) break;
      while (h.sockets.made.length === before) await settle(50);
      waits.push(Date.now() - droppedAt);
    }
    // random 0.5: 500 ms in [0, 1 s), 1500 ms in [1, 2 s).
    expect(waits).toEqual([500, 1500]);

    // Third wait (3000 ms) is pending: the network comes back.
    await settle(100);
    expect(h.sockets.made).toHaveLength(3);
    h.page.dispatchEvent(new Event('online'));
    await settle();
    expect(h.sockets.made).toHaveLength(4);
    // The next loss waits like a first one again.
    h.sockets.last().drop();
    await settle(499);
    expect(h.sockets.made).toHaveLength(4);
    await settle(1);
    expect(h.sockets.made).toHaveLength(5);
    // The old pending wait was cancelled, not left to open a second socket.
    await settle(5000);
    expect(h.sockets.made).toHaveLength(5);
  });

  it('never opens a second socket when the browser goes online while connected or dialing', async () => {
    let answer: (protocols: string[]) => void = () => {};
    const h = harness({ protocols: () => new Promise<string[]>((r) => (answer = r)) });
    h.client.start();
    h.page.dispatchEvent(new Event('online'));
    await settle();
    expect(h.sockets.made).toHaveLength(0);
    answer(['norvanta.rt.v1']);
    await settle();
    h.sockets.last().accept();
    h.page.dispatchEvent(new Event('online'));
    await settle();
    expect(h.sockets.made).toHaveLength(1);
  });

  it('counts a failure to get the protocols or to make the socket as a lost attempt, logging no token', async () => {
    let calls = 0;
    let factoryFails = true;
    const sockets = fakeSockets();
    const h = harness({
      protocols: async () => {
        calls += 1;
        if (calls === 1) throw new Error('token store locked');
        return ['bearer.secret-token', 'norvanta.rt.v1'];
      },
      socket: (url, protocols) => {
        if (factoryFails) {
          factoryFails = false;
          throw new SyntaxError(`The subprotocol '${protocols[0]}' is invalid`);
        }
        return sockets.factory(url, protocols);
      },
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    h.client.start();
    await settle();
    expect(calls).toBe(1);
    await settle(500); // first wait
    expect(calls).toBe(2);
    expect(sockets.made).toHaveLength(0); // the factory threw
    await settle(1500); // second wait
    expect(sockets.made).toHaveLength(1);
    // The console never sees the token, not even inside the browser's error message.
    expect(warn).toHaveBeenCalledTimes(2);
    const logged = warn.mock.calls.flat().map((a) => (a instanceof Error ? a.message : String(a)));
    expect(logged.join(' ')).not.toContain('secret-token');
    warn.mockRestore();
  });
});

describe('RtClient version filter', () => {
  const changed = (sessionId: string, version: number, type = 'session.changed') => ({
    type,
    session_id: sessionId,
    version,
  });

  it.each([
    {
      name: 'an old or repeated version is dropped',
      sent: [changed('s1', 5), changed('s1', 4), changed('s1', 5), changed('s1', 6)],
      kept: [5, 6],
    },
    {
      name: 'the board interface level has its own counter',
      sent: [changed('s1', 5), changed('s1', 100, 'class.board_ui.changed'), changed('s1', 7)],
      kept: [5, 100, 7],
    },
    {
      name: 'the board interface level is not filtered by itself either',
      sent: [changed('s1', 9), changed('s1', 3, 'class.board_ui.changed')],
      kept: [9, 3],
    },
    {
      name: 'sessions are counted apart',
      sent: [changed('s1', 5), changed('s2', 2), changed('s2', 1), changed('s1', 6)],
      kept: [5, 2, 6],
    },
    {
      name: 'messages without a numeric version or a session pass',
      sent: [
        changed('s1', 5),
        { type: 'reaction', session_id: 's1', emoji: '👍' },
        { type: 'session.changed', session_id: 's1', version: '3' },
        { type: 'lobby.changed', version: 1 },
      ],
      kept: [5, undefined, '3', 1],
    },
  ])('$name', async ({ sent, kept }) => {
    const h = await connected();
    h.client.watch('s1');
    h.client.watch('s2');
    for (const message of sent) h.sockets.last().receive(message);
    expect(h.delivered.map((m) => m.version)).toEqual(kept);
  });

  it('keeps the last versions across a reconnect and forgets them on unwatch', async () => {
    const h = await connected();
    h.client.watch('s1');
    h.sockets.last().receive(changed('s1', 5));
    h.sockets.last().drop();
    await settle(1000);
    h.sockets.last().accept();
    h.sockets.last().receive(changed('s1', 5));
    h.sockets.last().receive(changed('s1', 6));
    expect(h.delivered.map((m) => m.version)).toEqual([5, 6]);

    h.client.unwatch('s1');
    expect(h.sockets.last().types().at(-1)).toBe('unwatch');
    h.client.watch('s1');
    h.sockets.last().receive(changed('s1', 2));
    expect(h.delivered.map((m) => m.version)).toEqual([5, 6, 2]);
  });

  it('ignores frames that are not a JSON object with a string type', async () => {
    const h = await connected();
    for (const frame of ['not json', '[1,2]', '{"type":5}', 'null', '"pong"', '{}']) {
      h.sockets.last().receive(frame);
    }
    h.sockets.last().onmessage?.({ data: new ArrayBuffer(4) });
    expect(h.delivered).toEqual([]);
    expect(h.client.isOnline).toBe(true);
  });
});

describe('RtClient pinging', () => {
  it('the lead teacher pings at once on start, right after each watch, and then every 2 s', async () => {
    const h = harness();
    h.client.setPingMs(2000);
    h.client.watch('s1');
    h.client.start();
    await settle();
    const socket = h.sockets.last();
    socket.accept();
    expect(socket.takeTypes()).toEqual(['watch', 'ping']);
    h.client.watch('s2');
    expect(socket.takeTypes()).toEqual(['watch', 'ping']);
    await settle(6000);
    expect(socket.takeTypes()).toEqual(['ping', 'ping', 'ping']);
  });

  it("keeps 2 s in a hidden tab, whose own timers are held back, because the ticker is the worker's", async () => {
    const throttledPage = manualTimers(); // never advanced: a hidden tab's timers
    const h = await connected({ timers: throttledPage, ticker: timerTicker() });
    h.client.setPingMs(2000);
    h.sockets.last().takeTypes();
    await settle(10_000);
    expect(h.sockets.last().types()).toEqual(['ping', 'ping', 'ping', 'ping', 'ping']);
    expect(throttledPage.pending()).toBe(0);
  });

  it('an assistant pings every 25 s with a normal timer and nothing right after watch', async () => {
    const ticker = vi.fn(timerTicker());
    const h = await connected({ ticker });
    h.client.watch('s1');
    await settle(24_999);
    expect(h.sockets.last().types()).toEqual(['watch']);
    await settle(1);
    await settle(25_000);
    expect(h.sockets.last().types()).toEqual(['watch', 'ping', 'ping']);
    expect(ticker).not.toHaveBeenCalled();
  });

  it('changing the rate while connected restarts pinging at once; pinging stops with the socket', async () => {
    const h = await connected();
    const socket = h.sockets.last();
    await settle(10_000);
    h.client.setPingMs(2000);
    expect(socket.takeTypes()).toEqual(['ping']);
    await settle(4000);
    expect(socket.takeTypes()).toEqual(['ping', 'ping']);
    h.client.setPingMs(25_000);
    await settle(24_999);
    expect(socket.takeTypes()).toEqual([]);
    await settle(1);
    expect(socket.takeTypes()).toEqual(['ping']);

    socket.drop();
    expect(vi.getTimerCount()).toBe(1); // only the reconnect wait
  });
});

describe('RtClient revocation', () => {
  it.each([
    { how: 'close 4401 with a revoked reason', close: 'SESSION_REVOKED:password_reset', reason: 'PASSWORD_RESET' },
    { how: 'close 4401 expired', close: 'SESSION_EXPIRED', reason: 'SESSION_EXPIRED' },
    { how: 'close 4401 without a reason', close: '', reason: 'UNAUTHENTICATED' },
    { how: 'a session.revoked message', message: { type: 'session.revoked', reason: 'locked' }, reason: 'LOCKED' },
    { how: 'a session.revoked message without a reason', message: { type: 'session.revoked' }, reason: 'UNAUTHENTICATED' },
  ])('$how ends the channel for good with $reason', async ({ close, message, reason }) => {
    const h = await connected();
    h.client.watch('s1');
    const socket = h.sockets.last();
    if (message) socket.receive(message);
    else socket.drop(4401, close);
    expect(h.revoked).toEqual([reason]);
    expect(h.delivered).toEqual([]);
    expect(h.status).toEqual([true, false]);
    if (message) expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(vi.getTimerCount()).toBe(0);
    h.page.dispatchEvent(new Event('online'));
    await settle(60_000);
    expect(h.sockets.made).toHaveLength(1);
  });

  it('any other close is a lost connection', async () => {
    const h = await connected();
    h.sockets.last().drop(1011, 'SESSION_REVOKED:locked');
    await settle(1000);
    expect(h.revoked).toEqual([]);
    expect(h.sockets.made).toHaveLength(2);
  });
});

describe('RtClient bus health', () => {
  it('records bus.status and pong, reports changes only, and is unknown on each new connection', async () => {
    const h = await connected();
    const socket = h.sockets.last();
    expect(h.client.busOk).toBeNull();
    socket.receive({ type: 'bus.status', ok: true });
    socket.receive({ type: 'bus.status', ok: true });
    socket.receive({ type: 'pong' });
    expect(h.client.busOk).toBe(true);
    socket.receive({ type: 'pong', bus_ok: false });
    socket.receive({ type: 'bus.status', ok: 'yes' });
    expect(h.client.busOk).toBe(false);
    // bus.status stays inside the client; pong goes on.
    expect(h.delivered.map((m) => m.type)).toEqual(['pong', 'pong']);

    socket.drop();
    expect(h.client.busOk).toBeNull();
    await settle(1000);
    h.sockets.last().accept();
    expect(h.client.busOk).toBeNull();
    h.sockets.last().receive({ type: 'bus.status', ok: true });
    expect(h.bus).toEqual([true, false, null, true]);
  });
});

describe('RtClient stopping and the page lifecycle', () => {
  it('stop() detaches the socket before closing it, releases every timer and listener', async () => {
    const h = await connected({ ticker: timerTicker() });
    h.client.setPingMs(2000);
    h.sockets.last().receive({ type: 'bus.status', ok: true });
    h.client.stop();
    expect(h.sockets.last().closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(h.status).toEqual([true, false]);
    expect(h.bus).toEqual([true, null]);
    expect(vi.getTimerCount()).toBe(0);
    h.page.dispatchEvent(new Event('online'));
    h.page.dispatchEvent(new Event('pagehide'));
    await settle(60_000);
    expect(h.sockets.made).toHaveLength(1);
    // Frames a late socket might still deliver are not passed on.
    h.sockets.last().receive({ type: 'session.changed', session_id: 's1', version: 1 });
    expect(h.delivered).toEqual([]);
  });

  it('stop() while the protocols are still being read opens nothing', async () => {
    let answer: (protocols: string[]) => void = () => {};
    const h = harness({ protocols: () => new Promise<string[]>((r) => (answer = r)) });
    h.client.start();
    h.client.stop();
    answer(['norvanta.rt.v1']);
    await settle(10_000);
    expect(h.sockets.made).toHaveLength(0);
  });

  it('says bye on page hide and comes back from the back-forward cache watching again', async () => {
    const h = await connected();
    h.client.watch('s1');
    h.sockets.last().receive({ type: 'session.changed', session_id: 's1', version: 4 });
    const first = h.sockets.last();
    h.page.dispatchEvent(new Event('pagehide'));
    expect(first.types().at(-1)).toBe('bye');
    expect(first.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(h.status).toEqual([true, false]);
    expect(vi.getTimerCount()).toBe(0);

    h.page.dispatchEvent(pageShow(false));
    await settle(10_000);
    expect(h.sockets.made).toHaveLength(1);

    h.page.dispatchEvent(pageShow(true));
    await settle();
    const second = h.sockets.last();
    expect(second).not.toBe(first);
    second.accept();
    expect(second.types()).toEqual(['watch']);
    second.receive({ type: 'session.changed', session_id: 's1', version: 4 });
    second.receive({ type: 'session.changed', session_id: 's1', version: 5 });
    expect(h.delivered.map((m) => m.version)).toEqual([4, 5]);
  });
});
