import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RoomState, RoomView } from './types';
import { useMediaStatus } from './useMediaStatus';

afterEach(cleanup);

const view = (state: RoomState): RoomView =>
  ({ state, local: state === 'connected' || state === 'reconnecting' ? { quality: 2 } : null }) as unknown as RoomView;

describe('room media status', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps the interruption notice through rejoin attempts until connected, and turns a long reconnect flaky', async () => {
    const { result, rerender } = renderHook(({ v, rejoining, rt }: { v: RoomView; rejoining: boolean; rt: boolean }) => useMediaStatus(v, rejoining, rt), {
      initialProps: { v: view('connected'), rejoining: false, rt: true },
    });
    expect(result.current).toEqual({ notice: null, bars: { kind: 'bars', level: 2 } });
    rerender({ v: view('reconnecting'), rejoining: false, rt: true });
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(result.current.notice).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(result.current).toEqual({ notice: 'netFlaky', bars: { kind: 'bars', level: 1 } });
    rerender({ v: view('idle'), rejoining: true, rt: true });
    expect(result.current).toEqual({ notice: 'mediaDown', bars: { kind: 'none' } });
    rerender({ v: view('connecting'), rejoining: false, rt: true }); // a new token, still not through
    expect(result.current.notice).toBe('mediaDown');
    rerender({ v: view('connected'), rejoining: false, rt: true });
    expect(result.current.notice).toBeNull();
  });

  it('treats a media drop within 8 s of the realtime channel coming back as its echo', async () => {
    const { result, rerender } = renderHook(({ v, rt }: { v: RoomView; rt: boolean }) => useMediaStatus(v, true, rt), {
      initialProps: { v: view('idle'), rt: false },
    });
    expect(result.current.notice).toBe('netFlaky');
    rerender({ v: view('idle'), rt: true });
    expect(result.current).toEqual({ notice: null, bars: { kind: 'none' } });
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(result.current.notice).toBe('mediaDown');
  });
});
