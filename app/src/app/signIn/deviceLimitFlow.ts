/**
 * Signing another device out to make room for this one.
 */
import { RESOLVE_DEVICE_LIMIT, type LoginResult } from '../../api';
import { EmptyResultError } from '../../lib/errors';
import { HOME_PATH, LEGACY_PATHS } from '../router/paths';
import { resetCache } from './cache';
import type { SignInFlowDeps } from './flowDeps';

export type DeviceLimitOutcome =
  | { readonly kind: 'left' }
  /** Another device slipped in meanwhile: the store holds the new list; choose again. */
  | { readonly kind: 'listChanged' }
  /** Nothing changed; the choice stays. */
  | { readonly kind: 'failed' };

export async function signOutDevice(
  deps: SignInFlowDeps,
  ticket: string,
  deviceId: string,
): Promise<DeviceLimitOutcome> {
  const { client, store, services } = deps;
  let result: LoginResult;
  try {
    const { data } = await client.mutate({
      mutation: RESOLVE_DEVICE_LIMIT,
      variables: { ticket, deviceId },
    });
    if (data?.resolveDeviceLimit == null) throw new EmptyResultError();
    result = data.resolveDeviceLimit;
  } catch {
    return { kind: 'failed' };
  }

  switch (result.status) {
    case 'OK':
      if (result.sessionToken) await services.setToken(result.sessionToken);
      await resetCache(client);
      await deps.navigate(HOME_PATH);
      store.reset();
      return { kind: 'left' };
    case 'DEVICE_LIMIT_REACHED':
      if (result.deviceLimit === null) return { kind: 'failed' };
      store.setDeviceLimit(result.deviceLimit);
      return { kind: 'listChanged' };
    case 'TICKET_EXPIRED':
      store.setDeviceLimit(null);
      store.setNotice('deviceExpired');
      await deps.navigate(LEGACY_PATHS.login);
      return { kind: 'left' };
    default:
      return { kind: 'failed' };
  }
}

/** "Không, quay lại": back to sign-in; no session changes. */
export async function leaveDeviceChoice(deps: SignInFlowDeps): Promise<void> {
  deps.store.setDeviceLimit(null);
  await deps.navigate(LEGACY_PATHS.login);
}
