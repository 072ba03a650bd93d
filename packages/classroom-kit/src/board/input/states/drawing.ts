// Drawing: a pen, highlighter or shape drag. Every move hands all its coalesced samples to the
// engine in one call, each with its own time; the release commits (a cancel commits too: what
// was drawn stays).
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import type { GestureState } from './gesture';

export function drawing(s: PointerSample, t: number): GestureState {
  return {
    kind: 'drawing',
    pointerId: s.id,
    finger: s.type === 'touch',
    startedAt: t,
    move(m: InputMachine, e: PointerSample) {
      const xyt = m.samplesOf(e);
      if (xyt.length > 0) m.engine.moveStrokeBatch(xyt, { shift: e.shift, alt: e.alt });
    },
    end(m: InputMachine) {
      m.engine.endStroke();
    },
  };
}
