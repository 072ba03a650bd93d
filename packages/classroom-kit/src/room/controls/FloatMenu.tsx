/**
 * A menu drawn at page level at a fixed position, so no scrolling area or tile clips it. Placed once
 * when opened; closes on a press outside, a scroll outside, a resize, or Escape (focus back to
 * the anchor; a nested menu's Escape closes only that menu).
 */
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { menuKeys, placeBeside, placeNear, type Point, type Rect } from './layout';
import './controls.css';

export interface FloatMenuProps {
  readonly anchor: HTMLElement;
  /** The box to stay inside (the chat panel, say); the window when absent. */
  readonly bounds?: HTMLElement | null;
  readonly align?: 'start' | 'end';
  readonly side?: 'below' | 'beside';
  readonly label?: string;
  readonly onClose: () => void;
  readonly children: ReactNode;
}

const rectOf = (el: Element): Rect => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

function itemsOf(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])')].filter((el) => el.closest('[role="menu"]') === menu);
}

export function FloatMenu({ anchor, bounds, align = 'end', side = 'below', label, onClose, children }: FloatMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<Point | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const menu = ref.current;
    if (!menu) return;
    const box = bounds ? rectOf(bounds) : { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    const size = { width: menu.offsetWidth, height: menu.offsetHeight };
    const place = side === 'beside' ? placeBeside : placeNear;
    setAt(place(rectOf(anchor), size, box, align));
    itemsOf(menu)[0]?.focus();
    const onPress = (e: PointerEvent) => {
      const t = e.target as Node;
      if (!menu.contains(t) && !anchor.contains(t)) close.current();
    };
    const onScroll = (e: Event) => {
      if (!menu.contains(e.target as Node)) close.current();
    };
    const onResize = () => close.current();
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', onResize);
    };
    // placed once when opened
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const menu = ref.current;
    if (!menu) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close.current();
      anchor.focus();
      return;
    }
    const items = itemsOf(menu);
    const next = menuKeys(e.key, items.length, items.indexOf(document.activeElement as HTMLElement));
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    items[next]?.focus();
  };

  return createPortal(
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      className="rc-float-menu"
      style={{ left: at?.left ?? 0, top: at?.top ?? 0, visibility: at ? 'visible' : 'hidden' }}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>,
    document.body,
  );
}
