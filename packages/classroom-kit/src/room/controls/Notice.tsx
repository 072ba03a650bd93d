/**
 * The one visible notice: in the room, drawn into the slot in the middle of the top bar (or
 * dropped just below it when it does not fit); outside the room, in the top-right corner.
 */
import { useLayoutEffect, useRef, type RefObject } from 'react';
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

const IN_BAR: Partial<CSSStyleDeclaration> = { position: 'absolute', left: '50%', top: '', transform: 'translateX(-50%)', zIndex: '' };

function applyStyle(el: HTMLElement, style: Partial<CSSStyleDeclaration>): void {
  Object.assign(el.style, style);
}

/**
 * The top bar's notice slot; render it as a child of the bar. Announced politely. Placement is
 * written straight to the slot's style, so every measurement starts from the in-bar form.
 */
export function NoticeSlot({ toast, bar, panels, rail }: NoticeSlotProps) {
  const slot = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const slotEl = slot.current;
    if (!slotEl) return;
    let frame = 0;
    let watching: HTMLElement | null = null;
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => schedule());
    const mo = new MutationObserver(() => schedule());
    const measure = () => {
      frame = 0;
      const barEl = bar.current;
      if (!barEl) return schedule(); // the bar's own ref comes after its children's effects
      if (watching !== barEl) {
        watching = barEl;
        ro?.observe(barEl);
        for (const c of barEl.children) ro?.observe(c);
        mo.observe(barEl, { childList: true, subtree: true, characterData: true });
      }
      const barRect = rectOf(barEl);
      if (barRect.right - barRect.left <= 0) return; // nothing to measure: keep the last place
      const children = [...barEl.children].filter((c) => c !== slotEl).map((c) => (c.hasAttribute('data-bar-title') ? textRect(c) : rectOf(c)));
      const maxWidth = slotMaxWidth(barRect, children);
      const body = slotEl.firstElementChild as HTMLElement | null;
      applyStyle(slotEl, { ...IN_BAR, maxWidth: `${maxWidth}px` });
      slotEl.dataset.inbar = 'true';
      body?.classList.add('rc-toast--inbar');
      const text = body?.querySelector<HTMLElement>('.rc-toast__text') ?? null;
      const cut = text !== null && text.scrollWidth > text.clientWidth + 1;
      if (!body || fitsInBar(body.scrollWidth, maxWidth, cut)) return;
      const railEl = rail?.() ?? null;
      const drop = dropBox(barRect, (panels?.() ?? []).map(rectOf), railEl ? rectOf(railEl) : null);
      body.classList.remove('rc-toast--inbar');
      slotEl.dataset.inbar = 'false';
      applyStyle(slotEl, { position: 'fixed', left: `${drop.centre}px`, top: `${drop.top + 6}px`, transform: 'translateX(-50%)', maxWidth: `${drop.maxWidth}px`, zIndex: '45' });
    };
    function schedule(): void {
      if (frame === 0) frame = requestAnimationFrame(measure);
    }
    measure();
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      ro?.disconnect();
      mo.disconnect();
    };
  }, [bar, panels, rail, toast]);

  return (
    <div ref={slot} className="rc-notice-slot" role="status" aria-live="polite" data-inbar="true">
      {toast && <NoticeBody toast={toast} inBar />}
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
