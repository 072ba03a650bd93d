// Input on a board surface: the listener set on the surface's frame with the surface's own
// coordinate mapping, and the board's shortcuts on the window while it is attached. A screen
// calls this when its surface appears and the returned function when it goes.
import type { BoardEngine } from '../engine/boardEngine';
import { BOARD_H, BOARD_W } from '../model/constants';
import { pageInkSettings } from '../inkSettings';
import { attachBoardInput, type AttachOptions } from './attach';
import { boardHotkey, type HotkeyOptions } from './hotkeys';
import { installInkDiagnostics } from './inkDiagnostics';
import type { InputMachine } from './machine';
import type { InputCallbacks } from './types';

/** What input needs of a surface: its frame element and the mapping to board units. */
export interface InputSurface {
  readonly element: HTMLElement;
  toBoard(clientX: number, clientY: number): { x: number; y: number };
}

export interface SurfaceInputOptions extends AttachOptions {
  readonly hotkeys?: HotkeyOptions | false;
  /** The screen's answers; the rest have board defaults. */
  readonly callbacks?: Partial<Pick<InputCallbacks, 'onNotYours' | 'onSelect' | 'onReadonlyTap' | 'onFocus'>>;
}

export function attachSurfaceInput(surface: InputSurface, engine: BoardEngine, options: SurfaceInputOptions = {}): () => void {
  const el = surface.element;
  if (el.tabIndex < 0) el.tabIndex = 0;
  el.style.touchAction = 'none';
  const frame = () => el.getBoundingClientRect();
  const callbacks: InputCallbacks = {
    toBoard: (x, y) => {
      const p = surface.toBoard(x, y);
      return [p.x, p.y];
    },
    toFrac: (x, y) => {
      const r = frame();
      if (!(r.width > 0) || !(r.height > 0)) return null;
      return [(x - r.left) / r.width, ((y - r.top) / r.width) * (BOARD_W / BOARD_H)];
    },
    boxSize: () => {
      const r = frame();
      return { w: r.width, h: r.height };
    },
    onNotYours: () => {},
    onReadonlyTap: () => engine.tapReadonly(),
    onSelect: () => {},
    onFocus: () => el.focus({ preventScroll: true }),
    pixelRatio: () => (typeof devicePixelRatio === 'number' ? devicePixelRatio : 1),
    setCursor: (c) => {
      el.style.cursor = c;
    },
    getCursor: () => el.style.cursor,
    ...options.callbacks,
  };
  const settings = pageInkSettings();
  let machine: InputMachine | null = null;
  const detachInput = attachBoardInput(el, engine, callbacks, {
    trace: options.trace ?? settings.ink.trace,
    onMachine: (m) => {
      machine = m;
      options.onMachine?.(m);
    },
  });
  const uninstall = installInkDiagnostics({
    config: settings.ink,
    coreLive: settings.coreLive,
    stats: () => engine.inkStats,
    traces: () => machine?.traces ?? [],
  });
  const detach = () => {
    uninstall();
    detachInput();
  };
  const keys = options.hotkeys;
  if (keys === false || typeof window !== 'object') return detach;
  const onKey = (e: KeyboardEvent) => {
    if (boardHotkey(e, engine, keys ?? { laser: true, pages: true })) e.preventDefault();
  };
  window.addEventListener('keydown', onKey);
  return () => {
    window.removeEventListener('keydown', onKey);
    detach();
  };
}
