// The board's listener set: pointer, wheel, double click and trackpad gesture events on the
// surface, Space tracking on the window. Each DOM event becomes one sample for the gesture
// machine; the returned function removes every listener (the layer keeps nothing else).
import { InputMachine } from './machine';
import { wheelPan, wheelZoomFactor, ZOOMED_BEYOND } from './rules';
import type { InputCallbacks, InputEngine, PointerKind, PointerSample, RawTrace } from './types';

export interface AttachOptions {
  /** Record raw mouse traces of strokes (the `inkTrace` setting). */
  readonly trace?: boolean;
  /** Receives the machine (diagnostics and tests read its traces and state). */
  readonly onMachine?: (m: InputMachine) => void;
}

const kindOf = (type: string): PointerKind => (type === 'pen' || type === 'touch' ? type : 'mouse');

function sampleOf(e: PointerEvent, withCoalesced: boolean): PointerSample {
  let coalesced: PointerSample['coalesced'];
  if (withCoalesced && typeof e.getCoalescedEvents === 'function') {
    const subs = e.getCoalescedEvents();
    if (subs.length > 0) coalesced = subs.map((c) => ({ clientX: c.clientX, clientY: c.clientY, t: c.timeStamp }));
  }
  return {
    id: e.pointerId,
    type: kindOf(e.pointerType),
    clientX: e.clientX,
    clientY: e.clientY,
    button: e.button,
    buttons: e.buttons,
    primary: e.isPrimary,
    width: e.width,
    pressure: e.pressure,
    t: e.timeStamp,
    shift: e.shiftKey,
    alt: e.altKey,
    ...(coalesced ? { coalesced } : {}),
  };
}

/** Trackpad pinch events of web views that report them as gestures. */
interface GestureLike extends UIEvent {
  readonly scale: number;
  readonly clientX: number;
  readonly clientY: number;
}

export function attachBoardInput(surface: HTMLElement, engine: InputEngine, callbacks: InputCallbacks, options: AttachOptions = {}): () => void {
  const m = new InputMachine(engine, callbacks, {
    now: () => performance.now(),
    capture: (id) => {
      try {
        surface.setPointerCapture(id);
      } catch {
        // The pointer is already gone; its release comes as a lost capture.
      }
    },
    release: (id) => {
      if (surface.hasPointerCapture?.(id)) surface.releasePointerCapture(id);
    },
    ...(options.trace ? { trace: true } : {}),
  });
  options.onMachine?.(m);
  const offs: (() => void)[] = [];
  const on = <K extends string>(target: EventTarget, type: K, fn: (e: Event) => void, opts?: AddEventListenerOptions) => {
    target.addEventListener(type, fn, opts);
    offs.push(() => target.removeEventListener(type, fn, opts));
  };

  on(surface, 'pointerdown', (e) => {
    if (m.down(sampleOf(e as PointerEvent, false))) e.preventDefault();
  });
  on(surface, 'pointermove', (e) => m.move(sampleOf(e as PointerEvent, true)));
  on(surface, 'pointerup', (e) => m.up(sampleOf(e as PointerEvent, false), false));
  on(surface, 'pointercancel', (e) => m.up(sampleOf(e as PointerEvent, false), true));
  on(surface, 'lostpointercapture', (e) => m.up(sampleOf(e as PointerEvent, false), true));
  on(surface, 'pointerleave', (e) => m.leave(sampleOf(e as PointerEvent, false)));
  on(surface, 'dblclick', (e) => {
    const tool = engine.getState().tool;
    if ((tool !== 'select' && tool !== 'hand') || !engine.editMathAt) return;
    const me = e as MouseEvent;
    const p = m.boardPoint(me.clientX, me.clientY);
    if (p && engine.editMathAt(p[0], p[1])) e.preventDefault();
  });
  on(
    surface,
    'wheel',
    (e) => {
      const w = e as WheelEvent;
      if (w.ctrlKey || w.metaKey) {
        e.preventDefault();
        const f = callbacks.toFrac(w.clientX, w.clientY);
        if (f) engine.zoomAt?.(f[0], f[1], wheelZoomFactor(w.deltaY, w.deltaMode));
        return;
      }
      if (engine.display.zoom <= ZOOMED_BEYOND) return;
      e.preventDefault();
      const [du, dv] = wheelPan(w, callbacks.boxSize());
      engine.panBy?.(du, dv);
    },
    { passive: false },
  );
  let gestureScale = 1;
  on(surface, 'gesturestart', (e) => {
    e.preventDefault();
    gestureScale = (e as GestureLike).scale || 1;
  });
  on(surface, 'gesturechange', (e) => {
    e.preventDefault();
    const g = e as GestureLike;
    if (!(g.scale > 0) || !(gestureScale > 0)) return;
    const f = callbacks.toFrac(g.clientX, g.clientY);
    if (f) engine.zoomAt?.(f[0], f[1], g.scale / gestureScale);
    gestureScale = g.scale;
  });
  on(surface, 'gestureend', (e) => {
    e.preventDefault();
    engine.viewGestureEnd?.();
  });
  if (typeof window === 'object') {
    on(window, 'keydown', (e) => {
      if ((e as KeyboardEvent).code === 'Space' && !editable((e as KeyboardEvent).target)) m.space = true;
    });
    on(window, 'keyup', (e) => {
      if ((e as KeyboardEvent).code === 'Space') m.space = false;
    });
    on(window, 'blur', () => {
      m.space = false;
    });
  }
  return () => {
    for (const off of offs.splice(0)) off();
  };
}

/** A key aimed at a field that takes typing. */
export function editable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select';
}

export type { RawTrace };
