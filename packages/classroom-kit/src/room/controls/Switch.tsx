/**
 * The room's on/off switch. A press shows the new value at once; while the owner saves, it keeps
 * showing the value asked for, and afterwards the owner's value again (old on failure).
 */
import { useEffect, useId, useState } from 'react';
import { useRoomT } from '../../i18n';
import './controls.css';

export interface SwitchProps {
  readonly label: string;
  /** The server's value. */
  readonly on: boolean;
  readonly busy?: boolean;
  readonly desc?: string;
  /** Presses are taken while saving (the owner applies the last click). */
  readonly takeWhileBusy?: boolean;
  readonly disabled?: boolean;
  /** A shortcut letter announced to assistive technology. */
  readonly keys?: string;
  readonly tip?: string;
  readonly onChange: (on: boolean) => void;
}

export function Switch(props: SwitchProps) {
  const t = useRoomT();
  const { on, busy = false, disabled = false, takeWhileBusy = false } = props;
  const [asked, setAsked] = useState<boolean | null>(null);
  const descId = useId();
  // When the save ends the owner's value shows again.
  useEffect(() => {
    if (!busy) setAsked(null);
  }, [busy, on]);
  const shown = asked ?? on;
  const press = () => {
    if (disabled || (busy && !takeWhileBusy)) return;
    setAsked(!shown);
    props.onChange(!shown);
  };
  return (
    <div className={`rc-switch${disabled ? ' rc-switch--disabled' : ''}`}>
      <button
        type="button"
        role="switch"
        aria-checked={shown}
        aria-disabled={disabled || undefined}
        aria-busy={busy || undefined}
        aria-keyshortcuts={props.keys}
        aria-describedby={props.desc ? descId : undefined}
        title={props.tip}
        className="rc-switch__button"
        onClick={press}
      >
        <span className="rc-switch__label">{props.label}</span>
        <span className={`rc-switch__track${shown ? ' rc-switch__track--on' : ''}${busy ? ' rc-switch__track--busy' : ''}`} aria-hidden="true">
          <span className="rc-switch__knob" />
        </span>
        <span className="rc-switch__state">{t(shown ? 'swOn' : 'swOff')}</span>
      </button>
      {props.desc && <p id={descId} className="rc-switch__desc">{props.desc}</p>}
    </div>
  );
}
