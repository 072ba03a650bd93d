import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDevices, FakeMediaRoom } from '../../livekit/testing/fakeMediaRoom';
import type { RoomMediaEnv } from './roomMediaSession';
import type { UseRoomOptions } from './types';
import { useQualityFallback, useRoom } from './useRoom';

afterEach(cleanup);

describe('useRoom on the fake room', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('connects, draws remotes, holds back cameras the screen does not want, and leaves on unmount', async () => {
    const rooms: FakeMediaRoom[] = [];
    const env: RoomMediaEnv = {
      makeRoom: () => {
        const r = new FakeMediaRoom('t1');
        rooms.push(r);
        return r;
      },
      devices: new FakeDevices(),
      origin: 'http://localhost:8080',
    };
    const receive = { only: null as string | null };
    const { result, rerender, unmount } = renderHook((o: UseRoomOptions) => useRoom(o, env), {
      initialProps: {
        connection: { url: '/media', token: 'a' },
        media: { micOn: true, camOn: false },
        receiveVideo: (id) => receive.only === null || receive.only === id,
      },
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    const room = rooms[0]!;
    expect(room.connectedTo?.url).toBe('ws://localhost:8080/media');
    expect(result.current.state).toBe('connected');
    expect(result.current.local).toMatchObject({ identity: 't1', micOn: true, camOn: false });
    let cam = room.remotes[0]?.publications[0];
    act(() => {
      const kid = room.join('kid', 'Lan');
      cam = kid.publish('camera');
      kid.publish('microphone');
      room.changed();
    });
    expect(result.current.remotes.map((p) => [p.name, p.camOn, p.videoTrack !== null])).toEqual([['Lan', true, true]]);
    expect(result.current.remoteAudioOf.map((a) => a.identity)).toEqual(['kid']);
    receive.only = 'someone else';
    rerender({ connection: { url: '/media', token: 'a' }, media: { micOn: true, camOn: false }, receiveVideo: (id) => receive.only === id });
    expect(cam?.wantedCalls).toEqual([false]);
    unmount();
    expect(room.disconnectCalls).toBe(1);
  });
});

describe('useQualityFallback', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('steps only while connected and gives a new notice key on each rise', async () => {
    const { result, rerender } = renderHook(({ q, on }: { q: 1 | 3 | null; on: boolean }) => useQualityFallback(q, on), {
      initialProps: { q: 1, on: false },
    });
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(result.current).toEqual({ level: 0, toastKey: null });
    rerender({ q: 1, on: true });
    await act(() => vi.advanceTimersByTimeAsync(5250));
    expect(result.current).toEqual({ level: 1, toastKey: 'weak-1' });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(result.current.level).toBe(2);
    rerender({ q: 3, on: true });
    await act(() => vi.advanceTimersByTimeAsync(10_250));
    expect(result.current.level).toBe(0);
    rerender({ q: 1, on: true });
    await act(() => vi.advanceTimersByTimeAsync(5500));
    expect(result.current).toEqual({ level: 1, toastKey: 'weak-2' });
  });
});
