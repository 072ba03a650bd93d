// Panning: the view follows the pointer by frame fractions; the grabbing cursor shows until the
// release brings back the one before.
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import type { GestureState } from './gesture';

export function panning(s: PointerSample, start: readonly [number, number], t: number, m: InputMachine): GestureState {
  let [u, v] = start;
  const saved = m.cb.getCursor?.() ?? '';
  m.cb.setCursor?.('grabbing');
  return {
    kind: 'panning',
    pointerId: s.id,
    finger: s.type === 'touch',
    startedAt: t,
    move(m, e) {
      const f = m.cb.toFrac(e.clientX, e.clientY);
      if (!f) return;
      m.engine.panBy?.(f[0] - u, f[1] - v);
      [u, v] = f;
    },
    end(m) {
      m.cb.setCursor?.(saved);
      m.engine.viewGestureEnd?.();
    },
  };
}
