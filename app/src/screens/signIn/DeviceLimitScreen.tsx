/**
 * Device admission: the account is open on as many devices as the school allows, so the user
 * picks one to sign out before this one can enter.
 */
import { useMemo, useState, type FormEvent } from 'react';
import {
  deviceRowsOf,
  leaveDeviceChoice,
  signOutDevice,
  useClassroom,
  useSignInFlowDeps,
  useSignInServices,
} from '../../app/signIn';
import { keyed, useT } from '../../i18n';
import { useFocusRequest } from '../../lib/react/useFocusRequest';
import { useSubmitLock } from '../../lib/react/useSubmitLock';
import { AlertBanner } from './AlertBanner';
import { SchoolHeader } from './SchoolHeader';
import { SignInFrame } from './SignInFrame';
import { useKept } from './useKept';

type Problem = 'pick' | 'listChanged' | 'failed';

export function DeviceLimitScreen() {
  const t = useT();
  const deps = useSignInFlowDeps();
  const services = useSignInServices();
  const limit = useKept(useClassroom((state) => state.deviceLimit));
  const [chosen, setChosen] = useState<string | null>(null);
  const [problem, setProblem] = useState<{ kind: Problem; n: number } | null>(null);
  const submitLock = useSubmitLock();
  const leaving = useSubmitLock();
  const focus = useFocusRequest<'first'>();
  const rows = useMemo(() => (limit === null ? null : deviceRowsOf(limit, services.now(), t)), [limit, services, t]);

  if (limit === null || rows === null) return null;

  // Each announcement gets a fresh element, so saying the same thing twice is heard twice.
  const announce = (kind: Problem): void => setProblem((was) => ({ kind, n: (was?.n ?? 0) + 1 }));

  const onSubmit = (event: FormEvent): void => {
    event.preventDefault();
    if (chosen === null) {
      announce('pick');
      focus.request('first');
      return;
    }
    void submitLock.run(async () => {
      setProblem(null);
      const outcome = await signOutDevice(deps, limit.ticket, chosen);
      if (outcome.kind === 'listChanged') {
        setChosen(null);
        announce('listChanged');
      } else if (outcome.kind === 'failed') {
        announce('failed');
      }
    });
  };

  return (
    <SignInFrame heroTitle="s17.heroTitle" heroText="s17.heroText" testId="device-limit-screen">
      <SchoolHeader />
      <div className="devices__head">
        <h1 className="signin__title">{t('s17.title', { count: limit.others.length })}</h1>
        <p className="devices__max" data-testid="device-max">{t('s17.sub', { max: limit.maxDevices })}</p>
      </div>

      {problem?.kind === 'listChanged' && (
        <AlertBanner key={problem.n} alert={{ tone: 'info', title: keyed('s17.listChanged') }} testId="devices-changed" />
      )}
      {problem?.kind === 'failed' && (
        <AlertBanner
          key={problem.n}
          alert={{ tone: 'error', title: keyed('s17.failedTitle'), text: keyed('s17.failedText') }}
          testId="devices-failed"
        />
      )}

      <div className="device device--current" data-testid="current-device">
        <p className="device__tag">{t('s17.currentTitle')}</p>
        <p className="device__title">{rows.current.title}</p>
        <p className="device__line">{t('s17.currentText')}</p>
      </div>

      <form className="signin__form" onSubmit={onSubmit} noValidate>
        <fieldset className="devices" aria-describedby={problem?.kind === 'pick' ? 'devices-pick' : undefined}>
          <legend className="devices__legend">{t('s17.legend')}</legend>
          {rows.others.map((row, index) => {
            const selected = chosen === row.id;
            return (
              <label
                key={row.id}
                className={`device device--choice${selected ? ' device--chosen' : ''}`}
                data-testid="device-row"
                data-device-id={row.id}
              >
                <input
                  type="radio"
                  name="device"
                  value={row.id}
                  ref={index === 0 ? focus.refFor('first') : undefined}
                  checked={selected}
                  disabled={submitLock.busy}
                  onChange={() => {
                    setChosen(row.id);
                    if (problem?.kind === 'pick') setProblem(null);
                  }}
                />
                <span className="device__body">
                  <span className="device__title">{row.title}</span>
                  {row.lastUsed && <span className="device__line" data-testid="device-last-used">{row.lastUsed}</span>}
                  {row.created && <span className="device__line" data-testid="device-created">{row.created}</span>}
                  {selected && submitLock.busy && (
                    <span className="device__busy" role="status">{t('s17.signingOut')}</span>
                  )}
                </span>
              </label>
            );
          })}
        </fieldset>
        {problem?.kind === 'pick' && (
          <p key={problem.n} id="devices-pick" className="field__error" role="alert" data-testid="devices-pick">
            {t('s17.pick')}
          </p>
        )}

        <button
          type="submit"
          className="button button--primary button--wide"
          data-testid="sign-out-device-button"
          disabled={submitLock.busy}
        >
          {t(submitLock.busy ? 's17.submitting' : 's17.submit')}
        </button>
        <button
          type="button"
          className="button button--ghost button--wide"
          data-testid="device-back-button"
          disabled={submitLock.busy}
          onClick={() => void leaving.run(() => leaveDeviceChoice(deps))}
        >
          {t('s17.back')}
        </button>
        <p className="signin__help">{t('s17.help')}</p>
      </form>
    </SignInFrame>
  );
}
