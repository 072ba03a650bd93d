// Idle: no drag. A press decides by the tool which drag starts; a hovering mouse or pen shows the
// presenter's pointer and asks the engine which cursor the spot wants.
import { HANDLE_PX, HANDLE_TOUCH_PX, ROT_GAP_PX } from '../rules';
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';
import { drawing } from './drawing';
import { erasing } from './erasing';
import type { GestureState } from './gesture';
import { laser } from './laser';
import { panning } from './panning';
import { selecting } from './selecting';

export const IDLE: GestureState = {
  kind: 'idle',
  pointerId: -1,
  finger: false,
  startedAt: 0,
  move: () => {},
  end: () => {},
};

/** Hover without a drag. */
export function hover(m: InputMachine, s: PointerSample, x: number, y: number): void {
  if (s.type === 'touch') return;
  m.engine.pointerHover(x, y);
  const cursor = m.engine.cursorAt?.(x, y);
  if (cursor !== undefined) m.cb.setCursor?.(cursor ?? '');
}

/** The tool's answer to a press at board point (x, y); true when the press was taken. */
export function press(m: InputMachine, s: PointerSample, x: number, y: number, t: number): boolean {
  const { engine } = m;
  const finger = s.type === 'touch';
  const tool = engine.getState().tool;
  const mods = { shift: s.shift, alt: s.alt };
  switch (tool) {
    case 'hand': {
      m.capture(s.id);
      m.begin(panning(s, m.cb.toFrac(s.clientX, s.clientY) ?? [0.5, 0.5], t, m));
      return true;
    }
    case 'eraser': {
      m.capture(s.id);
      const drag = erasing(s, t);
      if (engine.eraseAt(x, y) === 'notYours') drag.tellNotYours(m);
      m.begin(drag);
      return true;
    }
    case 'math':
      engine.tapMath?.(x, y);
      return true;
    case 'text':
      engine.tapText(x, y);
      return true;
    case 'select': {
      if (!engine.pressSelect) return false;
      const k = engine.unitsPerPx;
      const r = engine.pressSelect(x, y, (finger ? HANDLE_TOUCH_PX : HANDLE_PX) * k, ROT_GAP_PX * k, mods);
      m.cb.onSelect(r.id);
      if (r.drag || r.marquee) {
        m.capture(s.id);
        m.begin(selecting(s, t, r.marquee));
      }
      return true;
    }
    case 'laser':
      if (!engine.laserDown(x, y)) return true;
      m.capture(s.id);
      m.begin(laser(s, t));
      return true;
    case 'pen':
    case 'highlight':
    case 'shape': {
      const grid = s.type === 'mouse' ? m.gridStep() : 0;
      if (!engine.beginStroke(x, y, m.pressure(s), finger, { grid, t })) return true;
      m.capture(s.id);
      m.begin(drawing(s, t));
      m.startTrace(s, grid);
      return true;
    }
    case 'image':
      return false;
  }
}
