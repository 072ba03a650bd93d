import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LEAVE_GRACE_MS, markLeaving, quietLeaveErrors } from './leaveNoise';
import { MEDIA_PREFS_KEY, readMediaPrefs, writeMediaPrefs } from './mediaPrefs';
import { useDockMedia, useMediaToasts } from './useDock';

afterEach(cleanup);

describe('dock button over time', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('offers a retry after 15 s of turning on, and forgets that once the device is on', async () => {
    const { result, rerender } = renderHook(({ actual }: { actual: boolean }) => useDockMedia(true, actual, null), { initialProps: { actual: false } });
    expect(result.current.busy).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(14_999));
    expect(result.current.busy).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current).toEqual({ on: false, busy: false, retry: true, error: false });
    rerender({ actual: true });
    expect(result.current).toEqual({ on: true, busy: false, retry: false, error: false });
  });

  it('shows the device-network notice once per attempt key and the weak-network one once per rise', () => {
    const text = { netErr: (k: string) => `net ${k}`, weak: 'weak' };
    const { result, rerender } = renderHook(({ key, weak }: { key: string | null; weak: string | null }) =>
      useMediaToasts(key ? { kind: 'cam', key } : null, weak, text), { initialProps: { key: 'k1' as string | null, weak: null as string | null } });
    const first = result.current.mediaNetErr;
    expect(first?.toast.text).toBe('net cam');
    vi.advanceTimersByTime(1000);
    rerender({ key: 'k1', weak: 'weak-1' });
    expect(result.current.mediaNetErr).toBe(first);
    rerender({ key: 'k2', weak: 'weak-1' });
    expect(result.current.mediaNetErr?.since).toBe(first!.since + 1000);
    expect(result.current.weak?.toast.text).toBe('weak');
  });
});

describe('remembered media choice', () => {
  it.each([
    [null, { micOn: true, camOn: true }],
    ['{"micOn":false,"camOn":true}', { micOn: false, camOn: true }],
    ['{"micOn":"no","camOn":true}', { micOn: true, camOn: true }],
    ['not json', { micOn: true, camOn: true }],
    ['null', { micOn: true, camOn: true }],
  ])('%s → %o', (raw, prefs) => {
    expect(readMediaPrefs({ getItem: () => raw })).toEqual(prefs);
  });

  it('keeps only the on/off choice, never device ids', () => {
    const saved = new Map<string, string>();
    writeMediaPrefs({ micOn: false, camOn: true, micDeviceId: 'x' }, { setItem: (k, v) => void saved.set(k, v) });
    expect(saved.get(MEDIA_PREFS_KEY)).toBe('{"micOn":false,"camOn":true}');
  });
});

describe('leave noise', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("downgrades the engine's closed-channel line only within 10 s of leaving", () => {
    const error = vi.fn();
    const logger = { error, debug: vi.fn() };
    const undo = quietLeaveErrors(logger);
    const line = "publisher data channel '_reliable' closed unexpectedly";
    vi.advanceTimersByTime(LEAVE_GRACE_MS * 2);
    logger.error(line);
    markLeaving();
    logger.error(line);
    logger.error('could not connect');
    vi.advanceTimersByTime(LEAVE_GRACE_MS);
    logger.error(line);
    undo();
    expect(logger.debug.mock.calls).toEqual([[line]]);
    expect(error.mock.calls).toEqual([[line], ['could not connect'], [line]]);
    expect(logger.error).toBe(error);
  });
});
