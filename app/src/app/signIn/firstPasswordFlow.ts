/**
 * Saving the first password. The rules are checked here before anything is sent; the server
 * checks them again.
 */
import { COMPLETE_FIRST_PASSWORD, type LoginResult } from '../../api';
import { keyed, type Message } from '../../i18n';
import { EmptyResultError, classifyError } from '../../lib/errors';
import { HOME_PATH, LEGACY_PATHS } from '../router/paths';
import type { Alert } from './alert';
import { resetCache } from './cache';
import type { PendingFirstPassword } from './classroomStore';
import type { SignInFlowDeps } from './flowDeps';
import { firstFailedRule, passwordRules } from './passwordRules';

export interface FirstPasswordForm {
  readonly password: string;
  readonly confirm: string;
}

export type FirstPasswordOutcome =
  /** A message under one of the two fields, which gets the focus. */
  | { readonly kind: 'field'; readonly field: 'password' | 'confirm'; readonly message: Message }
  /** The ticket is gone: the user signs in again with the slip password. */
  | { readonly kind: 'expired' }
  | { readonly kind: 'alert'; readonly alert: Alert }
  | { readonly kind: 'left' };

/** The first thing wrong with the form before it can be sent, or null. */
export function checkFirstPassword(
  pending: PendingFirstPassword,
  form: FirstPasswordForm,
): FirstPasswordOutcome | null {
  const failed = firstFailedRule(
    passwordRules(pending.kind, pending.fullName, pending.slipPassword, form.password),
  );
  if (failed !== null) return { kind: 'field', field: 'password', message: keyed(failed.fix) };
  if (form.confirm === '') {
    return { kind: 'field', field: 'confirm', message: keyed('s16.confirmEmpty') };
  }
  if (form.confirm !== form.password) {
    return { kind: 'field', field: 'confirm', message: keyed('s16.mismatch') };
  }
  return null;
}

function serverSentence(...candidates: (string | null | undefined)[]): Message | null {
  const text = candidates.map((candidate) => candidate?.trim() ?? '').find((c) => c !== '');
  return text === undefined ? null : { text };
}

/** What an answer other than `OK` and `DEVICE_LIMIT_REACHED` means for the screen. */
export function firstPasswordStatusOutcome(result: LoginResult): FirstPasswordOutcome {
  switch (result.status) {
    case 'INVALID_NEW_PASSWORD':
      return {
        kind: 'field',
        field: 'password',
        message:
          serverSentence(result.fieldErrors[0]?.message, result.message) ??
          keyed('s15.serverTitle'),
      };
    case 'RATE_LIMITED':
      return {
        kind: 'field',
        field: 'password',
        message: serverSentence(result.message) ?? keyed('s15.rateLimited'),
      };
    default:
      // The ticket expired or was used.
      return { kind: 'expired' };
  }
}

/** What a failure before an answer means for the screen. */
export function firstPasswordFailureOutcome(error: unknown): FirstPasswordOutcome {
  const failure = classifyError(error);
  if (failure.kind === 'graphql') {
    if (failure.code === 'RATE_LIMITED') {
      return {
        kind: 'field',
        field: 'password',
        message: serverSentence(failure.message) ?? keyed('s15.rateLimited'),
      };
    }
    return { kind: 'expired' };
  }
  return {
    kind: 'alert',
    alert: {
      tone: 'error',
      title: keyed(failure.kind === 'network' ? 's16.networkTitle' : 's15.serverTitle'),
      text: keyed('s16.networkText'),
    },
  };
}

export async function saveFirstPassword(
  deps: SignInFlowDeps,
  pending: PendingFirstPassword,
  form: FirstPasswordForm,
): Promise<FirstPasswordOutcome> {
  const invalid = checkFirstPassword(pending, form);
  if (invalid !== null) return invalid;
  const { client, store, services } = deps;

  let result: LoginResult;
  try {
    const { data } = await client.mutate({
      mutation: COMPLETE_FIRST_PASSWORD,
      variables: { input: { ticket: pending.ticket, newPassword: form.password } },
    });
    if (data?.completeFirstPasswordChange == null) throw new EmptyResultError();
    result = data.completeFirstPasswordChange;
  } catch (error) {
    return firstPasswordFailureOutcome(error);
  }

  switch (result.status) {
    case 'OK':
      if (result.sessionToken) await services.setToken(result.sessionToken);
      store.setFlash({ kind: 'success', title: 's18.flash.pwSaved' });
      await resetCache(client);
      await deps.navigate(HOME_PATH);
      // Only after leaving: without `pending` this screen would send itself to sign-in.
      store.reset();
      return { kind: 'left' };
    case 'DEVICE_LIMIT_REACHED':
      if (result.deviceLimit === null) return { kind: 'expired' };
      store.setPending(null);
      store.setDeviceLimit(result.deviceLimit);
      await deps.navigate(LEGACY_PATHS.deviceLimit);
      return { kind: 'left' };
    default:
      return firstPasswordStatusOutcome(result);
  }
}

/** Back to sign-in after the ticket expired: the user name is refilled there, never the password. */
export async function backToSignIn(deps: SignInFlowDeps): Promise<void> {
  deps.store.setPending(null);
  deps.store.setNotice(null);
  await deps.navigate(LEGACY_PATHS.login);
}
