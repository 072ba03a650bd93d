import { describe, expect, it } from 'vitest';
import type { LaserTrail, LookHere } from '../engine/liveInk';
import { ghostAlpha, liveWake, TAG_FADE_FRAME_MS, TIP_RECHECK_MS, visibleArea } from './liveLayer';

const trail: LaserTrail = { id: 't', uid: 'u', name: 'An', pageId: 'p', points: [1, 2, 0], ended: true };
const mark: LookHere = { pageId: 'p', x: 1, y: 2, at: 0, uid: 'u' };

describe('the live layer', () => {
  it.each([
    // laser trails, look-here marks, pen tips → when the layer is painted again
    [[trail], [], 0, 'frame'],
    [[], [mark], 3, 'frame'],
    [[], [], 2, TIP_RECHECK_MS],
    // Fading author tags change by time alone.
    [[], [], 2, TAG_FADE_FRAME_MS, true],
    // Pointers and ink are repainted when the engine asks, so nothing is left to wake for.
    [[], [], 0, null],
  ] as const)('with %j trails, %j marks and %d pen tips it wakes at %s', (trails, marks, tips, want, fading?: boolean) => {
    expect(liveWake({ trails, marks }, tips, fading ?? false)).toBe(want);
  });

  it('draws ghosts at their fade, lighter while their commit is overdue', () => {
    expect([ghostAlpha({ alpha: 1, unsaved: false }), ghostAlpha({ alpha: 1, unsaved: true }), ghostAlpha({ alpha: 0.5, unsaved: true })]).toEqual([1, 0.55, 0.275]);
  });

  it('pushes name tags back inside the part of the board in view', () => {
    expect(visibleArea({ x: 400, y: 225, zoom: 2 })).toEqual({ x: 400, y: 225, w: 800, h: 450 });
  });
});
