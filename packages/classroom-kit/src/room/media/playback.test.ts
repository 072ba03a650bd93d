import { describe, expect, it } from 'vitest';
import { backTarget, commandApplies, playbackStalled, playerStep, projectedView, seekTarget, targetPosition, timeLabel, videoSiteId, watching } from './playback';

describe('synchronised playback', () => {
  it.each([
    ['idle', { state: 'UNSPECIFIED', positionMs: 0, atMs: null, seq: 0 }, 5000, 100, null, { positionMs: 0, ended: false }],
    ['paused stays put', { state: 'PAUSED', positionMs: 7000, atMs: 1000, seq: 2 }, 5000, 100, null, { positionMs: 7000, ended: false }],
    ['playing moves with server and local time', { state: 'PLAYING', positionMs: 7000, atMs: 1000, seq: 2 }, 5000, 250, null, { positionMs: 11_250, ended: false }],
    ['a command from the future counts no time', { state: 'PLAYING', positionMs: 7000, atMs: 9000, seq: 2 }, 5000, -10, null, { positionMs: 7000, ended: false }],
    ['past the end', { state: 'PLAYING', positionMs: 58_000, atMs: 1000, seq: 2 }, 5000, 0, 60_000, { positionMs: 60_000, ended: true }],
  ] as const)('target: %s', (_n, p, serverNow, local, dur, out) => expect(targetPosition(p, serverNow, local, dur)).toEqual(out));

  it.each([
    [false, true, false, 0, 0, 'wait'],
    [true, true, false, 0, 0, 'play'],
    [true, false, true, 0, 0, 'pause'],
    [true, true, true, 10_000, 11_000, 'stay'],
    [true, true, true, 10_000, 11_001, 'seek'],
    [true, false, false, 5000, 0, 'seek'],
  ] as const)('student step ready=%s target=%s local=%s %s→%s: %s', (ready, tp, lp, l, t, step) => expect(playerStep(ready, tp, lp, l, t)).toBe(step));

  it('stall, end guard, back, later command wins', () => {
    expect([playbackStalled(true, 0, 4000), playbackStalled(true, 0, 4001), playbackStalled(false, 0, 9000)]).toEqual([false, true, false]);
    expect([seekTarget(59_900, 60_000), seekTarget(59_750, 60_000), seekTarget(-5, null), backTarget(4000, 60_000)]).toEqual([59_750, 59_750, 0, 0]);
    expect([commandApplies(3, 2), commandApplies(2, 2)]).toEqual([true, false]);
  });

  it.each([
    [0, null, '0:00'],
    [65_000, null, '1:05'],
    [3_600_000 + 62_000, null, '1:01:02'],
    [65_000, 3_700_000, '1:05 / 1:01:40'],
  ] as const)('label %s (%s) = %s', (ms, dur, label) => expect(timeLabel(ms, dur)).toBe(label));

  it('counts students in step against the class and lists the lagging by Vietnamese name', () => {
    const present = [
      { id: 'c', name: 'Đức', ok: false },
      { id: 'a', name: 'An', ok: true },
      { id: 'b', name: 'Dung', ok: false },
      { id: 'd', name: 'Bình', ok: null },
    ];
    const w = watching(present, 30);
    expect({ n: w.n, total: w.total, lagging: w.lagging.map((s) => s.name) }).toEqual({ n: 2, total: 30, lagging: ['Dung', 'Đức'] });
    expect(watching(present, 2).total).toBe(4);
  });

  it('shows pages or the player by tab kind, keeping the previous source for others', () => {
    expect(['PDF', 'PPTX', 'AUDIO', 'WEB', 'ZIP'].map((k) => projectedView(k, 'pages'))).toEqual(['pages', 'pages', 'player', 'player', 'pages']);
  });

  it.each([
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://m.youtube.com/watch?v=abc_DEF-12', 'abc_DEF-12'],
    ['https://youtu.be/dQw4w9WgXcQ?t=3', 'dQw4w9WgXcQ'],
    ['https://www.youtube.com/embed/dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://youtube.com/shorts/abcdef', 'abcdef'],
    ['https://youtube.com/live/abcdefghij', 'abcdefghij'],
    ['https://youtube.com/watch?v=abc', null],
    ['https://youtube.com/watch?v=<script>alert', null],
    ['https://example.com/watch?v=dQw4w9WgXcQ', null],
    ['not a url', null],
  ])('%s → %s', (url, id) => expect(videoSiteId(url)).toBe(id));
});
