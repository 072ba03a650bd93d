// Selecting: a drag of the selection (move, scale, rotate) or a marquee. A cancel throws the
// gesture away instead of releasing it.
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import type { GestureState } from './gesture';

export interface SelectingState extends GestureState {
  readonly marquee: boolean;
}

export function selecting(s: PointerSample, t: number, marquee: boolean): SelectingState {
  return {
    kind: 'selecting',
    pointerId: s.id,
    finger: s.type === 'touch',
    startedAt: t,
    marquee,
    move(m: InputMachine, e: PointerSample) {
      const p = m.boardPoint(e.clientX, e.clientY);
      if (p) m.engine.dragSelect?.(p[0], p[1], { shift: e.shift, alt: e.alt });
    },
    end(m: InputMachine, cancelled: boolean) {
      if (cancelled) m.engine.cancelGestures?.();
      else m.engine.releaseSelect?.();
    },
  };
}
