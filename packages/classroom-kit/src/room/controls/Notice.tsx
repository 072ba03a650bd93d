/**
 * The one visible notice: in the room, drawn into the slot in the middle of the top bar (or
 * dropped just below it when it does not fit); outside the room, in the top-right corner.
 */
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ToastState } from '../notices/toastQueue';
import { dropBox, fitsInBar, slotMaxWidth, type Rect } from './layout';
import './controls.css';

const rectOf = (el: Element): Rect => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

/** The title's text box, not its stretching element. */
function textRect(el: Element): Rect {
  const range = el.ownerDocument.createRange();
  range.selectNodeContents(el);
  const r = range.getBoundingClientRect();
  return r.width > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : rectOf(el);
}

export function NoticeBody({ toast, inBar = false }: { readonly toast: ToastState; readonly inBar?: boolean }) {
  const warn = toast.kind === 'warn' || toast.icon === 'warn';
  return (
    <div className={`rc-toast${warn ? ' rc-toast--warn' : ''}${inBar ? ' rc-toast--inbar' : ''}`} data-testid="room-notice">
      <span className="rc-toast__icon" aria-hidden="true">{warn ? '⚠' : toast.icon === 'quiz' ? '❓' : '✓'}</span>
      <span className="rc-toast__text">{toast.text}</span>
      {toast.action && (
        <button type="button" className="rc-toast__action" aria-label={toast.action.aria} onClick={toast.action.onClick}>
          {toast.action.label}
        </button>
      )}
    </div>
  );
}

export interface NoticeSlotProps {
  readonly toast: ToastState | null;
  /** The top bar; every other child of it limits the slot. */
  readonly bar: RefObject<HTMLElement | null>;
  /** Right-hand panels and the board's tool rail, for a dropped notice. */
  readonly panels?: () => readonly Element[];
  readonly rail?: () => Element | null;
}

type Place = { readonly inBar: true; readonly maxWidth: number } | { readonly inBar: false; readonly centre: number; readonly top: number; readonly maxWidth: number };

/** The top bar's notice slot; render it as a child of the bar. Announced politely. */
export function NoticeSlot({ toast, bar, panels, rail }: NoticeSlotProps) {
  const slot = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Place | null>(null);

  useLayoutEffect(() => {
    const barEl = bar.current;
    const slotEl = slot.current;
    if (!barEl || !slotEl) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const barRect = rectOf(barEl);
      if (barRect.right - barRect.left <= 0) return; // nothing to measure: keep the last place
      const children = [...barEl.children].filter((c) => c !== slotEl).map((c) => (c.hasAttribute('data-bar-title') ? textRect(c) : rectOf(c)));
      const maxWidth = slotMaxWidth(barRect, children);
      // Each measurement starts from the in-bar form, so the result never flips back and forth.
      slotEl.style.maxWidth = `${maxWidth}px`;
      slotEl.dataset.inbar = 'true';
      const body = slotEl.firstElementChild as HTMLElement | null;
      const text = body?.querySelector<HTMLElement>('.rc-toast__text');
      const cut = text !== null && text !== undefined && text.scrollWidth > text.clientWidth + 1;
      if (!body || fitsInBar(body.scrollWidth, maxWidth, cut)) {
        setPlace({ inBar: true, maxWidth });
        return;
      }
      const drop = dropBox(barRect, (panels?.() ?? []).map(rectOf), rail?.() ? rectOf(rail()!) : null);
      setPlace({ inBar: false, ...drop });
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    ro?.observe(barEl);
    for (const c of barEl.children) ro?.observe(c);
    const mo = new MutationObserver(schedule);
    mo.observe(barEl, { childList: true, subtree: true, characterData: true });
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      ro?.disconnect();
      mo.disconnect();
    };
  }, [bar, panels, rail, toast]);

  const style: React.CSSProperties =
    place === null || place.inBar
      ? { position: 'absolute', left: '50%', transform: 'translateX(-50%)', maxWidth: place?.maxWidth }
      : { position: 'fixed', left: place.centre, top: place.top + 6, transform: 'translateX(-50%)', maxWidth: place.maxWidth, zIndex: 45 };
  return (
    <div ref={slot} className="rc-notice-slot" style={style} role="status" aria-live="polite" data-inbar={place === null || place.inBar ? 'true' : 'false'}>
      {toast && <NoticeBody toast={toast} inBar={place === null || place.inBar} />}
    </div>
  );
}

/**
 * A notice outside the room: top-right, or beside `beside` when that element starts at least
 * 280 px from the window's left edge.
 */
export function FloatingNotice({ toast, beside }: { readonly toast: ToastState | null; readonly beside?: Element | null }) {
  const r = beside?.getBoundingClientRect();
  const style: React.CSSProperties =
    r && r.left >= 280
      ? { position: 'fixed', right: window.innerWidth - r.left + 12, top: r.top, zIndex: 45 }
      : { position: 'fixed', right: 16, top: 16, zIndex: 45 };
  return (
    <div style={style} role="status" aria-live="polite">
      {toast && <NoticeBody toast={toast} />}
    </div>
  );
}
