// Board keyboard shortcuts. `boardHotkey` answers whether the key was the board's; the caller
// then suppresses the browser's default action.
import type { BoardKind } from '../engine/rejections';
import type { Tool } from '../model/types';
import type { CoreView } from '../view/fitWidth';
import { editable } from './attach';
import { isMathInsertKey, type KeyLike, ZOOMED_BEYOND } from './rules';

export interface HotkeyOptions {
  /** The screen has the laser (else L does nothing). */
  readonly laser: boolean;
  /** Left and right may turn this board's pages. */
  readonly pages: boolean;
}

/** Arrow keys over a zoomed view move the frame by this share of it (with Shift: the larger). */
export const ARROW_PAN = 0.04;
export const ARROW_PAN_SHIFT = 0.16;

/** The engine as the shortcuts use it; view and formula actions are optional. */
export interface HotkeyEngine {
  getState(): {
    readonly tool: Tool;
    readonly canWrite: boolean;
    readonly leads: boolean;
    readonly closed: boolean;
    readonly kind: BoardKind;
    readonly selection: readonly string[];
  };
  readonly display: CoreView;
  readonly typingOpen: boolean;
  readonly mathOpen?: boolean;
  setTool(tool: Tool): void;
  undoOnce(): void;
  redoOnce(): void;
  selectAll(): void;
  clearSelection(): void;
  duplicateSelection(): void;
  reorderSelection(where: 'front' | 'back'): void;
  nudge(dx: number, dy: number): void;
  deleteSelected(): void;
  goPrev(): void;
  goNext(): void;
  spotlightHere(): void;
  insertMathHere?(): void;
  /** Opens the one selected object when it is a formula; false otherwise. */
  editSelectedMath?(): boolean;
  zoomStep?(dir: 1 | -1): void;
  zoomFit?(): void;
  panBy?(du: number, dv: number): void;
}

const TOOL_KEYS: Readonly<Record<string, Tool>> = { p: 'pen', h: 'highlight', e: 'eraser', t: 'text', f: 'math', v: 'select', m: 'hand', l: 'laser' };
const ARROWS: Readonly<Record<string, readonly [number, number]>> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

export function boardHotkey(e: KeyLike & { readonly target?: EventTarget | null }, engine: HotkeyEngine, options: HotkeyOptions): boolean {
  if (editable(e.target ?? null) || engine.typingOpen || engine.mathOpen) return false;
  const st = engine.getState();
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const zoomed = engine.display.zoom > ZOOMED_BEYOND;

  if (isMathInsertKey(e)) {
    if (!st.canWrite || !engine.insertMathHere) return false;
    engine.insertMathHere();
    return true;
  }
  if (e.ctrlKey || e.metaKey) {
    if (key === '=' || key === '+') return act(engine.zoomStep?.bind(engine), 1);
    if (key === '-' || key === '_') return act(engine.zoomStep?.bind(engine), -1);
    if (key === '0') return act(engine.zoomFit?.bind(engine));
    if (key === 'z' && st.canWrite) {
      if (e.shiftKey) engine.redoOnce();
      else engine.undoOnce();
      return true;
    }
    if (key === 'y' && e.ctrlKey && !e.metaKey && st.canWrite) {
      engine.redoOnce();
      return true;
    }
    if (e.altKey || !st.canWrite || !(st.leads || st.tool === 'select')) return false;
    if (key === 'a') {
      engine.setTool('select');
      engine.selectAll();
      return true;
    }
    if (st.selection.length === 0) return false;
    if (key === 'd') engine.duplicateSelection();
    else if (key === ']') engine.reorderSelection('front');
    else if (key === '[') engine.reorderSelection('back');
    else return false;
    return true;
  }
  if (e.altKey) return false;

  if (key === 'Escape' && st.selection.length > 0) {
    engine.clearSelection();
    return true;
  }
  const arrow = ARROWS[key];
  if (arrow) {
    if (st.selection.length > 0 && st.canWrite) {
      const step = e.shiftKey ? 10 : 1;
      engine.nudge(arrow[0] * step, arrow[1] * step);
      return true;
    }
    if (st.tool === 'hand' && zoomed && engine.panBy) {
      const share = e.shiftKey ? ARROW_PAN_SHIFT : ARROW_PAN;
      engine.panBy(-arrow[0] * share, -arrow[1] * share);
      return true;
    }
    if (arrow[0] !== 0 && options.pages && (st.leads || st.closed || st.kind === 'workspace')) {
      if (arrow[0] < 0) engine.goPrev();
      else engine.goNext();
      return true;
    }
    return false;
  }
  if (!st.canWrite) return false;
  if (key === 'Enter') {
    return st.selection.length === 1 && engine.editSelectedMath?.() === true;
  }
  if (key === 'Delete' || key === 'Backspace') {
    if (st.selection.length === 0) return false;
    engine.deleteSelected();
    return true;
  }
  if (key === 'l' && e.shiftKey) {
    if (st.tool !== 'laser') return false;
    engine.spotlightHere();
    return true;
  }
  if (e.shiftKey) return false;
  const tool = TOOL_KEYS[key];
  if (!tool || (tool === 'hand' && !zoomed) || (tool === 'laser' && !options.laser)) return false;
  engine.setTool(tool);
  return true;
}

function act<A extends unknown[]>(fn: ((...a: A) => void) | undefined, ...args: A): boolean {
  if (!fn) return false;
  fn(...args);
  return true;
}
