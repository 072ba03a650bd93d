/**
 * The view as the engine hosts it: what is drawn, how many board units a screen pixel covers, and
 * the paging keys. Zooming and panning are the class view's (the board core's view state machine);
 * without a core the view stays at the fit view and paging keys only turn pages.
 */
import { FIT_VIEW, type CoreView } from '../view/fitWidth';
import { Clearing } from './clearing';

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

export abstract class ViewOps extends Clearing {
  // ==== view =====================================================================================

  /** Board units per CSS pixel with the whole page in sight. */
  private boardPerPx = 1;

  /** The view being drawn. */
  get display(): CoreView {
    return FIT_VIEW;
  }

  /** Board units per screen pixel at the view drawn now. */
  get unitsPerPx(): number {
    return this.boardPerPx / this.display.zoom;
  }

  /** The board surface's scale: board units per CSS pixel at the fit view. */
  setPixelScale(boardPerCssPx: number): void {
    if (Number.isFinite(boardPerCssPx) && boardPerCssPx > 0) this.boardPerPx = boardPerCssPx;
  }

  /** Staff paging keys: true when the key was a paging key and was taken. */
  pageKey(key: string): boolean {
    const dir = PAGE_KEYS[key];
    if (dir === undefined || !this.viewer.isTeacher) return false;
    if (dir > 0) this.goNext();
    else this.goPrev();
    return true;
  }
}
