import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { syncHarness } from './testing/syncHarness';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('transient frames', () => {
  it('are sent only online and never queued', async () => {
    const h = syncHarness();
    expect(h.sync.sendLaser({ trailId: 't', pageId: 'p1' })).toBe(false);
    const socket = await h.connect();
    expect(h.sync.sendLaser({ trailId: 't', pageId: 'p1' })).toBe(true);
    expect(h.sync.sendPointer({ pageId: 'p1', x: 1, y: 2 })).toBe(true);
    expect(socket.kinds().slice(1)).toEqual(['laser', 'pointer']);
    h.sync.stop();
  });

  it('playback health waits out the 2.1 s window and then sends the newest state', async () => {
    const h = syncHarness();
    const socket = await h.connect();
    expect(h.sync.sendPlaybackHealth('tab1', false, 'LOADING')).toBe(true);
    expect(h.sync.sendPlaybackHealth('tab1', false, 'AD')).toBe(true);
    expect(h.sync.sendPlaybackHealth('tab1', true, 'whatever')).toBe(true);
    const health = () => socket.sent.flatMap((f) => (f.kind.case === 'playbackHealth' ? [[f.kind.value.ok, f.kind.value.reason]] : []));
    expect(health()).toEqual([[false, 'LOADING']]);
    await vi.advanceTimersByTimeAsync(2100);
    expect(health()).toEqual([[false, 'LOADING'], [true, '']]);
    h.sync.stop();
  });

  it('probeRtt reports the round trip of one ping at a time', async () => {
    const onRtt = vi.fn();
    const h = syncHarness({ handlers: { onRtt } });
    const socket = await h.connect();
    h.sync.probeRtt();
    h.sync.probeRtt();
    expect(socket.kinds().filter((k) => k === 'ping').length).toBe(1);
    await vi.advanceTimersByTimeAsync(120);
    socket.frame({ case: 'pong', value: {} });
    expect(onRtt).toHaveBeenCalledWith(120);
    h.sync.stop();
  });
});
