import { useState, type InputHTMLAttributes, type Ref } from 'react';
import { useT } from '../../i18n';

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'className'>;

/** A password field with an eye button that shows what was typed. */
export function PasswordInput(props: InputProps & { inputRef?: Ref<HTMLInputElement>; toggleTestId: string }) {
  const t = useT();
  const [shown, setShown] = useState(false);
  const { inputRef, toggleTestId, ...input } = props;
  return (
    <div className="password">
      <input {...input} ref={inputRef} type={shown ? 'text' : 'password'} className="field__input password__input" />
      <button
        type="button"
        className="password__eye"
        aria-label={t(shown ? 'hide' : 'show')}
        aria-pressed={shown}
        aria-controls={input.id}
        data-testid={toggleTestId}
        onClick={() => setShown((was) => !was)}
      >
        <svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">
          <path d="M12 5C6.5 5 2.7 9.2 1.5 12c1.2 2.8 5 7 10.5 7s9.3-4.2 10.5-7C21.3 9.2 17.5 5 12 5zm0 11.5a4.5 4.5 0 1 1 0-9 4.5 4.5 0 0 1 0 9zm0-2.5a2 2 0 1 0 0-4 2 2 0 0 0 0 4z" />
          {shown && <path d="M3 3.7 4.4 2.3l17.3 17.3-1.4 1.4z" />}
        </svg>
      </button>
    </div>
  );
}
