/**
 * Sending the sign-in form and acting on the answer. The answer decides where the user goes:
 * in, to the first password, to the device choice, or back to the form with an alert. Typed
 * text is never cleared here.
 */
import { LOGIN, type LoginResult, type LoginStatus, type School } from '../../api';
import { keyed, type AppKey } from '../../i18n';
import { EmptyResultError, classifyError, isDeviceKeyMissing } from '../../lib/errors';
import { HOME_PATH, LEGACY_PATHS } from '../router/paths';
import type { Alert } from './alert';
import { findSchool, forgetCachedSignedOutReason, resetCache } from './cache';
import type { SignInFlowDeps } from './flowDeps';
import { CODE_RE, normalizeCode } from './schoolCode';

export interface LoginForm {
  readonly code: string;
  readonly username: string;
  readonly password: string;
  /** The school the code was found to be, when known. */
  readonly school: School | null;
}

export type LoginOutcome =
  /** The code is missing or not a code: back to the school step. */
  | { readonly kind: 'code'; readonly key: AppKey }
  | { readonly kind: 'field'; readonly field: 'username' | 'password'; readonly key: AppKey }
  | { readonly kind: 'alert'; readonly alert: Alert; readonly focusPassword: boolean }
  /** The user was taken to another screen. */
  | { readonly kind: 'left' };

const CREDENTIALS: Alert = {
  tone: 'error',
  title: keyed('s15.credTitle'),
  text: keyed('s15.credText'),
};
const RATE_LIMITED: Alert = { tone: 'error', title: keyed('s15.rateLimited') };

/** The first empty or wrong field of the form, in order code, user name, password. */
export function checkLoginForm(form: LoginForm): LoginOutcome | null {
  const code = normalizeCode(form.code);
  if (code === '') return { kind: 'code', key: 's15.codeRequired' };
  if (!CODE_RE.test(code)) return { kind: 'code', key: 's15.codeNotFound' };
  if (form.username.trim() === '') {
    return { kind: 'field', field: 'username', key: 's15.usernameRequired' };
  }
  if (form.password === '') return { kind: 'field', field: 'password', key: 's15.passwordRequired' };
  return null;
}

/** The alert for an answered sign-in that did not let the user in. */
export function loginStatusAlert(result: LoginResult): Alert {
  switch (result.status) {
    case 'INVALID_CREDENTIALS':
      return CREDENTIALS;
    case 'RATE_LIMITED':
      return RATE_LIMITED;
    case 'STUDENT_USE_APP':
      return { tone: 'info', title: keyed('s15.studentTitle'), text: keyed('s15.studentText') };
    case 'APP_STUDENTS_ONLY':
      return { tone: 'info', title: keyed('s15.adultTitle'), text: keyed('s15.adultText') };
    default: {
      const message = result.message?.trim();
      return message ? { tone: 'error', title: { text: message } } : CREDENTIALS;
    }
  }
}

/** The device's keyring (the host's credential store) failed: its own message, as it said it. */
function keyringAlert(message: string): Alert {
  return { tone: 'error', title: keyed('s15.keyringTitle'), text: { text: message }, retry: true };
}

/** The alert for a sign-in that failed before an answer. */
export function loginFailureAlert(error: unknown): Alert {
  const failure = classifyError(error);
  if (failure.kind === 'network') {
    return {
      tone: 'error',
      title: keyed('s15.networkTitle'),
      text: keyed('s15.networkText'),
      retry: true,
    };
  }
  if (failure.kind === 'host') return keyringAlert(failure.message);
  if (failure.kind === 'graphql') {
    if (failure.code === 'RATE_LIMITED') return RATE_LIMITED;
    if (isDeviceKeyMissing(failure)) {
      return { tone: 'error', title: keyed('s15.deviceTitle'), text: keyed('s15.deviceText') };
    }
    if (failure.message !== '') return { tone: 'error', title: { text: failure.message } };
  }
  return { tone: 'error', title: keyed('s15.serverTitle') };
}

