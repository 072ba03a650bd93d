/**
 * Reads of the page's own globals (location, navigator, storage, new tabs), tolerant of
 * environments where they are missing. Rules elsewhere take these values as parameters.
 */
import type { StoreSource } from './storage';

export interface PageLocation {
  readonly href: string;
  readonly protocol: string;
  readonly host: string;
  readonly hostname: string;
}

export interface BrowserFacts {
  readonly userAgent: string;
  readonly maxTouchPoints: number;
}

export type TabOpener = (url: string, target: string, features: string) => void;

export function pageLocation(): PageLocation | null {
  const loc = (globalThis as { location?: Location }).location;
  if (loc == null) return null;
  return { href: loc.href, protocol: loc.protocol, host: loc.host, hostname: loc.hostname };
}

export function pageBrowserFacts(): BrowserFacts {
  const nav = (globalThis as { navigator?: Navigator }).navigator;
  return {
    userAgent: typeof nav?.userAgent === 'string' ? nav.userAgent : '',
    maxTouchPoints: typeof nav?.maxTouchPoints === 'number' ? nav.maxTouchPoints : 0,
  };
}

/** The page's local or per-tab storage; reading it may throw when the browser blocks storage. */
export function pageStorage(kind: 'local' | 'session'): StoreSource {
  return () => (kind === 'local' ? globalThis.localStorage : globalThis.sessionStorage);
}

export const openPageTab: TabOpener = (url, target, features) => {
  globalThis.open?.(url, target, features);
};
