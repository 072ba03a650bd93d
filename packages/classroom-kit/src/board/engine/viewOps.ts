/**
 * The view as the engine hosts it: the class view (the board core's view state machine, driven
 * by `BoardView`) wired to the page in view, the sync client and the screen; the gestures of the
 * zoom bar, the mini map and the paging keys; what is drawn and how many board units a screen
 * pixel covers. Without a core the view stays at the fit view and paging keys only turn pages.
 */
import { loadBoardCore, type CoreRuntime } from '../core/load';
import { BOARD_H, BOARD_W } from '../model/constants';
import { ops } from '../model/opBuilders';
import type { ClassView } from '../model/types';
import type { OpDelivery } from '../sync';
import { BoardView, type ViewInput, type ViewResult, type ViewRole, type WireView } from '../view/boardView';
import { FIT_VIEW, fitWidthView, pageBottomView, pageScrollView, type CoreView } from '../view/fitWidth';
import type { ViewProgress } from '../wire';
import { PageImages } from './pageImages';
import type { EngineOptions, ViewUi } from './types';

/** Paging keys: forward or back. Left and Right always turn the page. */
const PAGE_KEYS: Readonly<Record<string, 1 | -1>> = {
  ArrowRight: 1,
  ArrowDown: 1,
  PageDown: 1,
  ' ': 1,
  ArrowLeft: -1,
  ArrowUp: -1,
  PageUp: -1,
};
const TURN_ONLY = new Set(['ArrowLeft', 'ArrowRight']);
const ZOOMED = 1.001;
const NO_SKIP: ReadonlySet<string> = new Set();

export abstract class ViewOps extends PageImages {
  // ==== view =====================================================================================

  protected readonly classView: BoardView;
  /** Board units per CSS pixel with the whole page in sight. */
  private boardPerPx = 1;
  private viewPage = '';
  private viewPageLoaded = false;
  private online = false;
  /** Natural sizes of page images, by page (fit width needs them). */
  private readonly imageSizes = new Map<string, { w: number; h: number }>();
  /** Arriving by paging backwards: the frame goes to the page's bottom once the page is there. */
  private arriveAtBottom: string | null = null;

  constructor(options: EngineOptions) {
    super(options);
    const wall = options.wall ?? (() => Date.now());
    this.classView = new BoardView(
      {
        now: () => this.now(),
        wall,
        pageId: () => this.get().viewPageId,
        sendLive: (pageId, view, sentMs) => {
          this.sync.sendView({ pageId, view, sentMs: BigInt(Math.max(0, Math.round(sentMs))) });
        },
        sendCommit: (pageId, view, sentMs) => this.commitView(pageId, view, sentMs),
        changed: () => this.viewChanged(),
        lockedHint: () => this.notice('bViewLockedHint', 'info'),
      },
      this.timers,
      options.frames,
    );
    this.store.subscribe(() => this.followState());
    const core = options.viewCore === undefined ? loadBoardCore() : options.viewCore;
    void Promise.resolve(core).then((rt: CoreRuntime | null) => {
      if (this.disposed || !rt) return;
      this.classView.setRole(this.viewRole());
      this.classView.attach(rt, this.storedView(this.get().viewPageId));
      this.classView.lock(this.get().viewLocked);
      this.arrive();
    });
  }

  override dispose(): void {
    this.classView.dispose();
    super.dispose();
  }

  /** The view being drawn. */
  get display(): CoreView {
    return this.classView.display;
  }

  /** Board units per screen pixel at the view drawn now. */
  get unitsPerPx(): number {
    return this.boardPerPx / this.display.zoom;
  }

  /** The board surface's scale: board units per CSS pixel at the fit view. */
  setPixelScale(boardPerCssPx: number): void {
    if (Number.isFinite(boardPerCssPx) && boardPerCssPx > 0) this.boardPerPx = boardPerCssPx;
  }

  /** Objects the static layer leaves out: the text box being typed in place. */
  staticSkip(): ReadonlySet<string> {
    return this.typing ? new Set([this.typing.id]) : NO_SKIP;
  }

  zoomAt(u: number, v: number, factor: number): ViewResult | null {
    return this.gesture({ kind: 'zoomAt', u, v, factor });
  }

  panBy(du: number, dv: number): ViewResult | null {
    return this.gesture({ kind: 'pan', du, dv });
  }

  pinch(start: CoreView, a0: [number, number], b0: [number, number], a1: [number, number], b1: [number, number]): ViewResult | null {
    return this.gesture({ kind: 'pinch', start, a0, b0, a1, b1 });
  }

  /** One zoom level up or down about (u, v), as one gesture. */
  zoomStep(dir: number, u = 0.5, v = 0.5): void {
    this.gesture({ kind: 'step', dir, u, v });
    this.classView.gestureEnd();
  }

  zoomFit(): void {
    this.setView(FIT_VIEW);
  }

  /** The fit-width view of the page image in view, when it has one. */
  fitWidthView(): CoreView | null {
    const size = this.imageSizes.get(this.get().viewPageId);
    return size ? fitWidthView(size.w, size.h) : null;
  }

  zoomFitWidth(): void {
    const v = this.fitWidthView();
    if (v) this.setView(v);
  }

  /** Mini map: centres the frame at (x, y) at the same zoom. */
  centerAt(x: number, y: number): void {
    const d = this.display;
    this.setView({ x: x - BOARD_W / d.zoom / 2, y: y - BOARD_H / d.zoom / 2, zoom: d.zoom });
  }

