/**
 * Join links that the operating system hands to the desktop host: the one the host was started
 * with (which it keeps returning, also after the page reloads) and the ones that arrive while it
 * runs. A link opens the join screen, except while a class is in progress: a teacher is never
 * pulled out of a live room.
 */
import type { HostLinks } from '../../lib/shell/hostLinks';
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';
import { isLiveRoomPath } from '../router/paths';
import { parseJoinLink } from './joinToken';
import type { JoinLinkStore } from './joinLinkStore';

/** The last start link this tab has acted on, as the JSON of the host's list. */
export const DEEP_LINK_CURRENT_KEY = 'norvanta.edu.deepLinkCurrent';

export interface JoinLinkListenerDeps {
  readonly links: HostLinks;
  readonly joinLink: Pick<JoinLinkStore, 'open'>;
  /** This tab's session storage. */
  readonly session: StoreSource;
  /** The current address's path. */
  currentPath(): string;
}

/** The token of the first URL in the list that is a join link, or null. */
export function joinTokenOfLinks(links: readonly string[]): string | null {
  for (const link of links) {
    const token = parseJoinLink(link);
    if (token !== null) return token;
  }
  return null;
}

/** Starts listening; `go` shows the join screen. Returns the function that stops listening. */
export function listenJoinLinks(go: () => void, deps: JoinLinkListenerDeps): () => void {
  let stopped = false;

  const handle = (links: readonly string[]): void => {
    if (stopped) return;
    const token = joinTokenOfLinks(links);
    if (token === null || isLiveRoomPath(deps.currentPath())) return;
    deps.joinLink.open(token);
    go();
  };

  void deps.links.currentLink().then((links) => {
    if (stopped || links === null || links.length === 0) return;
    const seen = JSON.stringify(links);
    // The host repeats its start link after every reload: act on it once per tab.
    if (readItem(deps.session, DEEP_LINK_CURRENT_KEY) === seen) return;
    writeItem(deps.session, DEEP_LINK_CURRENT_KEY, seen);
    handle(links);
  });
  const unsubscribe = deps.links.onNewLink(handle);

  return () => {
    stopped = true;
    unsubscribe();
  };
}
