import { useNavigate } from '@tanstack/react-router';
import type { AnchorHTMLAttributes, MouseEvent } from 'react';

/** What the page's history entry carries besides the address. */
declare module '@tanstack/history' {
  interface HistoryState {
    /** Opened from My Day: the page's back button returns to that history entry. */
    fromMyDay?: boolean;
  }
}

type AppLinkProps = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href'> & {
  readonly href: string;
  /** Marks the page as opened from My Day. */
  readonly fromMyDay?: boolean;
};

/** A plain click with the main button: the application's own navigation. */
export function isPlainClick(event: Pick<MouseEvent, 'button' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'defaultPrevented'>): boolean {
  return (
    !event.defaultPrevented &&
    event.button === 0 &&
    !event.metaKey &&
    !event.ctrlKey &&
    !event.shiftKey &&
    !event.altKey
  );
}

/**
 * A real link to a page of the application: a plain click changes the page inside the
 * application; a click with a modifier key or another button keeps the browser's default (for
 * example a new tab).
 */
export function AppLink({ href, fromMyDay, onClick, ...rest }: AppLinkProps) {
  const navigate = useNavigate();
  return (
    <a
      {...rest}
      href={href}
      onClick={(event) => {
        onClick?.(event);
        if (!isPlainClick(event) || (rest.target !== undefined && rest.target !== '_self')) return;
        event.preventDefault();
        void navigate({ href, ...(fromMyDay ? { state: (prev) => ({ ...prev, fromMyDay: true }) } : {}) });
      }}
    />
  );
}
