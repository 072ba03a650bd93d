// Pinching: two fingers move the view together from the view at the moment the second finger
// came down. When either lifts, the other is ignored until it lifts too, so it never draws from
// the middle of a gesture.
import type { CoreView } from '../../view/fitWidth';
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import type { GestureState } from './gesture';

export interface PinchingState extends GestureState {
  readonly other: number;
  /** Whether this pointer is one of the pinch's two fingers. */
  has(id: number): boolean;
}

export function pinching(a: number, b: number, a0: readonly [number, number], b0: readonly [number, number], start: CoreView, t: number): PinchingState {
  const now = new Map<number, readonly [number, number]>([
    [a, a0],
    [b, b0],
  ]);
  return {
    kind: 'pinching',
    pointerId: a,
    other: b,
    finger: true,
    startedAt: t,
    has: (id) => id === a || id === b,
    move(m: InputMachine, e: PointerSample) {
      const f = m.cb.toFrac(e.clientX, e.clientY);
      if (!f) return;
      now.set(e.id, f);
      m.engine.pinch?.(start, a0, b0, now.get(a) ?? a0, now.get(b) ?? b0);
    },
    end(m: InputMachine) {
      m.engine.viewGestureEnd?.();
    },
  };
}
