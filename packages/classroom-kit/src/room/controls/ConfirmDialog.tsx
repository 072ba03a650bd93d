/**
 * The room's confirmation dialog: a modal question with a safe way out, an optional lighter third
 * action and the main action, which may fail (the dialog then stays open with its error line).
 */
import { useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { focusablesIn } from './focus';
import './controls.css';

export interface ConfirmAlt {
  readonly label: string;
  readonly busyLabel: string;
  readonly onGo: () => Promise<unknown> | void;
}

export interface ConfirmDialogProps {
  readonly icon?: ReactNode;
  readonly title: string;
  readonly text?: ReactNode;
  readonly goLabel: string;
  readonly busyLabel: string;
  readonly safeLabel: string;
  /** The main action destroys something. */
  readonly danger?: boolean;
  readonly onGo: () => Promise<unknown> | void;
  readonly onSafe: () => void;
  /** Shown when the main (or third) action fails. */
  readonly errorText?: string;
  /** Why the main action cannot run now (offline, for one). */
  readonly disabledReason?: string | null;
  /** The main action is the recommended, reversible one. */
  readonly goMain?: boolean;
  readonly children?: ReactNode;
  readonly alt?: ConfirmAlt;
}

type Running = 'go' | 'alt' | null;

export function ConfirmDialog(props: ConfirmDialogProps) {
  const { danger = false, goMain = false, disabledReason = null } = props;
  const [running, setRunning] = useState<Running>(null);
  const [failed, setFailed] = useState(false);
  const guard = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  const safeRef = useRef<HTMLButtonElement>(null);
  const goRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const reasonId = useId();

  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    (goMain ? goRef : safeRef).current?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
    // focus once on opening
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const run = (which: 'go' | 'alt', action: () => Promise<unknown> | void) => {
    // A synchronous guard: two clicks in one event turn run the action once.
    if (guard.current || disabledReason) return;
    guard.current = true;
    setRunning(which);
    setFailed(false);
    const settle = (ok: boolean) => {
      guard.current = false;
      setRunning(null);
      if (!ok) setFailed(true);
    };
    let result: Promise<unknown> | void;
    try {
      result = action();
    } catch {
      settle(false);
      return;
    }
    Promise.resolve(result).then(
      () => settle(true),
      () => settle(false),
    );
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      if (running === null) props.onSafe();
      return;
    }
    if (e.key === 'Tab' && box.current) {
      const buttons = focusablesIn(box.current).filter((el) => el.tagName === 'BUTTON');
      if (buttons.length === 0) return;
      e.preventDefault();
      const at = buttons.indexOf(document.activeElement as HTMLElement);
      const next = at < 0 ? (e.shiftKey ? buttons.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
      buttons[next]?.focus();
    }
  };

  const goClass = danger ? 'rc-btn rc-btn--danger' : goMain ? 'rc-btn rc-btn--primary' : 'rc-btn rc-btn--danger-light';
  const safeClass = danger || goMain ? 'rc-btn rc-btn--ghost' : 'rc-btn rc-btn--primary';
  const blocked = disabledReason !== null && disabledReason !== '';
  return (
    <div className="rc-dialog-backdrop" data-testid="confirm-backdrop">
      <div
        ref={box}
        className="rc-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
        data-testid="confirm-dialog"
      >
        <div className="rc-dialog__head">
          {props.icon !== undefined && <span className="rc-dialog__icon" aria-hidden="true">{props.icon}</span>}
          <h2 id={titleId} className="rc-dialog__title">{props.title}</h2>
        </div>
        <div className="rc-dialog__body">
          {props.text !== undefined && <p className="rc-dialog__text">{props.text}</p>}
          {props.children}
        </div>
        {failed && props.errorText !== undefined && (
          <p className="rc-dialog__error" role="alert">{props.errorText}</p>
        )}
        {blocked && (
          <p className="rc-dialog__warn" id={reasonId}>{disabledReason}</p>
        )}
        <div className="rc-dialog__buttons">
          <button ref={safeRef} type="button" className={safeClass} disabled={running !== null} onClick={props.onSafe} data-testid="confirm-safe">
            {props.safeLabel}
          </button>
          {props.alt && (
            <button
              type="button"
              className="rc-btn rc-btn--ghost"
              disabled={running === 'go'}
              aria-disabled={blocked || undefined}
              aria-describedby={blocked ? reasonId : undefined}
              onClick={() => run('alt', props.alt!.onGo)}
              data-testid="confirm-alt"
            >
              {running === 'alt' ? props.alt.busyLabel : props.alt.label}
            </button>
          )}
          <button
            ref={goRef}
            type="button"
            className={goClass}
            disabled={running === 'alt'}
            aria-disabled={blocked || undefined}
            aria-busy={running === 'go' || undefined}
            aria-describedby={blocked ? reasonId : undefined}
            onClick={() => run('go', props.onGo)}
            data-testid="confirm-go"
          >
            {running === 'go' ? props.busyLabel : props.goLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
