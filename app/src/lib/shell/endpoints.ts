/**
 * Which shell the interface runs in and every endpoint derived from the build settings.
 * The back end's context path differs per environment, so nothing here assumes a prefix: all
 * endpoints come from the two configured URLs.
 */
import { IS_HOST } from './hostBridge';
import { pageLocation } from './page';
import { getToken } from './secrets';
import { SETTINGS, type BuildSettings } from './settings';

export { IS_HOST };

export type ShellKind = 'browser' | 'desktop';

export const SHELL: ShellKind = IS_HOST ? 'desktop' : 'browser';

/** Sessions travel as a bearer token exactly in the desktop host (a cookie in the browser). */
export const BEARER: boolean = IS_HOST;

export const RT_PROTOCOL = 'norvanta.rt.v1';
export const COLLAB_PROTOCOL = 'norvanta.collab.v1';

// ---- pure rules -------------------------------------------------------------------------------

/** Appends the school code as query parameter `school`; no code → the URL unchanged. */
export function withSchoolParam(url: string, code: string | null | undefined): string {
  if (!code) return url;
  return `${url}${url.includes('?') ? '&' : '?'}school=${encodeURIComponent(code)}`;
}

/** The collaboration socket beside a realtime socket: a final `/ws` path segment becomes `/collab`. */
export function collabUrlOf(rtUrl: string): string {
  const queryAt = rtUrl.indexOf('?');
  const base = queryAt < 0 ? rtUrl : rtUrl.slice(0, queryAt);
  const query = queryAt < 0 ? '' : rtUrl.slice(queryAt);
  const schemeEnd = base.indexOf('://');
  const pathAt = schemeEnd < 0 ? 0 : base.indexOf('/', schemeEnd + 3);
  // Only a path segment counts: "wss://ws" is a host called ws, not a path.
  if (pathAt < 0 || !base.endsWith('/ws') || base.length - '/ws'.length < pathAt) return rtUrl;
  return `${base.slice(0, -'/ws'.length)}/collab${query}`;
}

/** Base of the board's HTTP reads: the GraphQL URL with a trailing `/graphql` replaced by `/collab`. */
export function collabHttpOf(graphqlUrl: string): string {
  return graphqlUrl.endsWith('/graphql')
    ? `${graphqlUrl.slice(0, -'/graphql'.length)}/collab`
    : graphqlUrl;
}

/**
 * A resource path from the back end made usable: root-relative paths are resolved against the
 * GraphQL endpoint (itself resolved against the page address); other paths are kept as they are.
 */
export function assetUrlOf(
  path: string | null | undefined,
  graphqlUrl: string,
  pageHref: string | undefined,
): string | null {
  if (path == null || path === '') return null;
  if (!path.startsWith('/')) return path;
  try {
    return new URL(path, new URL(graphqlUrl, pageHref)).href;
  } catch {
    return path;
  }
}

/**
 * The school code in a browser page's host name (`<code>.<base domain>`); null in the desktop
 * host, for the API host, and for anything that is not exactly one label in front of the base.
 */
export function hostSchoolCodeOf(
  isHost: boolean,
  hostName: string,
  baseDomain: string,
): string | null {
  if (isHost) return null;
  const host = hostName.toLowerCase();
  const suffix = `.${baseDomain.toLowerCase()}`;
  if (!host.endsWith(suffix)) return null;
  const code = host.slice(0, -suffix.length);
  return code !== '' && !code.includes('.') && code !== 'api' ? code : null;
}

export function schoolWebAddressOf(code: string, publicDomain: string): string {
  return `${code}.${publicDomain}`;
}

/** Socket subprotocols: the bearer token first when one is stored, then the channel's protocol. */
export function protocolsWith(token: string | null, protocol: string): string[] {
  return token ? [`bearer.${token}`, protocol] : [protocol];
}

export interface ShellEndpoints {
  readonly graphqlUrl: string;
  readonly rtUrl: string;
  readonly collabUrl: string;
  readonly collabHttp: string;
}

export function endpointsOf(
  isHost: boolean,
  settings: BuildSettings,
  schoolCode: string | null,
): ShellEndpoints {
  const graphqlUrl = isHost ? settings.appApiUrl : settings.browserGraphqlUrl;
  const rtUrl = isHost ? settings.appWsUrl : withSchoolParam(settings.browserWsUrl, schoolCode);
  return { graphqlUrl, rtUrl, collabUrl: collabUrlOf(rtUrl), collabHttp: collabHttpOf(graphqlUrl) };
}

// ---- this page --------------------------------------------------------------------------------

export function hostSchoolCode(): string | null {
  return hostSchoolCodeOf(IS_HOST, pageLocation()?.hostname ?? '', SETTINGS.baseDomain);
}

const PAGE_ENDPOINTS = endpointsOf(IS_HOST, SETTINGS, hostSchoolCode());

export const GRAPHQL_URL: string = PAGE_ENDPOINTS.graphqlUrl;
export const RT_URL: string = PAGE_ENDPOINTS.rtUrl;
export const COLLAB_URL: string = PAGE_ENDPOINTS.collabUrl;
export const COLLAB_HTTP: string = PAGE_ENDPOINTS.collabHttp;

export function bffAssetUrl(path: string | null | undefined): string | null {
  return assetUrlOf(path, GRAPHQL_URL, pageLocation()?.href);
}

/** Where a school's web page is, for sentences that tell a user. */
export function schoolWebAddress(code: string): string {
  return schoolWebAddressOf(code, SETTINGS.publicDomain);
}

/** Asked again on every connection attempt: the stored token may have changed. */
export async function rtProtocols(): Promise<string[]> {
  return protocolsWith(await getToken(), RT_PROTOCOL);
}

export async function collabProtocols(): Promise<string[]> {
  return protocolsWith(await getToken(), COLLAB_PROTOCOL);
}
