/**
 * The links the operating system handed to the desktop host (join links): the current one,
 * which the host keeps across page reloads, and the ones that arrive while it runs.
 */
import { callHost, hostBridge, type HostBridge } from './hostBridge';

export const NEW_LINK_EVENT = 'new_link';

/** A list of URL strings, or null for anything else. */
export function linkListOf(raw: unknown): string[] | null {
  if (!Array.isArray(raw) || !raw.every((item) => typeof item === 'string')) return null;
  return [...(raw as string[])];
}

export interface HostLinks {
  /** The link(s) that started the host, or null (none, in the browser, or unreadable). */
  currentLink(): Promise<string[] | null>;
  /** Subscribes to links received while running; returns the unsubscribe function. */
  onNewLink(cb: (links: string[]) => void): () => void;
}

export function hostLinksOf(bridge: HostBridge | null): HostLinks {
  if (bridge === null) {
    return { currentLink: async () => null, onNewLink: () => () => {} };
  }
  return {
    currentLink: async () => {
      try {
        return linkListOf(await callHost(bridge, 'current_link'));
      } catch (err) {
        console.warn('[shell] không đọc được đường dẫn mở ứng dụng', err);
        return null;
      }
    },
    onNewLink: (cb) =>
      bridge.listen(NEW_LINK_EVENT, (payload) => {
        const links = linkListOf(payload);
        if (links !== null) cb(links);
      }),
  };
}

const pageLinks = hostLinksOf(hostBridge());

export const currentLink: () => Promise<string[] | null> = pageLinks.currentLink;
export const onNewLink: (cb: (links: string[]) => void) => () => void = pageLinks.onNewLink;
