// What the input layer reads and calls. It knows nothing of the document: it classifies pointer
// samples and calls the engine; the screen gives it the coordinate mapping and a few callbacks.
import type { CoreView } from '../view/fitWidth';
import type { EraseResult } from '../engine/types';
import type { Tool } from '../model/types';

export type PointerKind = 'mouse' | 'pen' | 'touch';

/** One pointer event as the input layer sees it (client pixels, monotonic ms). */
export interface PointerSample {
  readonly id: number;
  readonly type: PointerKind;
  readonly clientX: number;
  readonly clientY: number;
  /** `PointerEvent.button` of a press (0 primary, 1 middle, …). */
  readonly button: number;
  /** `PointerEvent.buttons` (0 = no button held). */
  readonly buttons: number;
  readonly primary: boolean;
  /** Contact width in px (touch). */
  readonly width: number;
  readonly pressure: number;
  /** Event time (`timeStamp`). */
  readonly t: number;
  readonly shift: boolean;
  readonly alt: boolean;
  /** Coalesced sub-samples of a move, oldest first (client x, y and their own times). */
  readonly coalesced?: readonly { readonly clientX: number; readonly clientY: number; readonly t: number }[];
}

/** What the screen gives the input layer. */
export interface InputCallbacks {
  /** Board point of a client point; the input layer keeps it on the board. */
  toBoard(clientX: number, clientY: number): [number, number];
  /** Fraction u, v of the visible board frame (both against the frame's width). */
  toFrac(clientX: number, clientY: number): [number, number] | null;
  /** Frame size in px. */
  boxSize(): { w: number; h: number };
  onNotYours(): void;
  onReadonlyTap(): void;
  onSelect(id: string | null): void;
  onFocus(): void;
  /** Device pixel ratio (the grid probe's fine grid). */
  pixelRatio?(): number;
  /** Cursor of the surface; a pan shows the grabbing hand and restores the one before. */
  setCursor?(cursor: string): void;
  getCursor?(): string;
}

/** The engine as the input layer uses it. The view and selection gestures are optional: a board without them still draws. */
export interface InputEngine {
  getState(): {
    readonly tool: Tool;
    readonly canWrite: boolean;
    readonly selection: readonly string[];
  };
  /** The laser may be used on this board now. */
  readonly canLaser: boolean;
  readonly display: CoreView;
  readonly unitsPerPx: number;
  /** A text box or a formula is open for editing. */
  readonly typingOpen: boolean;
  readonly mathOpen?: boolean;
  finishText(): void;
  finishMath?(): void;
  beginStroke(x: number, y: number, pressure: number, finger: boolean, at: { grid: number; t: number }): boolean;
  moveStrokeBatch(xyt: readonly number[], mods: { shift: boolean; alt: boolean }): void;
  endStroke(): void;
  abortStroke(): void;
  eraseAt(x: number, y: number): EraseResult;
  endErase(): void;
  laserDown(x: number, y: number): boolean;
  laserMove(x: number, y: number): void;
  laserUp(): void;
  pointerHover(x: number, y: number): void;
  pointerLeave(): void;
  tapText(x: number, y: number): boolean;
  tapMath?(x: number, y: number): void;
  editMathAt?(x: number, y: number): boolean;
  pressSelect?(x: number, y: number, tolerance: number, rotGap: number, mods: { shift: boolean; alt: boolean }): { id: string | null; drag: boolean; marquee: boolean };
  dragSelect?(x: number, y: number, mods: { shift: boolean; alt: boolean }): void;
  releaseSelect?(): void;
  cancelGestures?(): void;
  cursorAt?(x: number, y: number): string | null;
  panBy?(du: number, dv: number): void;
  pinch?(start: CoreView, a0: readonly [number, number], b0: readonly [number, number], a1: readonly [number, number], b1: readonly [number, number]): void;
  zoomAt?(u: number, v: number, factor: number): void;
  viewGestureEnd?(): void;
}

/** One raw mouse trace of a stroke (diagnostics). */
export interface RawTrace {
  readonly type: PointerKind;
  readonly ratio: number;
  readonly grid: number;
  readonly unitsPerPx: number;
  /** client x, y and time of every event. */
  readonly events: number[];
}
