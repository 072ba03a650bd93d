/**
 * Keeping keyboard focus off the page body: moving it to a block's target when a step change
 * dropped it, returning it when a block closes, and trapping Tab inside panels that are not
 * dialogs.
 */
import { useEffect, useLayoutEffect, useRef } from 'react';

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
].join(',');

/** Elements of `box` that Tab reaches, in document order (not inside hidden or inert parts). */
export function focusablesIn(box: Element): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if (el.hasAttribute('tabindex') && el.tabIndex < 0) return false;
    if (el.matches('input[type="hidden"], button[disabled], input[disabled], select[disabled], textarea[disabled]')) return false;
    return el.closest('[hidden], [inert], [aria-hidden="true"]') === null;
  });
}

/** Tab and Shift+Tab cycle inside `box`; with nothing focusable Tab is swallowed. */
export function trapTab(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'preventDefault'>, box: Element): void {
  if (event.key !== 'Tab') return;
  const items = focusablesIn(box);
  const active = box.ownerDocument.activeElement as HTMLElement | null;
  const first = items[0];
  const last = items[items.length - 1];
  if (!first || !last) {
    event.preventDefault();
    return;
  }
  const outside = active === null || !box.contains(active) || /^H[1-6]$/.test(active.tagName) || !items.includes(active);
  if (outside) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  }
}

function focusFell(doc: Document): boolean {
  const a = doc.activeElement;
  return a === null || a === doc.body;
}

/** When `key` changes (a step or mode) and focus fell to the body, focus `target`. */
export function useFocusRescue(key: unknown, target: { readonly current: HTMLElement | null }): void {
  useEffect(() => {
    const el = target.current;
    if (el && focusFell(el.ownerDocument)) el.focus();
  }, [key, target]);
}

/**
 * When the calling block closes and focus fell to the body, returns it after one tick to the
 * element focused when the block opened, if that still exists.
 */
export function useReturnFocus(): void {
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    opener.current = (globalThis.document?.activeElement as HTMLElement | null) ?? null;
    return () => {
      const back = opener.current;
      setTimeout(() => {
        if (back && back.isConnected && focusFell(back.ownerDocument)) back.focus();
      }, 0);
    };
  }, []);
}
