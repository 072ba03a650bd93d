/**
 * One tooltip bubble for every icon-only button of the room, installed once on the document.
 * Buttons say they have no tooltip with `data-no-tip`; an element with its own tooltip marks
 * itself `data-tip`; the board's tool rail is `data-tool-rail`.
 */
import { useEffect } from 'react';
import { placeTooltip, type Rect } from './layout';
import './controls.css';

const SR_ONLY = '.sr-only, .visually-hidden';

/** The button's visible text without counters, screen-reader-only text, icons and carets. */
function visibleText(button: Element): string {
  const copy = button.cloneNode(true) as Element;
  copy.querySelectorAll(`${SR_ONLY}, [aria-hidden="true"], svg, img, [data-count], [data-caret]`).forEach((el) => el.remove());
  return (copy.textContent ?? '').trim();
}

/** The name an icon-only button's tooltip shows, or null when it gets none. */
export function iconTipName(button: Element): string | null {
  if (button.hasAttribute('data-no-tip') || button.parentElement?.closest('[data-tip]')) return null;
  if (visibleText(button) !== '') return null;
  const aria = button.getAttribute('aria-label')?.trim();
  if (aria) return aria;
  const sr = button.querySelector(SR_ONLY)?.textContent?.trim();
  if (sr) return sr;
  return button.getAttribute('data-title-held') ?? button.getAttribute('title')?.trim() ?? null;
}

const rectOf = (el: Element): Rect => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

let installs = 0;
let uninstall: (() => void) | null = null;

function install(doc: Document): () => void {
  const bubble = doc.createElement('div');
  bubble.className = 'rc-tooltip';
  bubble.setAttribute('role', 'tooltip');
  bubble.hidden = true;
  doc.body.appendChild(bubble);
  let shown: HTMLElement | null = null;
  let watch: MutationObserver | null = null;

  const draw = (button: HTMLElement) => {
    const name = iconTipName(button);
    if (name === null) return hide();
    bubble.textContent = name;
    bubble.hidden = false;
    const rail = button.closest('[data-tool-rail]');
    const win = doc.defaultView!;
    const at = placeTooltip(rectOf(button), { width: bubble.offsetWidth, height: bubble.offsetHeight }, { width: win.innerWidth, height: win.innerHeight }, rail ? rectOf(rail) : null);
    bubble.style.left = `${at.left}px`;
    bubble.style.top = `${at.top}px`;
  };
  const show = (button: HTMLElement) => {
    if (shown === button) return;
    hide();
    if (iconTipName(button) === null) return;
    shown = button;
    const title = button.getAttribute('title');
    if (title !== null) {
      // Two tooltips never overlap; a button named only by its title keeps its name meanwhile.
      button.setAttribute('data-title-held', title);
      button.removeAttribute('title');
      if (!button.hasAttribute('aria-label') && !button.querySelector(SR_ONLY)) {
        button.setAttribute('aria-label', title);
        button.setAttribute('data-label-from-title', '');
      }
    }
    draw(button);
    watch = new MutationObserver(() => shown && draw(shown));
    watch.observe(button, { attributes: true, attributeFilter: ['aria-label'], childList: true, subtree: true, characterData: true });
  };
  function hide(): void {
    watch?.disconnect();
    watch = null;
    const b = shown;
    shown = null;
    bubble.hidden = true;
    if (!b) return;
    const held = b.getAttribute('data-title-held');
    if (held !== null) {
      b.setAttribute('title', held);
      b.removeAttribute('data-title-held');
      if (b.hasAttribute('data-label-from-title')) {
        b.removeAttribute('aria-label');
        b.removeAttribute('data-label-from-title');
      }
    }
  }
  const buttonOf = (t: EventTarget | null) => (t instanceof Element ? (t.closest('button') as HTMLElement | null) : null);
  const onOver = (e: PointerEvent) => {
    if (e.pointerType === 'touch') return;
    const b = buttonOf(e.target);
    if (b) show(b);
    else hide();
  };
  const onFocus = (e: FocusEvent) => {
    const b = buttonOf(e.target);
    if (b && b.matches(':focus-visible')) show(b);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') hide();
  };
  const listeners: [string, EventListener][] = [
    ['pointerover', onOver as EventListener],
    ['focusin', onFocus as EventListener],
    ['pointerdown', hide],
    ['focusout', hide],
    ['scroll', hide],
    ['keydown', onKey as EventListener],
  ];
  for (const [type, l] of listeners) doc.addEventListener(type, l, true);
  return () => {
    hide();
    for (const [type, l] of listeners) doc.removeEventListener(type, l, true);
    bubble.remove();
  };
}

/** Installs the room's icon-button tooltip while any caller is mounted. */
export function useIconTooltips(): void {
  useEffect(() => {
    installs += 1;
    if (installs === 1) uninstall = install(document);
    return () => {
      installs -= 1;
      if (installs === 0) {
        uninstall?.();
        uninstall = null;
      }
    };
  }, []);
}
