/**
 * Sign-in in two steps: the school (by its code, looked up while typing) and the account.
 */
import { useEffect, useState, useSyncExternalStore, type FormEvent } from 'react';
import { SIGNED_OUT_KEYS } from '../../app/session';
import {
  canProceed,
  codeStateOf,
  createSchoolLookup,
  findHostSchool,
  findSchool,
  lookupFor,
  submitLogin,
  useClassroom,
  useSignInFlowDeps,
  type Alert,
} from '../../app/signIn';
import { keyed, useT, type AppKey } from '../../i18n';
import { failureOf } from '../../lib/errors';
import { useFocusRequest } from '../../lib/react/useFocusRequest';
import { useOwnedStore } from '../../lib/react/useOwnedStore';
import { useSubmitLock } from '../../lib/react/useSubmitLock';
import { AlertBanner } from './AlertBanner';
import { PasswordInput } from './PasswordInput';
import { SchoolLogo } from './SchoolLogo';
import { SignInFrame } from './SignInFrame';
import { signInStartOf, type SignInStep } from './signInStart';

type Field = 'code' | 'username' | 'password';
type FieldErrors = Partial<Record<Field, AppKey>>;

const without = (errors: FieldErrors, field: Field): FieldErrors => {
  const rest = { ...errors };
  delete rest[field];
  return rest;
};

