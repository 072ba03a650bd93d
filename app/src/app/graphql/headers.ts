/**
 * What every GraphQL request carries, by shell. The desktop host sends its session as a bearer
 * token and never sends cookies; the browser relies on the classroom's session and device
 * cookies and names the page's school.
 */
import {
  SHELL,
  getDeviceKey,
  getToken,
  hostSchoolCode,
  type ShellKind,
} from '../../lib/shell';
import { REQUEST_ID_HEADER } from './requestId';

export const REQUESTED_WITH_HEADER = 'X-Requested-With';
export const REQUESTED_WITH = 'norvanta';
export const DEVICE_HEADER = 'X-Norvanta-Device';
export const SURFACE_HEADER = 'X-Norvanta-Surface';
export const SURFACE = 'classroom';
export const SCHOOL_HEADER = 'X-Norvanta-School';

export interface RequestFacts {
  /** Desktop: the stored session token. */
  readonly token: string | null;
  /** Desktop: the device key. */
  readonly deviceKey: string | null;
  /** Browser: the school code of the page's address. */
  readonly schoolCode: string | null;
  readonly requestId: string;
}

export function requestHeadersOf(shell: ShellKind, facts: RequestFacts): Record<string, string> {
  const headers: Record<string, string> = {
    [REQUESTED_WITH_HEADER]: REQUESTED_WITH,
    [REQUEST_ID_HEADER]: facts.requestId,
  };
  if (shell === 'desktop') {
    if (facts.token) headers.Authorization = `Bearer ${facts.token}`;
    if (facts.deviceKey) headers[DEVICE_HEADER] = facts.deviceKey;
  } else {
    headers[SURFACE_HEADER] = SURFACE;
    if (facts.schoolCode) headers[SCHOOL_HEADER] = facts.schoolCode;
  }
  return headers;
}

export function credentialsOf(shell: ShellKind): RequestCredentials {
  return shell === 'desktop' ? 'omit' : 'include';
}

/** Where the header stage reads its facts; the defaults are this page's shell. */
export interface HeaderSource {
  readonly shell: ShellKind;
  getToken(): Promise<string | null>;
  getDeviceKey(): Promise<string | null>;
  schoolCode(): string | null;
}

export const pageHeaderSource: HeaderSource = {
  shell: SHELL,
  getToken,
  getDeviceKey,
  schoolCode: hostSchoolCode,
};

/** The facts of one request; the token is read again for every request (it may change). */
export async function requestFactsOf(
  source: HeaderSource,
  requestId: string,
): Promise<RequestFacts> {
  if (source.shell === 'desktop') {
    const [token, deviceKey] = await Promise.all([source.getToken(), source.getDeviceKey()]);
    return { token, deviceKey, schoolCode: null, requestId };
  }
  return { token: null, deviceKey: null, schoolCode: source.schoolCode(), requestId };
}
