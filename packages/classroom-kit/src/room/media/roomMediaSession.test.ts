import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDevices, FakeMediaRoom } from '../../livekit/testing/fakeMediaRoom';
import { setAudience } from './audience';
import { isLeaving } from './leaveNoise';
import { RoomMediaSession } from './roomMediaSession';
import type { LeaveReason, MediaPrefs, UseRoomOptions } from './types';

const ON: MediaPrefs = { micOn: true, camOn: true };
const OFF: MediaPrefs = { micOn: false, camOn: false };

function harness(origin = 'https://school.example') {
  const rooms: FakeMediaRoom[] = [];
  const devices = new FakeDevices();
  const left: [LeaveReason, number | undefined][] = [];
  let prepare: (room: FakeMediaRoom) => void = () => {};
  const session = new RoomMediaSession({
    makeRoom: () => {
      const room = new FakeMediaRoom();
      prepare(room);
      rooms.push(room);
      return room;
    },
    devices,
    origin,
  });
  const base: UseRoomOptions = { connection: null, media: OFF, onLeft: (r, since) => left.push([r, since]) };
  const set = (patch: Partial<UseRoomOptions>) => {
    Object.assign(base, patch);
    session.update({ ...base });
  };
  return {
    session,
    rooms,
    devices,
    left,
    set,
    prepare: (f: (room: FakeMediaRoom) => void) => (prepare = f),
    view: () => session.getSnapshot(),
    room: () => rooms[rooms.length - 1]!,
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe('room media session', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('connects per (url, token) only after the previous room has finished disconnecting', async () => {
    const h = harness();
    h.set({ connection: { url: '/rtc', token: 't1' } });
    await flush();
    const first = h.room();
    expect(first.connectedTo).toEqual({ url: 'wss://school.example/rtc', token: 't1' });
    expect(h.view().state).toBe('connected');
    expect(first.startAudioCalls).toBe(1);

    first.disconnectHangs = true;
    h.set({ connection: { url: '/rtc', token: 't2' } });
    await flush();
    expect(first.disconnectCalls).toBe(1);
    expect(h.rooms).toHaveLength(1); // still waiting for the old room to let go
    expect(h.view().state).toBe('connecting');
    expect(isLeaving()).toBe(true);
    first.settleDisconnect();
    await flush();
    expect(h.rooms).toHaveLength(2);
    expect(h.room().connectedTo?.token).toBe('t2');
    expect(h.view().state).toBe('connected');
    expect(h.left).toEqual([]); // our own leave is not reported

    // same pair again: nothing new; null leaves
    h.set({ connection: { url: '/rtc', token: 't2' } });
    h.set({ connection: null });
    await flush();
    expect(h.rooms).toHaveLength(2);
    expect(h.view().state).toBe('idle');
    expect(h.view().local).toBeNull();
  });

  it('a connect that throws is failed, without a local participant or room object', async () => {
    const h = harness();
    h.prepare((r) => (r.connectWith = 'fail'));
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    expect(h.view()).toMatchObject({ state: 'failed', local: null, lk: null });
  });

  it.each([
    ['DUPLICATE_IDENTITY', 'duplicate'],
    ['PARTICIPANT_REMOVED', 'removed'],
    ['ROOM_DELETED', 'roomDeleted'],
    ['SIGNAL_CLOSE', 'other'],
  ] as const)('a server leave %s is reported as %s', async (name, reason) => {
    const h = harness();
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    h.room().dropped(name);
    expect(h.left).toEqual([[reason, undefined]]);
    expect(h.view().state).toBe('disconnected');
  });

  it('reconnecting for the whole window leaves with lost, once, and a reconnect in time clears the timer', async () => {
    const h = harness();
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    const room = h.room();
    room.setState('reconnecting');
    expect(h.view().state).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(59_000);
    room.setState('connected');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.left).toEqual([]);

    const since = Date.now();
    room.setState('signalReconnecting');
    await vi.advanceTimersByTimeAsync(30_000);
    room.setState('reconnecting'); // a later state of the same outage does not restart the window
    await vi.advanceTimersByTimeAsync(29_999);
    expect(h.left).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.left).toEqual([['lost', since]]);
    expect(room.disconnectCalls).toBe(1);
    expect(h.view().state).toBe('disconnected');
    expect(isLeaving()).toBe(true);
  });

  it('an earlier hint from the application shortens the window, but by 15 s at most', async () => {
    const h = harness();
    h.set({ connection: { url: 'ws://m', token: 't' }, lostHint: 0 });
    await flush();
    await vi.advanceTimersByTimeAsync(100_000);
    const since = Date.now();
    h.room().setState('reconnecting');
    await vi.advanceTimersByTimeAsync(44_999);
    expect(h.left).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.left).toEqual([['lost', since - 15_000]]);
  });

  describe('publishing', () => {
    it('turns the devices on with their ids while connected and reacts to a media change in place', async () => {
      const h = harness();
      h.set({ connection: { url: 'ws://m', token: 't' }, media: { ...ON, micDeviceId: 'mic-2' } });
      await flush();
      const room = h.room();
      expect(room.local.calls).toEqual([
        { source: 'microphone', on: true, deviceId: 'mic-2' },
        { source: 'camera', on: true },
      ]);
      expect(h.view().local).toMatchObject({ micOn: true, camOn: true });
      expect(h.view().local?.videoTrack).not.toBeNull();
      h.set({ media: { micOn: false, camOn: true } });
      await flush();
      expect(room.local.calls.at(-1)).toEqual({ source: 'microphone', on: false });
      expect(h.view().local?.micOn).toBe(false);
      expect(h.rooms).toHaveLength(1);
    });

    it('classifies stalled and rejected enables', async () => {
      const cases: {
        name: string;
        end: 'hang' | { reject: unknown } | { resolve: true; enables: false };
        permission?: 'prompt' | 'denied' | 'granted' | null;
        hasInput?: boolean;
        wait: number;
        problem: string | null;
      }[] = [
        { name: 'never settles, permission still prompt', end: 'hang', permission: 'prompt', wait: 8000, problem: 'blocked' },
        { name: 'not yet stalled at 7.9 s', end: 'hang', permission: 'prompt', wait: 7900, problem: null },
        { name: 'never settles, granted', end: 'hang', permission: 'granted', wait: 8000, problem: 'network' },
        { name: 'resolves without the device on', end: { resolve: true, enables: false }, permission: 'granted', wait: 0, problem: 'network' },
        { name: 'permission unreadable, no local track', end: 'hang', permission: null, wait: 8000, problem: 'blocked' },
        { name: 'capture refused', end: { reject: Object.assign(new Error('x'), { name: 'NotAllowedError' }) }, wait: 0, problem: 'blocked' },
        { name: 'no device by name', end: { reject: Object.assign(new Error('x'), { name: 'NotFoundError' }) }, wait: 0, problem: 'none' },
        { name: 'device in use', end: { reject: Object.assign(new Error('x'), { name: 'NotReadableError' }) }, wait: 0, problem: 'busy' },
        { name: 'LiveKit error', end: { reject: Object.assign(new Error('x'), { code: 13 }) }, wait: 0, problem: 'network' },
        { name: 'LiveKit error without any microphone', end: { reject: Object.assign(new Error('x'), { code: 13 }) }, hasInput: false, wait: 0, problem: 'none' },
      ];
      for (const c of cases) {
        const h = harness();
        h.devices.permissions.audioinput = 'permission' in c ? (c.permission ?? null) : 'granted';
        h.devices.inputs.audioinput = c.hasInput ?? true;
        h.prepare((r) => (r.local.next.microphone = c.end));
        h.set({ connection: { url: 'ws://m', token: 't' }, media: { micOn: true, camOn: false } });
        await flush();
        await vi.advanceTimersByTimeAsync(c.wait);
        expect(h.view().micProblem, c.name).toBe(c.problem);
        expect(h.view().netFail, c.name).toEqual(c.problem === 'network' ? { kind: 'mic', key: expect.any(String) } : null);
        h.session.stop();
      }
    });

    it('reports a machine without a camera at once, without asking for it', async () => {
      const h = harness();
      h.devices.inputs.videoinput = false;
      h.set({ connection: { url: 'ws://m', token: 't' }, media: { micOn: false, camOn: true } });
      await flush();
      expect(h.view().camProblem).toBe('none');
      expect(h.room().local.calls.filter((c) => c.source === 'camera')).toEqual([]);
    });

    it('retries on retryMedia and when the server grants publishing, ignoring the stale result', async () => {
      const h = harness();
      h.prepare((r) => {
        r.local.permission = { canPublish: false, sources: [] };
        r.local.next.camera = { reject: Object.assign(new Error('not allowed to publish'), { code: 1 }) };
      });
      h.set({ connection: { url: 'ws://m', token: 't' }, media: { micOn: false, camOn: true } });
      await flush();
      const room = h.room();
      const first = h.view().netFail;
      expect(first).toMatchObject({ kind: 'cam' });
      room.local.next.camera = 'hang';
      h.view().retryMedia('cam');
      await flush();
      expect(room.local.calls.filter((c) => c.source === 'camera')).toHaveLength(2);
      expect(h.view().camProblem).toBeNull(); // the new attempt has no result yet
      room.local.next.camera = { resolve: true, enables: true };
      room.local.permission = { canPublish: true, sources: ['camera'] };
      room.changed('participantPermissionsChanged');
      await flush();
      expect(room.local.calls.filter((c) => c.source === 'camera')).toHaveLength(3);
      await vi.advanceTimersByTimeAsync(8000); // the hung attempt's stall timer is gone with it
      expect(h.view().camProblem).toBeNull();
      expect(h.view().local?.camOn).toBe(true);
    });
  });

  it('estimates bars from packet loss for remotes LiveKit has not scored; a score wins', async () => {
    const h = harness();
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    const room = h.room();
    const kid = room.join('kid');
    const cam = kid.publish('camera');
    const mic = kid.publish('microphone');
    cam.counts = { packetsLost: 0, packetsReceived: 100 };
    mic.counts = { packetsLost: 0, packetsReceived: 50 };
    await vi.advanceTimersByTimeAsync(2000); // baseline
    expect(h.view().remotes[0]?.quality).toBeNull();
    cam.counts = { packetsLost: 10, packetsReceived: 190 }; // 10 lost of 100
    mic.counts = { packetsLost: 0, packetsReceived: 100 }; // 0 of 50 → 10/150 = 6.7 %
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.view().remotes[0]?.quality).toBe(2);
    cam.counts = { packetsLost: 0, packetsReceived: 10 }; // went backwards: skipped
    mic.counts = { packetsLost: 0, packetsReceived: 100 }; // nothing new: keep
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.view().remotes[0]?.quality).toBe(2);
    kid.quality = 'excellent';
    room.changed('connectionQualityChanged');
    expect(h.view().remotes[0]?.quality).toBe(3);
  });

  it('hears someone already talking before LiveKit lists them, and stops when LiveKit does', async () => {
    const h = harness();
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    const room = h.room();
    const kid = room.join('kid');
    const mic = kid.publish('microphone');
    const quiet = room.join('quiet').publish('microphone');
    quiet.packet = { at: 1, level: 0.01 };
    mic.packet = { at: 1, level: 0.3 };
    await vi.advanceTimersByTimeAsync(400);
    expect(h.view().remotes.map((p) => [p.identity, p.speaking])).toEqual([
      ['kid', true],
      ['quiet', false],
    ]);
    await vi.advanceTimersByTimeAsync(1200); // no newer packet: the hold runs out
    expect(h.view().remotes[0]?.speaking).toBe(false);

    // a receiver without levels on its packets: statistics, used on the next tick
    mic.packet = { at: 2, level: null };
    mic.statsLevel = { at: 5, level: 0.1 };
    await vi.advanceTimersByTimeAsync(400);
    expect(mic.statsRequests).toBe(1);
    await vi.advanceTimersByTimeAsync(400);
    expect(h.view().remotes[0]?.speaking).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    expect(mic.statsRequests).toBe(1); // at most one request per receiver per 2 s
  });

  it('applies the audience plan when people arrive and local tracks change', async () => {
    const h = harness();
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    const room = h.room();
    expect(room.local.permissionCalls.at(-1)).toEqual({ all: true, permissions: [] });
    const share = room.local.publishLocal('screen_share');
    setAudience(room, { staff: ['t1'], screen: { sid: share.sid, open: false } });
    room.join('kid');
    const plan = room.local.permissionCalls.at(-1)!;
    expect(plan.all).toBe(false);
    expect(plan.permissions.find((p) => p.identity === 'kid')?.trackSids).not.toContain(share.sid);
    const cam = room.local.publishLocal('camera');
    expect(room.local.permissionCalls.at(-1)?.permissions.find((p) => p.identity === 'kid')?.trackSids).toEqual([cam.sid]);
  });

  it('holds back unwanted cameras and only clears its own hold for wanted ones', async () => {
    const h = harness();
    const receive = new Set(['a', 'b']);
    h.set({ connection: { url: 'ws://m', token: 't' }, receiveVideo: (id) => receive.has(id) });
    await flush();
    const room = h.room();
    const a = room.join('a').publish('camera');
    const b = room.join('b').publish('camera');
    h.session.afterRender();
    expect([a.wantedCalls, b.wantedCalls]).toEqual([[], []]); // wanted from the start: adaptive stream decides
    receive.delete('b');
    h.session.afterRender();
    h.session.afterRender();
    expect(b.wantedCalls).toEqual([false]);
    receive.add('b');
    h.session.afterRender();
    expect(b.wantedCalls).toEqual([false, true]);
    expect(a.wantedCalls).toEqual([]);
  });

  it('shows the play-again state while the room cannot play audio', async () => {
    const h = harness();
    h.prepare((r) => {
      r.canPlaybackAudio = false;
      r.startAudioRejects = true;
    });
    h.set({ connection: { url: 'ws://m', token: 't' } });
    await flush();
    expect(h.view().audioBlocked).toBe(true);
    h.view().startAudio();
    await flush();
    expect(h.view().audioBlocked).toBe(true);
    h.room().startAudioRejects = false;
    h.view().startAudio();
    await flush();
    expect(h.room().startAudioCalls).toBe(3);
    expect(h.view().audioBlocked).toBe(false);
  });
});