  viewGestureEnd(): void {
    this.classView.gestureEnd();
  }

  /** A follower goes back to where the teacher is. */
  followTeacher(): void {
    this.classView.back();
  }

  /** The hand is down (stroke, selection transform, marquee): class views wait for it to lift. */
  holdView(held: boolean): void {
    this.classView.hold(held);
  }

  /** The formula keyboard lifts the displayed view locally. */
  setMathLift(units: number): void {
    this.classView.setLift(units);
  }

  /** A page image's natural size became known (fit width, arrival). */
  noteImageSize(pageId: string, width: number, height: number): void {
    if (width > 0 && height > 0) this.imageSizes.set(pageId, { w: width, h: height });
  }

  /** Staff paging keys: scroll a zoomed page first, then turn it. True when the key was taken. */
  pageKey(key: string): boolean {
    const dir = PAGE_KEYS[key];
    if (dir === undefined || !this.viewer.isTeacher) return false;
    if (!TURN_ONLY.has(key)) {
      const next = pageScrollView(this.display, dir);
      if (next) {
        this.setView(next);
        return true;
      }
    }
    const before = this.get().viewPageId;
    if (dir > 0) this.goNext();
    else this.goPrev();
    const after = this.get().viewPageId;
    if (dir < 0 && after !== before && (key === 'ArrowUp' || key === 'PageUp')) {
      this.arriveAtBottom = after;
      this.arrive();
    }
    return true;
  }

  // ---- inside ----------------------------------------------------------------------------------

  private gesture(g: ViewInput): ViewResult | null {
    const out = this.classView.input(g);
    if (out === 'applied') this.arriveAtBottom = null;
    return out;
  }

  private setView(view: CoreView): void {
    this.gesture({ kind: 'set', view });
    this.classView.gestureEnd();
  }

  /** Who leads the view on this board. */
  protected viewRole(): ViewRole {
    const st = this.get();
    if (st.closed) return 'solo';
    if (this.kind === 'board') return this.viewer.isTeacher ? 'controller' : 'follower';
    return 'solo';
  }

  private storedView(pageId: string): WireView | null {
    const v = this.rec(pageId)?.state?.view;
    return v ? { x: v.x, y: v.y, zoom: v.zoom } : null;
  }

  /** Follows the state: role, lock, and the page in view (its stored view once it is loaded). */
  private followState(): void {
    if (this.disposed) return;
    const st = this.get();
    this.classView.setRole(this.viewRole());
    if (this.classView.snapshot.locked !== st.viewLocked && this.classView.ready) this.classView.lock(st.viewLocked);
    const online = st.sync.status === 'online';
    if (online && !this.online) this.classView.reconnected();
    this.online = online;
    const loaded = this.rec(st.viewPageId)?.state != null;
    if (st.viewPageId !== this.viewPage || loaded !== this.viewPageLoaded) {
      this.viewPage = st.viewPageId;
      this.viewPageLoaded = loaded;
      this.classView.page(this.storedView(st.viewPageId));
      this.arrive();
    }
  }

  /** Arrival on a page by paging backwards: the bottom of the page, sent as one gesture. */
  private arrive(): void {
    const target = this.arriveAtBottom;
    if (target === null || !this.classView.ready || target !== this.get().viewPageId || !this.rec(target)?.state) return;
    this.arriveAtBottom = null;
    if (!this.get().leads) return;
    const d = this.display;
    if (d.zoom > ZOOMED) this.setView(pageBottomView(d));
  }

  private commitView(pageId: string, view: WireView, sentMs: number): boolean {
    if (this.sync.getState().status !== 'online') return false;
    const page = this.rec(pageId)?.state;
    if (page) page.view = { ...view } as ClassView;
    return this.sync.sendEphemeral(ops.setView(pageId, view, sentMs)) !== null;
  }

  private viewChanged(): void {
    const s = this.classView.snapshot;
    const d = this.display;
    const ui: ViewUi = {
      ready: s.ready,
      role: s.role,
      mode: s.mode,
      locked: s.locked,
      away: s.away,
      zoomed: d.zoom > ZOOMED,
      percent: Math.round(d.zoom * 100),
    };
    const before = this.get().viewUi;
    const visible = { x: d.x, y: d.y, w: BOARD_W / d.zoom, h: BOARD_H / d.zoom };
    const v0 = this.get().visible;
    const uiChanged = (Object.keys(ui) as (keyof ViewUi)[]).some((k) => ui[k] !== before[k]);
    const visChanged = v0.x !== visible.x || v0.y !== visible.y || v0.w !== visible.w;
    if (uiChanged || visChanged) this.set({ ...(uiChanged ? { viewUi: ui } : {}), ...(visChanged ? { visible } : {}) });
    this.draw(this.get().viewPageId, 'view');
  }

  protected viewProgress(frame: ViewProgress): void {
    if (frame.pageId !== this.get().viewPageId || !frame.view || frame.uid === this.viewer.id) return;
    this.classView.remote({ x: frame.view.x, y: frame.view.y, zoom: frame.view.zoom }, frame.uid, Number(frame.sentMs), false);
  }

  protected viewCommitted(_pageId: string, d: OpDelivery, live: boolean): void {
    if (!live || d.own || d.op.kind.case !== 'setView') return;
    const v = d.op.kind.value;
    if (!v.view) return;
    this.classView.remote({ x: v.view.x, y: v.view.y, zoom: v.view.zoom }, d.uid, Number(v.sentMs), true);
  }
}
