/**
 * What the page sets up once at start, in this order: the referrer policy, analytics (only when
 * the build names a measurement id), the link opener and the window title, the GraphQL client
 * with the single path for a lost session, join links from the desktop host, and the correction
 * of old addresses. The caller renders the application once the start-up cover has settled.
 */
import type { ApolloClient } from '@apollo/client';
import { setChatLinkOpener } from '@norvanta/classroom-kit';
import { createClassroomClient } from '../graphql';
import { initI18n } from '../../i18n';
import { IS_HOST, currentLink, getToken, onNewLink, openExternalLink, setToken } from '../../lib/shell';
import { pageStorage } from '../../lib/shell/page';
import { listenJoinLinks } from '../join/listenJoinLinks';
import { joinLinkSessionStateOf, type JoinLinkStore } from '../join/joinLinkStore';
import { pageJoinLinkStore } from '../join/useJoinLink';
import { JOIN_PATHS, LEGACY_PATHS, createAppRouter, createSessionReader, type AppRouter } from '../router';
import { installSessionLostHandler } from '../session';
import type { ClassroomStore } from '../signIn/classroomStore';
import { pageClassroomStore } from '../signIn/useClassroom';
import { installAnalytics, measurementIdOf } from './analytics';
import { pageDocumentTitle } from './documentTitle';
import { legacyAddressOf } from './legacyAddress';
import { applyReferrerPolicy } from './referrer';

export interface StartedApp {
  readonly client: ApolloClient;
  readonly store: ClassroomStore;
  readonly joinLink: JoinLinkStore;
  readonly router: AppRouter;
}

/** Starts the page; null when the page is replacing itself with a corrected address. */
export function startApp(): StartedApp | null {
  const location = globalThis.location;

  applyReferrerPolicy(document, location.pathname);
  const measurementId = measurementIdOf(import.meta.env);
  if (measurementId !== null) installAnalytics(measurementId, document, globalThis);

  initI18n();
  // Links in chat messages and review materials open in the system browser inside the desktop
  // host; in a browser they keep their default behaviour.
  setChatLinkOpener(openExternalLink);
  pageDocumentTitle()?.follow();

  const client = createClassroomClient();
  const store = pageClassroomStore();
  const joinLink = pageJoinLinkStore();
  const session = createSessionReader({ client, store, getToken, setToken });
  const router = createAppRouter({ session, classroom: store, joinLink, client });
  installSessionLostHandler(client, {
    signIn: {
      signedOut: () => store.getSnapshot().signedOut,
      reset: store.reset,
      setSignedOut: store.setSignedOut,
    },
    joinLink: joinLinkSessionStateOf(joinLink),
    toLogin: () => void router.navigate({ to: LEGACY_PATHS.login }),
    toEnded: () => void router.navigate({ to: JOIN_PATHS.screen }),
  });

  if (IS_HOST) {
    listenJoinLinks(() => void router.navigate({ to: JOIN_PATHS.screen }), {
      links: { currentLink, onNewLink },
      joinLink,
      session: pageStorage('session'),
      currentPath: () => router.state.location.pathname,
    });
  }

  const corrected = legacyAddressOf(location);
  if (corrected !== null) {
    location.replace(corrected);
    return null;
  }
  return { client, store, joinLink, router };
}
