/**
 * What the page sets up once at start: the translation service, the GraphQL client, the
 * sign-in store, the router, and the single path for a lost session.
 */
import type { ApolloClient } from '@apollo/client';
import { createClassroomClient } from '../graphql';
import { initI18n } from '../../i18n';
import { getToken, setToken } from '../../lib/shell';
import { createAppRouter, createSessionReader, LEGACY_PATHS, type AppRouter } from '../router';
import { installSessionLostHandler, type JoinLinkSessionState } from '../session';
import type { ClassroomStore } from '../signIn/classroomStore';
import { pageClassroomStore } from '../signIn/useClassroom';

export interface StartedApp {
  readonly client: ApolloClient;
  readonly store: ClassroomStore;
  readonly router: AppRouter;
}

/** Join links are not handled by this client yet: a tab is never in a join-link session. */
const NO_JOIN_LINK: JoinLinkSessionState = {
  entered: () => false,
  ended: () => false,
  end: () => undefined,
};

export function startApp(): StartedApp {
  initI18n();
  const client = createClassroomClient();
  const store = pageClassroomStore();
  const session = createSessionReader({ client, store, getToken, setToken });
  const router = createAppRouter({ session, classroom: store });
  const toLogin = (): void => {
    void router.navigate({ to: LEGACY_PATHS.login });
  };
  installSessionLostHandler(client, {
    signIn: {
      signedOut: () => store.getSnapshot().signedOut,
      reset: store.reset,
      setSignedOut: store.setSignedOut,
    },
    joinLink: NO_JOIN_LINK,
    toLogin,
    toEnded: toLogin,
  });
  return { client, store, router };
}
