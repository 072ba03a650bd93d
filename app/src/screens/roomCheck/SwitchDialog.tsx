/**
 * "Bạn đang dạy trên … Chuyển sang máy này?": the question when another device of the same
 * person is in the class.
 */
import { useEffect, useRef } from 'react';

export interface SwitchDialogProps {
  readonly title: string;
  readonly text: string;
  readonly confirm: string;
  readonly cancel: string;
  readonly busy: boolean;
  readonly error: string | null;
  onConfirm(): void;
  onCancel(): void;
}

export function SwitchDialog(props: SwitchDialogProps) {
  const confirm = useRef<HTMLButtonElement>(null);
  useEffect(() => confirm.current?.focus(), []);
  return (
    <div className="dialog-backdrop">
      <div
        className="dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="switch-title"
        aria-describedby="switch-text"
        data-testid="switch-dialog"
        onKeyDown={(event) => event.key === 'Escape' && !props.busy && props.onCancel()}
      >
        <h2 id="switch-title" className="dialog__title">
          {props.title}
        </h2>
        <p id="switch-text" className="dialog__text">
          {props.text}
        </p>
        {props.error && (
          <p className="dialog__error" role="alert">
            {props.error}
          </p>
        )}
        <div className="dialog__buttons">
          <button type="button" className="button button--ghost" onClick={props.onCancel} disabled={props.busy} data-testid="switch-stay">
            {props.cancel}
          </button>
          <button
            type="button"
            ref={confirm}
            className="button button--primary"
            onClick={props.onConfirm}
            aria-busy={props.busy}
            data-testid="switch-go"
          >
            {props.confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