export function SignInScreen() {
  const t = useT();
  const deps = useSignInFlowDeps();
  const { client, services } = deps;
  const draftUsername = useClassroom((state) => state.draftUsername);
  const signedOut = useClassroom((state) => state.signedOut);
  const notice = useClassroom((state) => state.notice);

  const [start] = useState(() => signInStartOf(services));
  const [recent] = useState(() => (start.mode === 'typed' ? services.recentSchools() : []));
  const lookups = useOwnedStore(() =>
    createSchoolLookup(
      {
        find: (code) => (start.mode === 'host' ? findHostSchool(client) : findSchool(client, code)),
        failureOf,
        timers: services.timers,
        onOnline: services.onOnline,
      },
      { code: start.code, lookup: start.lookup },
    ),
  );
  const { code, lookup } = useSyncExternalStore(lookups.subscribe, lookups.getSnapshot, lookups.getSnapshot);

  const [step, setStep] = useState<SignInStep>(start.step);
  const [codeText, setCodeText] = useState(start.code);
  const [username, setUsername] = useState(draftUsername);
  const [password, setPassword] = useState('');
  const [errors, setErrors] = useState<FieldErrors>({});
  const [alert, setAlert] = useState<Alert | null>(null);
  /** The credentials were refused: the password is what to look at. */
  const [passwordFlagged, setPasswordFlagged] = useState(false);
  const submitLock = useSubmitLock();
  const focus = useFocusRequest<Field>();

  const codeState = codeStateOf(code, lookup);
  const school = lookupFor(code, lookup)?.school ?? null;

  // A remembered code opens at the account step; its school is looked up at once.
  useEffect(() => {
    if (start.step === 'login') lookups.lookNow();
  }, [lookups, start.step]);

  // The code has no school after all: back to the school step (or, for the page's own
  // address, say that it is not a school's).
  useEffect(() => {
    if (step !== 'login' || codeState.state !== 'bad') return;
    if (start.mode === 'host') {
      setAlert({ tone: 'error', title: keyed('s15.hostNoSchool') });
      return;
    }
    setStep('school');
    focus.request('code');
  }, [step, codeState.state, start.mode, focus.request]);

  const toLoginStep = (): void => {
    setStep('login');
    focus.request(username.trim() === '' ? 'username' : 'password');
  };

  const onCodeChange = (value: string): void => {
    setCodeText(value);
    setErrors((was) => without(was, 'code'));
    lookups.edit(value);
  };

  const onNext = (event: FormEvent): void => {
    event.preventDefault();
    if (canProceed(code, lookup)) toLoginStep();
  };

  const changeSchool = (): void => {
    setAlert(null);
    setStep('school');
    focus.request('code');
  };

  const submit = (): void => {
    void submitLock.run(async () => {
      setAlert(null);
      setErrors({});
      setPasswordFlagged(false);
      const outcome = await submitLogin(deps, { code: codeText, username, password, school });
      switch (outcome.kind) {
        case 'code':
          setErrors({ code: outcome.key });
          setStep('school');
          focus.request('code');
          break;
        case 'field':
          setErrors({ [outcome.field]: outcome.key });
          focus.request(outcome.field);
          break;
        case 'alert':
          setAlert(outcome.alert);
          setPasswordFlagged(outcome.focusPassword);
          if (outcome.focusPassword) focus.request('password');
          break;
        case 'left':
          break;
      }
    });
  };

  const onSubmit = (event: FormEvent): void => {
    event.preventDefault();
    submit();
  };

  const quiet = alert === null && !submitLock.busy;
  let banner = null;
  if (alert !== null) {
    banner = <AlertBanner alert={alert} id="signin-alert" testId="signin-alert" onRetry={submit} />;
  } else if (quiet && notice === 'deviceExpired') {
    banner = <AlertBanner alert={{ tone: 'info', title: keyed('s15.deviceExpired') }} testId="signin-notice" />;
  } else if (quiet && signedOut !== null) {
    banner = (
      <AlertBanner
        alert={{
          tone: signedOut === 'LOCKED' ? 'warning' : 'info',
          title: keyed(SIGNED_OUT_KEYS[signedOut] as AppKey),
        }}
        testId="signed-out-banner"
      />
    );
  }

  const codeMessage = errors.code ?? codeState.key;
  const codeBad = errors.code !== undefined || codeState.state === 'bad';

  return (
    <SignInFrame heroTitle="s15.heroTitle" heroText="s15.heroText" testId="signin-screen">
      {step === 'school' ? (
        <form className="signin__form" onSubmit={onNext} noValidate data-testid="school-step">
          <h1 className="signin__title">{t('s15.schoolTitle')}</h1>
          <p className="signin__sub">{t('s15.schoolSub')}</p>
          {banner}

          {recent.length > 0 && (
            <div className="recent">
              <p className="recent__label" id="recent-label">{t('s15.recent')}</p>
              <ul className="recent__list" aria-labelledby="recent-label">
                {recent.map((entry) => (
                  <li key={entry.code}>
                    <button
                      type="button"
                      className="recent__school"
                      data-testid="recent-school"
                      data-code={entry.code}
                      onClick={() => {
                        lookups.choose(entry);
                        setCodeText(entry.code);
                        setErrors({});
                        toLoginStep();
                      }}
                    >
                      <SchoolLogo url={services.assetUrl(entry.logoUrl)} />
                      <span className="recent__name">{entry.name}</span>
                      <span className="recent__code">{entry.code}</span>
                    </button>
                  </li>
                ))}
              </ul>
              <p className="recent__or">{t('s15.recentOr')}</p>
            </div>
          )}

          <div className="field">
            <label className="field__label" htmlFor="signin-code">{t('s15.code')}</label>
            <p className="field__hint" id="signin-code-hint">{t('s15.schoolCodeHint')}</p>
            <input
              id="signin-code"
              ref={focus.refFor('code')}
              className="field__input"
              data-testid="code-input"
              value={codeText}
              placeholder={t('s15.schoolCodePlaceholder')}
              autoComplete="off"
              autoCapitalize="none"
              spellCheck={false}
              autoFocus
              aria-invalid={codeBad}
              aria-describedby="signin-code-hint signin-code-status"
              onChange={(event) => onCodeChange(event.target.value)}
              onBlur={() => lookups.leave()}
            />
            <p
              id="signin-code-status"
              className={`field__status field__status--${errors.code ? 'bad' : codeState.state}`}
              data-testid="code-status"
              data-state={codeState.state}
              aria-live="polite"
            >
              {codeMessage !== null && t(codeMessage)}
            </p>
          </div>

          {codeState.state === 'ok' && school !== null && (
            <div className="school-card" data-testid="school-card">
              <SchoolLogo url={services.assetUrl(school.logoUrl)} size="large" />
              <div>
                <p className="school-card__name">{school.name}</p>
                <p className="school-card__confirm">{t('s15.schoolConfirm')}</p>
              </div>
            </div>
          )}

          <button
            type="submit"
            className="button button--primary button--wide"
            data-testid="next-button"
            disabled={!canProceed(code, lookup)}
          >
            {t('s15.next')}
          </button>
          <p className="signin__help">{t('s15.help')}</p>
        </form>
      ) : (
        <form className="signin__form" onSubmit={onSubmit} noValidate data-testid="login-step">
          <div className="school-banner" data-testid="school-banner">
            <SchoolLogo url={services.assetUrl(school?.logoUrl)} />
            <div className="school-banner__body">
              <p className="school-banner__name">{school?.name ?? code}</p>
              {start.mode === 'typed' && (
                <p className="school-banner__change">
                  {t('s15.notSchool', { school: school?.name ?? code })}{' '}
                  <button type="button" className="link-button" data-testid="change-school" onClick={changeSchool}>
                    {t('s15.changeSchool')}
                  </button>
                </p>
              )}
            </div>
          </div>

          <h1 className="signin__title signin__title--spaced">{t('s15.title')}</h1>
          {banner}

          <div className="field">
            <label className="field__label" htmlFor="signin-username">{t('s15.username')}</label>
            <input
              id="signin-username"
              ref={focus.refFor('username')}
              className="field__input"
              data-testid="username-input"
              value={username}
              autoComplete="username"
              autoCapitalize="none"
              spellCheck={false}
              autoFocus={start.step === 'login' && username === ''}
              aria-invalid={errors.username !== undefined}
              aria-describedby={errors.username ? 'signin-username-error' : undefined}
              onChange={(event) => {
                setUsername(event.target.value);
                setErrors((was) => without(was, 'username'));
              }}
            />
            {errors.username && (
              <p id="signin-username-error" className="field__error" data-testid="username-error">
                {t(errors.username)}
              </p>
            )}
          </div>

          <div className="field">
            <label className="field__label" htmlFor="signin-password">{t('s15.password')}</label>
            <PasswordInput
              id="signin-password"
              inputRef={focus.refFor('password')}
              data-testid="password-input"
              toggleTestId="password-toggle"
              value={password}
              autoComplete="current-password"
              autoFocus={start.step === 'login' && username !== ''}
              aria-invalid={errors.password !== undefined || passwordFlagged}
              aria-describedby={
                errors.password ? 'signin-password-error' : passwordFlagged ? 'signin-alert' : undefined
              }
              onChange={(event) => {
                setPassword(event.target.value);
                setErrors((was) => without(was, 'password'));
              }}
            />
            {errors.password && (
              <p id="signin-password-error" className="field__error" data-testid="password-error">
                {t(errors.password)}
              </p>
            )}
          </div>

          <button
            type="submit"
            className="button button--primary button--wide"
            data-testid="submit-button"
            disabled={submitLock.busy}
          >
            {t(submitLock.busy ? 's15.submitting' : 's15.submit')}
          </button>
          <p className="visually-hidden" role="status">{submitLock.busy ? t('s15.busyHint') : ''}</p>
          <p className="signin__help">{t('s15.help')}</p>
        </form>
      )}
    </SignInFrame>
  );
}
