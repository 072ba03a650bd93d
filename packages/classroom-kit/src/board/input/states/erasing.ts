// Erasing: the eraser follows the pointer; the caller hears at most once per drag that the ink
// under it is not the user's. The release sends the rest and makes one undo step.
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import type { GestureState } from './gesture';

export interface ErasingState extends GestureState {
  tellNotYours(m: InputMachine): void;
}

export function erasing(s: PointerSample, t: number): ErasingState {
  let told = false;
  const state: ErasingState = {
    kind: 'erasing',
    pointerId: s.id,
    finger: s.type === 'touch',
    startedAt: t,
    tellNotYours(m) {
      if (told) return;
      told = true;
      m.cb.onNotYours();
    },
    move(m, e) {
      const p = m.boardPoint(e.clientX, e.clientY);
      if (p && m.engine.eraseAt(p[0], p[1]) === 'notYours') state.tellNotYours(m);
    },
    end(m) {
      m.engine.endErase();
    },
  };
  return state;
}
