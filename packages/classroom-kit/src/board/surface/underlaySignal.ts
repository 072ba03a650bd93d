/**
 * Underlay holds: something laid under a board's ink from outside the board screen (the quiz
 * correction pages under the class board, say) marks that board element as having an underlay.
 * Holds are counted per element (holders may overlap; each release acts once) and every change
 * tells the subscribers. A held board draws in 2-D on a transparent page.
 */
import { useSyncExternalStore } from 'react';

const holds = new Map<Element, number>();
const listeners = new Set<() => void>();

function notify(): void {
  for (const cb of [...listeners]) cb();
}

/** Marks the board element as having an underlay; the returned function releases this hold. */
export function holdBoardUnderlay(element: Element): () => void {
  holds.set(element, (holds.get(element) ?? 0) + 1);
  notify();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const n = (holds.get(element) ?? 1) - 1;
    if (n > 0) holds.set(element, n);
    else holds.delete(element);
    notify();
  };
}

export function hasUnderlay(element: Element | null): boolean {
  return element !== null && (holds.get(element) ?? 0) > 0;
}

export function subscribeUnderlay(cb: () => void): () => void {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

/** Whether the element is held now, for React. */
export function useBoardUnderlay(element: Element | null): boolean {
  return useSyncExternalStore(subscribeUnderlay, () => hasUnderlay(element));
}
