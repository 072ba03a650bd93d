// The input layer's gesture machine: filters pointer samples (palms, extra fingers, buttons),
// detects pinches, and runs one gesture state at a time (idle, drawing, erasing, panning,
// pinching, laser, selecting; one file each under states/). It sees samples, not DOM events, so
// gesture scripts drive it directly; `attachBoardInput` feeds it from the surface.
//
// Workload: a 240 Hz pen with up to a few dozen coalesced samples per move event; a move costs
// one engine call.
import { clampToBoard, palmAfterPen, PALM_WIDTH_PX, pressureScale } from '../points';
import { eventTime, GridProbe, PINCH_WINDOW_MS, TRACES_KEPT, ZOOMED_BEYOND } from './rules';
import type { GestureState } from './states/gesture';
import { hover, IDLE, press } from './states/idle';
import { panning } from './states/panning';
import { pinching, type PinchingState } from './states/pinching';
import type { InputCallbacks, InputEngine, PointerSample, RawTrace } from './types';

export interface MachineOptions {
  /** Monotonic clock (ms), the clock of event times. */
  readonly now: () => number;
  /** Pointer capture of the surface (absent in scripts). */
  readonly capture?: (id: number) => void;
  readonly release?: (id: number) => void;
  /** Record raw mouse traces of strokes. */
  readonly trace?: boolean;
}

export class InputMachine {
  state: GestureState = IDLE;
  /** Fingers down and their last frame fraction. */
  readonly fingers = new Map<number, readonly [number, number] | null>();
  /** Pointers ignored until they lift. */
  readonly ignored = new Set<number>();
  space = false;
  penAt = -Infinity;
  readonly grid = new GridProbe();
  readonly traces: RawTrace[] = [];
  private trace: { id: number; head: Omit<RawTrace, 'events'>; events: number[] } | null = null;

  constructor(
    readonly engine: InputEngine,
    readonly cb: InputCallbacks,
    private readonly opts: MachineOptions,
  ) {}

  // ==== helpers the states use ===================================================================

  begin(state: GestureState): void {
    this.state = state;
  }

  capture(id: number): void {
    this.opts.capture?.(id);
  }

  /** The board point of a client point, kept on the board; null for a point that is no number. */
  boardPoint(clientX: number, clientY: number): [number, number] | null {
    const [x, y] = this.cb.toBoard(clientX, clientY);
    return clampToBoard(x, y);
  }

  time(t: number): number {
    return eventTime(t, this.opts.now());
  }

  gridStep(): number {
    return this.grid.step(this.cb.pixelRatio?.() ?? 1);
  }

  pressure(s: PointerSample): number {
    return pressureScale({ pointerType: s.type, pressure: s.pressure });
  }

  /** Board x, y, t of every coalesced sample of a move (or of the move itself). */
  samplesOf(s: PointerSample): number[] {
    const subs = s.coalesced && s.coalesced.length > 0 ? s.coalesced : [s];
    const out: number[] = [];
    for (const c of subs) {
      const p = this.boardPoint(c.clientX, c.clientY);
      if (!p) continue;
      out.push(p[0], p[1], this.time(c.t));
      if (this.trace?.id === s.id) this.trace.events.push(c.clientX, c.clientY, c.t);
    }
    return out;
  }

  startTrace(s: PointerSample, grid: number): void {
    if (!this.opts.trace || s.type !== 'mouse') return;
    const head = { type: s.type, ratio: this.cb.pixelRatio?.() ?? 1, grid, unitsPerPx: this.engine.unitsPerPx };
    this.trace = { id: s.id, head, events: [s.clientX, s.clientY, s.t] };
  }

  private get zoomed(): boolean {
    return this.engine.display.zoom > ZOOMED_BEYOND;
  }

  // ==== events ===================================================================================

  /** A press; true when it was taken (the caller suppresses the default action). */
  down(s: PointerSample): boolean {
    const { engine, cb } = this;
    const t = this.time(s.t);
    const st = engine.getState();
    const finger = s.type === 'touch';

    // 1. Keyboard focus, unless an editor keeps its own.
    const editorOpen = engine.typingOpen || engine.mathOpen === true;
    if (!editorOpen && !(st.canWrite && (st.tool === 'text' || st.tool === 'math'))) cb.onFocus();

    // 2. Mouse buttons: the middle one pans, other secondary ones are not ours.
    if (s.type === 'mouse' && s.button === 1) return this.startPan(s, t);
    if (s.type === 'mouse' && s.button !== 0) return false;

    // 3. The writing hand rests on the screen while the pen writes.
    if (s.type === 'pen') this.penAt = t;
    if (finger && palmAfterPen(s.type, t, this.penAt)) return this.ignore(s.id);

    // 4. Fingers.
    if (finger) {
      if (s.width > PALM_WIDTH_PX) return this.ignore(s.id);
      this.fingers.set(s.id, cb.toFrac(s.clientX, s.clientY));
      if (this.state.kind === 'pinching') return this.ignore(s.id);
      const others = [...this.fingers.keys()].filter((id) => id !== s.id && !this.ignored.has(id));
      if (others.length >= 1) return this.secondFinger(s, others[0] as number, t);
      if (!s.primary) return this.ignore(s.id);
    }

    // 5. An open editor is committed first.
    if (engine.typingOpen) {
      engine.finishText();
      if (st.tool !== 'text' || !st.canWrite) return true;
    }
    if (engine.mathOpen) {
      engine.finishMath?.();
      if (st.tool !== 'math' || !st.canWrite) return true;
    }

    // 6. Space held pans.
    if (this.space && !finger) return this.startPan(s, t);

    // 7. Read-only boards.
    const lasering = st.tool === 'laser' && engine.canLaser;
    if (!st.canWrite && !lasering) {
      if (this.zoomed) return this.startPan(s, t);
      cb.onReadonlyTap();
      return true;
    }

    // 8. A drag whose release was lost ends normally first.
    const p = this.boardPoint(s.clientX, s.clientY);
    if (!p) return false;
    if (this.state.kind !== 'idle') this.finish(false);

    // 9. The mouse grid probe.
    if (s.type === 'mouse') this.grid.push(s.clientX, s.clientY);

    // 10. The tool decides.
    return press(this, s, p[0], p[1], t);
  }

