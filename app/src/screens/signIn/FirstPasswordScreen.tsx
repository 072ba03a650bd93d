/**
 * The first password: the slip password is replaced by one of the user's own before entering.
 */
import { givenName } from '@norvanta/classroom-kit/names/givenName';
import { useState, type FormEvent } from 'react';
import {
  backToSignIn,
  passwordRules,
  saveFirstPassword,
  useClassroom,
  useSignInFlowDeps,
  type Alert,
} from '../../app/signIn';
import { textOf, useT, type Message } from '../../i18n';
import { useFocusRequest } from '../../lib/react/useFocusRequest';
import { useSubmitLock } from '../../lib/react/useSubmitLock';
import { AlertBanner } from './AlertBanner';
import { PasswordInput } from './PasswordInput';
import { SchoolHeader } from './SchoolHeader';
import { SignInFrame } from './SignInFrame';
import { useKept } from './useKept';

type Field = 'password' | 'confirm';

export function FirstPasswordScreen() {
  const t = useT();
  const deps = useSignInFlowDeps();
  const pending = useKept(useClassroom((state) => state.pending));
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<{ field: Field; message: Message } | null>(null);
  const [alert, setAlert] = useState<Alert | null>(null);
  const [expired, setExpired] = useState(false);
  const submitLock = useSubmitLock();
  const focus = useFocusRequest<Field>();
  const leaving = useSubmitLock();

  if (pending === null) return null;
  const rules = passwordRules(pending.kind, pending.fullName, pending.slipPassword, password);
  const name = givenName(pending.fullName, pending.kind === 'STUDENT');

  const onSubmit = (event: FormEvent): void => {
    event.preventDefault();
    void submitLock.run(async () => {
      setError(null);
      setAlert(null);
      const outcome = await saveFirstPassword(deps, pending, { password, confirm });
      switch (outcome.kind) {
        case 'field':
          setError({ field: outcome.field, message: outcome.message });
          focus.request(outcome.field);
          break;
        case 'expired':
          setExpired(true);
          break;
        case 'alert':
          setAlert(outcome.alert);
          break;
        case 'left':
          break;
      }
    });
  };

  const errorOf = (field: Field) => (error?.field === field ? error.message : null);
  const passwordError = errorOf('password');
  const confirmError = errorOf('confirm');

  return (
    <SignInFrame heroTitle="s16.heroTitle" heroText="s16.heroText" testId="first-password-screen">
      <SchoolHeader />
      <h1 className="signin__title">{t('s16.title', { name })}</h1>
      {expired ? (
        <div className="signin__form">
          <AlertBanner
            alert={{ tone: 'warning', title: { key: 's16.expiredTitle' }, text: { key: 's16.expiredText' } }}
            testId="first-password-expired"
          />
          <button
            type="button"
            className="button button--primary button--wide"
            data-testid="relogin-button"
            autoFocus
            onClick={() => void leaving.run(() => backToSignIn(deps))}
          >
            {t('s16.relogin')}
          </button>
        </div>
      ) : (
        <form className="signin__form" onSubmit={onSubmit} noValidate data-testid="first-password-form">
          <p className="signin__sub">{t('s16.sub')}</p>
          {alert && <AlertBanner alert={alert} testId="first-password-alert" />}

          <div className="field">
            <label className="field__label" htmlFor="first-password-new">{t('s16.newPassword')}</label>
            <PasswordInput
              id="first-password-new"
              inputRef={focus.refFor('password')}
              data-testid="new-password-input"
              toggleTestId="new-password-toggle"
              value={password}
              autoComplete="new-password"
              autoFocus
              aria-invalid={passwordError !== null}
              aria-describedby={`first-password-rules${passwordError ? ' first-password-new-error' : ''}`}
              onChange={(event) => {
                setPassword(event.target.value);
                setError(null);
              }}
            />
            {passwordError && (
              <p id="first-password-new-error" className="field__error" data-testid="new-password-error" role="alert">
                {textOf(t, passwordError)}
              </p>
            )}
            <ul className="rules" id="first-password-rules" data-testid="password-rules">
              {rules.map((rule) => (
                <li
                  key={rule.name}
                  className={`rules__item rules__item--${rule.met ? 'met' : 'unmet'}`}
                  data-testid={`rule-${rule.name}`}
                  data-met={rule.met}
                >
                  <span className="rules__mark" aria-hidden="true">{rule.met ? '✓' : '•'}</span>
                  <span>{t(rule.label, rule.vars)}</span>
                  <span className="visually-hidden">{` — ${t(rule.met ? 'ok' : 'notOk')}`}</span>
                </li>
              ))}
            </ul>
          </div>

          <div className="field">
            <label className="field__label" htmlFor="first-password-confirm">{t('s16.confirm')}</label>
            <PasswordInput
              id="first-password-confirm"
              inputRef={focus.refFor('confirm')}
              data-testid="confirm-input"
              toggleTestId="confirm-toggle"
              value={confirm}
              autoComplete="new-password"
              aria-invalid={confirmError !== null}
              aria-describedby={confirmError ? 'first-password-confirm-error' : undefined}
              onChange={(event) => {
                setConfirm(event.target.value);
                setError(null);
              }}
            />
            {confirmError && (
              <p id="first-password-confirm-error" className="field__error" data-testid="confirm-error" role="alert">
                {textOf(t, confirmError)}
              </p>
            )}
          </div>

          <div className="note">
            <p className="note__title">{t('s16.rememberTitle')}</p>
            <p className="note__text">{t('s16.rememberText')}</p>
          </div>

          <button
            type="submit"
            className="button button--primary button--wide"
            data-testid="save-button"
            disabled={submitLock.busy}
          >
            {t(submitLock.busy ? 's16.submitting' : 's16.submit')}
          </button>
          <p className="visually-hidden" role="status">{submitLock.busy ? t('s16.busyHint') : ''}</p>
        </form>
      )}
    </SignInFrame>
  );
}
