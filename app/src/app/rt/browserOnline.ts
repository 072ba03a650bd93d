/** Whether the browser believes it has a network, as a store for `useSyncExternalStore`. */
import type { Store } from '@norvanta/classroom-kit';
import type { PageEvents } from '../../lib/rt';

export interface BrowserOnline extends Store<boolean> {
}

export function browserOnlineOf(
  page: PageEvents | null,
  onLine: () => boolean | undefined,
): BrowserOnline {
  return {
    subscribe(listener) {
      if (page === null) return () => {};
      page.addEventListener('online', listener);
      page.addEventListener('offline', listener);
      return () => {
        page.removeEventListener('online', listener);
        page.removeEventListener('offline', listener);
      };
    },
    // Where the browser does not say, assume a network: the socket's own state still counts.
    getSnapshot: () => onLine() !== false,
  };
}

const pageTarget = (): PageEvents | null =>
  typeof globalThis.addEventListener === 'function' ? (globalThis as unknown as PageEvents) : null;

export const pageBrowserOnline: BrowserOnline = browserOnlineOf(
  pageTarget(),
  () => (globalThis as { navigator?: { onLine?: boolean } }).navigator?.onLine,
);
