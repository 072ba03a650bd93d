/**
 * Fits the camera column beside the board to a whole number of tiles and scrolls it one tile per
 * wheel step. The column's children are the tiles; the sizing is written as inline styles.
 */
import { useEffect } from 'react';
import { WheelSteps, wallAxis, wallColWidth, wallCols, wallRowHeight, wallRows, type WallAxis } from './layout';

function gapOf(style: CSSStyleDeclaration, axis: WallAxis): number {
  const g = parseFloat(axis === 'vertical' ? style.rowGap : style.columnGap);
  return Number.isFinite(g) ? g : 0;
}

function clearSizes(tiles: HTMLElement[]): void {
  for (const t of tiles) {
    t.style.removeProperty('height');
    t.style.removeProperty('width');
    t.style.removeProperty('flex');
  }
}

export function useWallSnap(element: HTMLElement | null): void {
  useEffect(() => {
    const col = element;
    if (!col) return;
    const win = col.ownerDocument.defaultView!;
    let axis: WallAxis | null = null;
    let frame = 0;
    let lastWidth = -1;
    const tiles = () => [...col.children] as HTMLElement[];

    const measure = () => {
      frame = 0;
      const style = win.getComputedStyle(col);
      const next = wallAxis(style.flexDirection);
      if (next !== axis) {
        // A new axis: forget all sizing and measure again on the next frame.
        axis = next;
        lastWidth = -1;
        clearSizes(tiles());
        frame = win.requestAnimationFrame(measure);
        return;
      }
      const list = tiles();
      const first = list[0];
      if (!first) return;
      const g = gapOf(style, axis);
      if (axis === 'vertical') {
        const w = first.getBoundingClientRect().width;
        if (w !== lastWidth) {
          clearSizes(list);
          lastWidth = w;
        }
        const H = col.clientHeight;
        if (w <= 0 || H <= 0) return;
        const height = wallRowHeight(H, g, wallRows(H, w, g));
        for (const t of list) t.style.height = `${height}px`;
      } else {
        const h = first.getBoundingClientRect().height;
        const parent = col.parentElement;
        if (!parent || h <= 0) return;
        const ps = win.getComputedStyle(parent);
        let A = parent.clientWidth - parseFloat(ps.paddingLeft || '0') - parseFloat(ps.paddingRight || '0');
        const siblings = [...parent.children].filter((c) => c !== col);
        for (const s of siblings) A -= s.getBoundingClientRect().width;
        A -= (parseFloat(ps.columnGap) || 0) * siblings.length;
        const n = wallCols(A, h, g, list.length);
        for (const t of list) {
          if (n === null) t.style.removeProperty('width');
          else t.style.width = `${wallColWidth(A, g, n)}px`;
          t.style.flex = 'none';
        }
      }
    };
    const schedule = () => {
      if (frame === 0) frame = win.requestAnimationFrame(measure);
    };
    schedule();
    const ro = new ResizeObserver(schedule);
    ro.observe(col);
    if (col.parentElement) ro.observe(col.parentElement);
    const mo = new MutationObserver(schedule);
    mo.observe(col, { childList: true });

    const steps = new WheelSteps();
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey || axis === null) return;
      const vertical = axis === 'vertical';
      const canScroll = vertical ? col.scrollHeight > col.clientHeight : col.scrollWidth > col.clientWidth;
      if (!canScroll) return;
      e.preventDefault();
      const step = steps.feed({ deltaX: e.deltaX, deltaY: e.deltaY, lines: e.deltaMode === 1 }, axis, performance.now());
      if (step === 0) return;
      const first = tiles()[0];
      if (!first) return;
      const g = gapOf(win.getComputedStyle(col), axis);
      const size = (vertical ? first.getBoundingClientRect().height : first.getBoundingClientRect().width) + g;
      const pos = vertical ? col.scrollTop : col.scrollLeft;
      const target = (Math.round(pos / size) + step) * size;
      col.scrollTo({ [vertical ? 'top' : 'left']: target, behavior: 'smooth' });
    };
    col.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      if (frame !== 0) win.cancelAnimationFrame(frame);
      ro.disconnect();
      mo.disconnect();
      col.removeEventListener('wheel', onWheel);
    };
  }, [element]);
}
