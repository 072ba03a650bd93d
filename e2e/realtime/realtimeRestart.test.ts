// The realtime channel when the school server dies and comes back: twenty page channels watch a
// class session; the server is killed and started again on the same data. Every channel must
// come back within its back-off, watch again, read its state exactly once, and go on receiving
// the session's messages (numbered above everything before the restart).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { createRtChannel, type ChannelMembership, type RtChannel } from '../../app/src/app/rt/rtChannel';
import { SessionOffline } from '../../app/src/app/rt/sessionOffline';
import { RECONNECT_CAP_MS, RESYNC_SPREAD_MS, type RtFrame, type RtSocket } from '../../app/src/lib/rt';
import { realTimers } from '@norvanta/classroom-kit';
import { freePort, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';

const CLIENTS = 20;
const NOW = '2026-12-14T09:00:00+07:00';

interface Watcher {
  channel: RtChannel;
  membership: ChannelMembership;
  offline: SessionOffline;
  messages: RtFrame[];
  resyncs: number[];
  polls: number;
  backAt: number | null;
}

const socketFactory = (url: string, protocols: string[]): RtSocket => new WebSocket(url, protocols) as unknown as RtSocket;

async function until(what: string, check: () => boolean, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe('realtime channel across a server restart', () => {
  let dataDir = '';
  let port = 0;
  let server: RunningSchoolServer | null = null;
  let token = '';
  let sessionId = '';
  const watchers: Watcher[] = [];
  let host: { channel: RtChannel; membership: ChannelMembership } | null = null;

  const channelOf = (): RtChannel =>
    createRtChannel({
      url: `ws://127.0.0.1:${port}/edu/ws`,
      protocols: () => [`bearer.${token}`, 'norvanta.rt.v1'],
      socket: socketFactory,
      page: null,
      onRevoked: (reason) => {
        throw new Error(`unexpected revocation ${reason}`);
      },
    });

  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'norvanta-rt-restart-'));
    port = await freePort();
    server = await startSchoolServer({ port, now: NOW, dataDir });
    ({ token, sessionId } = await teacherInLiveLesson(server, 'Toán', 'd'.repeat(43)));
  });

  afterAll(async () => {
    host?.membership.leave();
    for (const w of watchers) {
      w.offline.stop();
      w.membership.leave();
    }
    await server?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('every channel comes back within its back-off, watches again and reads its state once', async () => {
    for (let i = 0; i < CLIENTS; i++) {
      const channel = channelOf();
      const w: Watcher = {
        channel,
        membership: channel.join(sessionId, (m) => w.messages.push(m)),
        offline: undefined as unknown as SessionOffline,
        messages: [],
        resyncs: [],
        polls: 0,
        backAt: null,
      };
      w.offline = new SessionOffline(
        { timers: realTimers, random: Math.random, onPoll: () => (w.polls += 1), onResync: () => w.resyncs.push(Date.now()) },
        channel.getSnapshot().online,
        true,
      );
      channel.subscribe(() => {
        const online = channel.getSnapshot().online;
        w.offline.update(online, true);
        if (online && w.backAt === null && restartedAt !== null) w.backAt = Date.now();
      });
      watchers.push(w);
    }
    let restartedAt: number | null = null;
    await until('every channel watching', () => watchers.every((w) => w.messages.some((m) => m.type === 'watching')));

    // The lead teacher's room pings at the holder's rate: the class hears who holds the session.
    const hostChannel = channelOf();
    host = { channel: hostChannel, membership: hostChannel.join(sessionId, () => {}, true) };
    await until('host.changed before the restart', () => watchers.every((w) => w.messages.some((m) => m.type === 'host.changed')));
    const before = Math.max(...watchers.flatMap((w) => w.messages.map((m) => Number(m.version ?? 0))));
    host.membership.leave();
    host = null;

    // Kill the server outright (no good-byes), keep it down for a while, start it again.
    server!.process.kill('SIGKILL');
    await new Promise((r) => server!.process.once('exit', r));
    await until('every channel offline', () => watchers.every((w) => !w.channel.getSnapshot().online), 5000);
    await new Promise((r) => setTimeout(r, 3000));
    server = await startSchoolServer({ port, now: NOW, dataDir });
    restartedAt = Date.now();

    await until('every channel back', () => watchers.every((w) => w.backAt !== null), RECONNECT_CAP_MS + 5000);
    const waits = watchers.map((w) => w.backAt! - restartedAt!);
    // The longest wait of the back-off is its cap; a retry that began just before the server was
    // up may add a connection attempt.
    expect(Math.max(...waits)).toBeLessThanOrEqual(RECONNECT_CAP_MS + 1000);

    await until('every channel watching again', () => watchers.every((w) => w.messages.filter((m) => m.type === 'watching').length >= 2));
    await new Promise((r) => setTimeout(r, RESYNC_SPREAD_MS + 500));
    for (const w of watchers) {
      expect(w.resyncs.length).toBe(1);
      expect(w.resyncs[0]! - w.backAt!).toBeLessThanOrEqual(RESYNC_SPREAD_MS + 200);
      // Down for under 15 s: at most the first offline poll (5–10 s after the drop), never one per retry.
      expect(w.polls).toBeLessThanOrEqual(1);
    }

    // Messages go on, numbered above everything before the restart (else the filter drops them).
    const again = channelOf();
    host = { channel: again, membership: again.join(sessionId, () => {}, true) };
    await until('host.changed after the restart', () =>
      watchers.every((w) => w.messages.some((m) => m.type === 'host.changed' && Number(m.version) > before)),
    );
  });
});