  move(s: PointerSample): void {
    if (s.type === 'pen') this.penAt = this.time(s.t);
    if (s.type === 'touch' && this.fingers.has(s.id)) this.fingers.set(s.id, this.cb.toFrac(s.clientX, s.clientY));
    const state = this.state;
    if (state.kind === 'pinching') {
      if ((state as PinchingState).has(s.id)) state.move(this, s);
      return;
    }
    if (this.ignored.has(s.id)) return;
    if (s.type === 'mouse') this.grid.push(s.clientX, s.clientY);
    if (state.kind === 'idle') {
      const p = this.boardPoint(s.clientX, s.clientY);
      if (p) hover(this, s, p[0], p[1]);
      return;
    }
    if (s.id !== state.pointerId) return;
    // The button was let go outside the window.
    if (s.type === 'mouse' && s.buttons === 0) return this.finish(false);
    state.move(this, s);
  }

  /** A release (`cancelled` for cancel and lost capture). */
  up(s: PointerSample, cancelled: boolean): void {
    if (s.type === 'pen') this.penAt = this.time(s.t);
    this.fingers.delete(s.id);
    if (this.ignored.delete(s.id)) return;
    const state = this.state;
    if (state.kind === 'pinching') {
      const pinch = state as PinchingState;
      if (!pinch.has(s.id)) return;
      const other = s.id === pinch.pointerId ? pinch.other : pinch.pointerId;
      if (this.fingers.has(other)) this.ignored.add(other);
      this.state = IDLE;
      pinch.end(this, cancelled);
      return;
    }
    if (state.kind === 'idle' || s.id !== state.pointerId) return;
    if (!cancelled && this.trace?.id === s.id) this.keepTrace();
    if (!cancelled) this.opts.release?.(s.id);
    this.finish(cancelled);
  }

  /** The pointer left the surface: the presenter's pointer hides. */
  leave(s: PointerSample): void {
    if (s.type !== 'touch' && this.state.kind === 'idle') this.engine.pointerLeave();
  }

  /** Ends the running drag as its release would. */
  finish(cancelled: boolean): void {
    const state = this.state;
    this.state = IDLE;
    this.trace = null;
    state.end(this, cancelled);
  }

  // ==== the rules of the second finger =============================================================

  private secondFinger(s: PointerSample, first: number, t: number): boolean {
    const state = this.state;
    if (state.kind !== 'idle') {
      const ours = state.pointerId === first && state.finger;
      if (!ours) return this.ignore(s.id);
      if (t - state.startedAt < PINCH_WINDOW_MS) {
        if (state.kind === 'drawing') this.engine.abortStroke();
        else if (state.kind === 'selecting') this.engine.cancelGestures?.();
        else if (state.kind !== 'panning') state.end(this, true);
      } else if (state.kind !== 'panning') {
        return this.ignore(s.id);
      }
      if (state.kind === 'panning') this.engine.viewGestureEnd?.();
      this.state = IDLE;
      this.trace = null;
    }
    const a0 = this.fingers.get(first);
    const b0 = this.fingers.get(s.id);
    if (!a0 || !b0) return this.ignore(s.id);
    this.state = pinching(first, s.id, a0, b0, this.engine.display, t);
    return true;
  }

  private ignore(id: number): boolean {
    this.ignored.add(id);
    return true;
  }

  private startPan(s: PointerSample, t: number): boolean {
    if (this.state.kind !== 'idle') this.finish(false);
    this.capture(s.id);
    this.state = panning(s, this.cb.toFrac(s.clientX, s.clientY) ?? [0.5, 0.5], t, this);
    return true;
  }

  private keepTrace(): void {
    const tr = this.trace;
    if (!tr) return;
    this.traces.push({ ...tr.head, events: tr.events });
    if (this.traces.length > TRACES_KEPT) this.traces.shift();
  }
}
