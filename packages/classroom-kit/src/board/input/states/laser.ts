// Laser: the trail follows the pointer; the release ends it (its last frame goes out).
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import type { GestureState } from './gesture';

export function laser(s: PointerSample, t: number): GestureState {
  return {
    kind: 'laser',
    pointerId: s.id,
    finger: s.type === 'touch',
    startedAt: t,
    move(m: InputMachine, e: PointerSample) {
      const p = m.boardPoint(e.clientX, e.clientY);
      if (p) m.engine.laserMove(p[0], p[1]);
    },
    end(m: InputMachine) {
      m.engine.laserUp();
    },
  };
}
