/**
 * The session token and the device key. Inside the desktop host both live in the host's
 * credential store; in the browser the session is an HttpOnly cookie and the back end keeps its
 * own device identity, so both read as null there.
 *
 * Host failures in these functions reach the caller as `HostCommandError`.
 */
import { callHost, hostBridge, IS_HOST, type HostBridge } from './hostBridge';
import { pageStorage } from './page';
import { readItem, type StoreSource } from './storage';

export const SESSION_TOKEN_SECRET = 'session-token';
export const DEVICE_KEY_SECRET = 'device-key';
export const DEVICE_KEY_BYTES = 32;

/** A student web app's bearer token, when one shares this origin (read only). */
export const STUDENT_TOKEN_KEY = 'secret:session-token';
export const REPLACE_SESSION_HEADER = 'X-Norvanta-Replace-Session';

export type RandomBytes = (count: number) => Uint8Array;

export const cryptoRandomBytes: RandomBytes = (count) =>
  crypto.getRandomValues(new Uint8Array(count));

export function base64UrlOf(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** A new device key: 32 random bytes as unpadded Base64url (43 characters). */
export function newDeviceKey(random: RandomBytes = cryptoRandomBytes): string {
  return base64UrlOf(random(DEVICE_KEY_BYTES));
}

export interface SessionSecrets {
  getToken(): Promise<string | null>;
  /** Stores the token; null (or an empty token) deletes it. */
  setToken(token: string | null): Promise<void>;
  /** The device key, created and stored on first use; read from the store once per page. */
  getDeviceKey(): Promise<string | null>;
}

async function readSecret(bridge: HostBridge, name: string): Promise<string | null> {
  const value = await callHost(bridge, 'secret_get', { name });
  return typeof value === 'string' && value !== '' ? value : null;
}

export function createSessionSecrets(
  bridge: HostBridge | null,
  random: RandomBytes = cryptoRandomBytes,
): SessionSecrets {
  if (bridge === null) {
    return {
      getToken: async () => null,
      setToken: async () => {},
      getDeviceKey: async () => null,
    };
  }

  // The promise is cached, not the value, so that calls racing on first use share one key.
  let deviceKey: Promise<string> | null = null;

  const loadDeviceKey = async (): Promise<string> => {
    const stored = await readSecret(bridge, DEVICE_KEY_SECRET);
    if (stored !== null) return stored;
    const created = newDeviceKey(random);
    await callHost(bridge, 'secret_set', { name: DEVICE_KEY_SECRET, value: created });
    return created;
  };

  return {
    getToken: () => readSecret(bridge, SESSION_TOKEN_SECRET),
    setToken: async (token) => {
      if (token === null || token === '') {
        await callHost(bridge, 'secret_delete', { name: SESSION_TOKEN_SECRET });
      } else {
        await callHost(bridge, 'secret_set', { name: SESSION_TOKEN_SECRET, value: token });
      }
    },
    getDeviceKey: () => {
      if (deviceKey === null) {
        const loading = loadDeviceKey();
        deviceKey = loading;
        // A failed read or write is not remembered: the next call tries again.
        loading.catch(() => {
          if (deviceKey === loading) deviceKey = null;
        });
      }
      return deviceKey;
    },
  };
}

const pageSecrets = createSessionSecrets(hostBridge());

export const getToken: () => Promise<string | null> = pageSecrets.getToken;
export const setToken: (token: string | null) => Promise<void> = pageSecrets.setToken;
export const getDeviceKey: () => Promise<string | null> = pageSecrets.getDeviceKey;

/**
 * Browser only: the header that asks the back end to replace a student web app's session on
 * this origin. No headers in the desktop host, without such a token, or when storage is blocked.
 */
export function replaceSessionHeadersOf(
  isHost: boolean,
  local: StoreSource,
): Record<string, string> {
  if (isHost) return {};
  const token = readItem(local, STUDENT_TOKEN_KEY);
  return token ? { [REPLACE_SESSION_HEADER]: token } : {};
}

export function replaceSessionHeaders(): Record<string, string> {
  return replaceSessionHeadersOf(IS_HOST, pageStorage('local'));
}
