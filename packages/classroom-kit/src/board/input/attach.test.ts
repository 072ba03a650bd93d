// The listener set on a real element: wheel and trackpad gestures reach the view with the right
// factor and suppress the page's scrolling only when they are the board's; detaching removes all.
import { describe, expect, it } from 'vitest';
import { FIT_VIEW } from '../view/fitWidth';
import { attachBoardInput } from './attach';
import type { InputCallbacks, InputEngine } from './types';

function setup(zoom: number) {
  const calls: string[] = [];
  const r = (v: number) => Math.round(v * 1000) / 1000;
  const engine = {
    getState: () => ({ tool: 'pen', canWrite: true, selection: [] }),
    canLaser: true,
    display: { ...FIT_VIEW, zoom },
    unitsPerPx: 1,
    typingOpen: false,
    zoomAt: (u: number, v: number, f: number) => void calls.push(`zoomAt ${r(u)} ${r(v)} ${r(f)}`),
    panBy: (du: number, dv: number) => void calls.push(`panBy ${r(du)} ${r(dv)}`),
    viewGestureEnd: () => void calls.push('gestureEnd'),
  } as unknown as InputEngine;
  const cb = {
    toBoard: (x: number, y: number) => [x, y],
    toFrac: (x: number, y: number) => [x / 800, y / 800],
    boxSize: () => ({ w: 800, h: 450 }),
  } as unknown as InputCallbacks;
  const el = document.createElement('div');
  document.body.append(el);
  const detach = attachBoardInput(el, engine, cb);
  const wheel = (init: WheelEventInit) => {
    const e = new WheelEvent('wheel', { cancelable: true, bubbles: true, clientX: 400, clientY: 200, ...init });
    // The test DOM leaves a wheel event's modifier keys and position out of its init.
    for (const k of ['ctrlKey', 'metaKey', 'shiftKey'] as const) Object.defineProperty(e, k, { value: init[k] === true });
    Object.defineProperties(e, { clientX: { value: 400 }, clientY: { value: 200 } });
    el.dispatchEvent(e);
    return e.defaultPrevented;
  };
  return { calls, el, detach, wheel };
}

describe('board listeners', () => {
  it.each([
    ['Ctrl zooms about the pointer by e^(−0.25)', 1, { ctrlKey: true, deltaY: 100 }, true, ['zoomAt 0.5 0.25 0.779']],
    ['Command zooms too, a line counting 16 px', 1, { metaKey: true, deltaY: 1, deltaMode: 1 }, true, ['zoomAt 0.5 0.25 0.961']],
    ['a plain wheel over the fit view is the page\'s', 1, { deltaY: 100 }, false, []],
    ['a plain wheel over a zoomed view pans', 2, { deltaY: 45, deltaX: 8 }, true, ['panBy -0.01 -0.1']],
    ['Shift pans sideways', 2, { deltaY: 8, shiftKey: true }, true, ['panBy -0.01 0']],
  ] as const)('%s', (_name, zoom, init, prevented, calls) => {
    const s = setup(zoom);
    expect(s.wheel(init)).toBe(prevented);
    expect(s.calls).toEqual(calls);
    s.detach();
  });

  it('zooms by the ratio of trackpad gesture scales and ends the view gesture', () => {
    const s = setup(1);
    const gesture = (type: string, scale: number) => {
      const e = Object.assign(new Event(type, { cancelable: true }), { scale, clientX: 400, clientY: 400 });
      s.el.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(gesture('gesturestart', 1)).toBe(true);
    gesture('gesturechange', 1.5);
    gesture('gesturechange', 1.2);
    gesture('gesturechange', 0);
    gesture('gestureend', 1.2);
    expect(s.calls).toEqual(['zoomAt 0.5 0.5 1.5', 'zoomAt 0.5 0.5 0.8', 'gestureEnd']);
  });

  it('hears nothing once detached', () => {
    const s = setup(1);
    s.detach();
    expect(s.wheel({ ctrlKey: true, deltaY: 100 })).toBe(false);
    expect(s.calls).toEqual([]);
  });
});