export async function submitLogin(deps: SignInFlowDeps, form: LoginForm): Promise<LoginOutcome> {
  const invalid = checkLoginForm(form);
  if (invalid !== null) return invalid;
  const { client, store, services } = deps;
  const code = normalizeCode(form.code);
  const username = form.username.trim().toLowerCase();
  const password = form.password;

  store.setNotice(null);
  if (store.getSnapshot().signedOut !== null) store.setSignedOut(null);
  forgetCachedSignedOutReason(client);

  let result: LoginResult;
  try {
    const device = await services.deviceInfo();
    const { data } = await client.mutate({
      mutation: LOGIN,
      variables: {
        input: {
          username,
          password,
          surface: 'CLASSROOM',
          client: 'WEB',
          device: { label: device.label, platform: device.platform },
          schoolCode: code,
        },
      },
    });
    if (data?.login == null) throw new EmptyResultError();
    result = data.login;
  } catch (error) {
    return { kind: 'alert', alert: loginFailureAlert(error), focusPassword: false };
  }

  try {
    return await actOnAnswer(deps, code, username, password, form.school, result);
  } catch (error) {
    // The answer let the user on but this device could not keep the session (its store failed).
    console.error('[signIn] không lưu được phiên đăng nhập', error);
    const failure = classifyError(error);
    const alert: Alert =
      failure.kind === 'host' ? keyringAlert(failure.message) : { tone: 'error', title: keyed('s15.serverTitle') };
    return { kind: 'alert', alert, focusPassword: false };
  }
}

/** Answers that carry the user on remember the school for the next time. */
const CARRIES_ON: ReadonlySet<LoginStatus> = new Set([
  'OK',
  'PASSWORD_CHANGE_REQUIRED',
  'DEVICE_LIMIT_REACHED',
]);

async function actOnAnswer(
  deps: SignInFlowDeps,
  code: string,
  username: string,
  password: string,
  known: School | null,
  result: LoginResult,
): Promise<LoginOutcome> {
  const { client, store, services } = deps;
  const carriesOn = CARRIES_ON.has(result.status);

  // The next screens show the school; no session exists yet to ask for it.
  const school = known !== null && known.code === code ? known : null;
  if (school !== null) {
    store.setSchool(school.name, services.assetUrl(school.logoUrl));
  } else {
    findSchool(client, code).then(
      (found) => {
        if (found === null) return;
        store.setSchool(found.name, services.assetUrl(found.logoUrl));
        if (carriesOn) services.rememberRecentSchool(found);
      },
      () => undefined,
    );
  }
  const rememberSchool = (): void => {
    services.rememberSchoolCode(code);
    if (school !== null) services.rememberRecentSchool(school);
  };

  switch (result.status) {
    case 'OK':
      store.setSignedOut(null);
      if (result.sessionToken) await services.setToken(result.sessionToken);
      rememberSchool();
      store.reset();
      await resetCache(client);
      await deps.navigate(HOME_PATH);
      return { kind: 'left' };
    case 'PASSWORD_CHANGE_REQUIRED':
      if (result.passwordChangeTicket === null) break;
      rememberSchool();
      store.setDraftUsername(username);
      store.setPending({
        ticket: result.passwordChangeTicket,
        fullName: result.pendingAccount?.fullName ?? '',
        kind: result.pendingAccount?.kind ?? null,
        slipPassword: password,
        username,
      });
      await deps.navigate(LEGACY_PATHS.firstPassword);
      return { kind: 'left' };
    case 'DEVICE_LIMIT_REACHED':
      if (result.deviceLimit === null) break;
      rememberSchool();
      store.setDraftUsername(username);
      store.setDeviceLimit(result.deviceLimit);
      await deps.navigate(LEGACY_PATHS.deviceLimit);
      return { kind: 'left' };
    default:
      break;
  }
  return {
    kind: 'alert',
    alert: loginStatusAlert(result),
    focusPassword: result.status === 'INVALID_CREDENTIALS',
  };
}
