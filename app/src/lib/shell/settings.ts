/**
 * Endpoints and domains fixed when the interface is built (`VITE_*` variables). A setting the
 * build leaves empty falls back to the local school server's value.
 */
import { pageLocation, type PageLocation } from './page';

export interface BuildSettings {
  /** GraphQL endpoint used inside the desktop host. */
  readonly appApiUrl: string;
  /** GraphQL endpoint used in the browser (usually relative to the school's own address). */
  readonly browserGraphqlUrl: string;
  /** Realtime WebSocket endpoint used inside the desktop host. */
  readonly appWsUrl: string;
  /** Realtime WebSocket endpoint used in the browser. */
  readonly browserWsUrl: string;
  /** Host-name suffix after which a browser page's school code is read. */
  readonly baseDomain: string;
  /** Domain printed in school web addresses shown to users. */
  readonly publicDomain: string;
}

/** The build's variables, as `import.meta.env` gives them. */
export type BuildEnv = Readonly<Record<string, unknown>>;

export const DEFAULT_APP_API_URL = 'http://127.0.0.1:58081/edu/graphql';
export const DEFAULT_BROWSER_GRAPHQL_URL = '/edu/graphql';
export const DEFAULT_APP_WS_URL = 'ws://127.0.0.1:58081/edu/ws';
export const DEFAULT_BASE_DOMAIN = 'localhost';
export const DEFAULT_PUBLIC_DOMAIN = 'norvanta.vn';

const PAGE_WS_PATH = '/edu/ws';

/** The realtime endpoint on the page's own host; "ws://localhost/edu/ws" without a page host. */
export function pageWsUrl(page: Pick<PageLocation, 'protocol' | 'host'> | null): string {
  if (page == null || page.host === '') return `ws://localhost${PAGE_WS_PATH}`;
  const scheme = page.protocol === 'https:' ? 'wss' : 'ws';
  return `${scheme}://${page.host}${PAGE_WS_PATH}`;
}

function setting(env: BuildEnv, name: string): string | null {
  const value = env[name];
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

export function settingsOf(
  env: BuildEnv,
  page: Pick<PageLocation, 'protocol' | 'host'> | null,
): BuildSettings {
  return {
    appApiUrl: setting(env, 'VITE_APP_API_URL') ?? DEFAULT_APP_API_URL,
    browserGraphqlUrl: setting(env, 'VITE_BROWSER_GRAPHQL_URL') ?? DEFAULT_BROWSER_GRAPHQL_URL,
    appWsUrl: setting(env, 'VITE_APP_WS_URL') ?? DEFAULT_APP_WS_URL,
    browserWsUrl: setting(env, 'VITE_BROWSER_WS_URL') ?? pageWsUrl(page),
    baseDomain: setting(env, 'VITE_BASE_DOMAIN') ?? DEFAULT_BASE_DOMAIN,
    publicDomain: setting(env, 'VITE_PUBLIC_DOMAIN') ?? DEFAULT_PUBLIC_DOMAIN,
  };
}

export const SETTINGS: BuildSettings = settingsOf(import.meta.env, pageLocation());
