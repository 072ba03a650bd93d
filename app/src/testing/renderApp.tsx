/**
 * Renders the whole application (router, GraphQL client, sign-in store) at an address, against
 * a fake school server and fake page services, for screen tests.
 */
import { ApolloProvider } from '@apollo/client/react';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { render, type RenderResult } from '@testing-library/react';
import { createClassroomClient } from '../app/graphql';
import {
  JoinLinkStoreProvider,
  JoinServicesContext,
  createJoinLinkStore,
  type JoinLinkStore,
  type JoinServices,
} from '../app/join';
import { createAppRouter, createSessionReader, type AppRouter } from '../app/router';
import {
  ClassroomStoreProvider,
  SignInServicesContext,
  createClassroomStore,
  withRecentSchool,
  type ClassroomStore,
  type RecentSchool,
  type SignInServices,
} from '../app/signIn';
import { initI18n } from '../i18n';
import { fakeSchoolServer, type FakeSchoolServer, type OperationHandler } from './fakeSchoolServer';
import { manualTimers, type ManualTimers } from './manualTimers';

export interface RenderAppOptions {
  readonly handlers?: Record<string, OperationHandler>;
  /** The desktop host (default) or a browser page. */
  readonly isHost?: boolean;
  readonly hostSchoolCode?: string | null;
  readonly rememberedCode?: string;
  readonly recent?: readonly RecentSchool[];
  readonly token?: string | null;
  /** The stored signed-out note. */
  readonly signedOutNote?: string | null;
  readonly now?: number;
  /** Puts the sign-in store into a state before the first render. */
  readonly prepare?: (store: ClassroomStore) => void;
  /** This tab's stored join link (session storage), as JSON. */
  readonly joinLinkStored?: string | null;
  /** The join page's collaborators, over test defaults. */
  readonly join?: Partial<JoinServices>;
}

export interface AppHarness extends RenderResult {
  readonly server: FakeSchoolServer;
  readonly store: ClassroomStore;
  readonly router: AppRouter;
  readonly timers: ManualTimers;
  readonly services: SignInServices;
  readonly joinLink: JoinLinkStore;
  /** The join page's collaborators as the screen got them. */
  readonly joinServices: JoinServices;
  /** Addresses the page was replaced with, in order. */
  readonly replaced: string[];
  /** App links the page tried to open, in order. */
  readonly launched: string[];
  /** The tab's session storage. */
  readonly session: Map<string, string>;
  /** Every `setToken` call, in order. */
  readonly tokens: (string | null)[];
  /** The remembered values as they are now. */
  remembered(): { code: string; recent: readonly RecentSchool[]; note: string | null };
  /** The browser comes back online. */
  goOnline(): void;
  path(): string;
}

export const TEST_NOW = Date.parse('2026-12-13T12:00:00Z');

export function renderApp(path: string, options: RenderAppOptions = {}): AppHarness {
  initI18n();
  const server = fakeSchoolServer(options.handlers);
  const timers = manualTimers();
  const now = options.now ?? TEST_NOW;
  const tokens: (string | null)[] = [];
  const onlineListeners = new Set<() => void>();
  let token = options.token ?? null;
  let code = options.rememberedCode ?? '';
  let recent: readonly RecentSchool[] = options.recent ?? [];
  let note = options.signedOutNote ?? null;

  const services: SignInServices = {
    isHost: options.isHost ?? true,
    deviceInfo: async () => ({ platform: 'WINDOWS', label: 'Máy thử' }),
    getToken: async () => token,
    setToken: async (next) => {
      tokens.push(next);
      token = next;
    },
    rememberedSchoolCode: () => code,
    rememberSchoolCode: (next) => {
      code = next;
    },
    recentSchools: () => [...recent],
    rememberRecentSchool: (school) => {
      recent = withRecentSchool(recent, school);
    },
    hostSchoolCode: () => options.hostSchoolCode ?? null,
    assetUrl: (assetPath) => (assetPath ? `https://school.test${assetPath}` : null),
    timers,
    onOnline(listener) {
      onlineListeners.add(listener);
      return () => onlineListeners.delete(listener);
    },
    now: () => now,
  };

  const client = createClassroomClient({
    uri: 'https://school.test/edu/graphql',
    fetch: server.fetch,
    headers: {
      shell: services.isHost ? 'desktop' : 'browser',
      getToken: services.getToken,
      getDeviceKey: async () => 'device-key',
      schoolCode: services.hostSchoolCode,
    },
    onSessionLost: () => undefined,
  });
  const store = createClassroomStore({
    now: () => now,
    note: {
      read: () => note?.split('|')[0] ?? null,
      write: (reason, at) => {
        note = reason === null ? null : `${reason}|${at}`;
      },
    },
  });
  options.prepare?.(store);
  const sessionStorage = new Map<string, string>();
  if (options.joinLinkStored != null) sessionStorage.set('norvanta.edu.joinLink', options.joinLinkStored);
  const sessionSource = () => ({
    getItem: (key: string) => sessionStorage.get(key) ?? null,
    setItem: (key: string, value: string) => void sessionStorage.set(key, value),
    removeItem: (key: string) => void sessionStorage.delete(key),
  });
  const joinLink = createJoinLinkStore(sessionSource);
  const replaced: string[] = [];
  const launched: string[] = [];
  const joinServices: JoinServices = {
    isHost: services.isHost,
    desktopBrowser: true,
    studentWebUrl: 'https://hoc.test',
    hostSchoolCode: services.hostSchoolCode,
    deviceInfo: services.deviceInfo,
    setToken: services.setToken,
    replaceSessionHeaders: () => ({}),
    pickCardSession: (subjectId, sessionId) =>
      void sessionStorage.set('norvanta.edu.cardSession', JSON.stringify({ subjectId, sessionId })),
    markResume: (at) => void sessionStorage.set('norvanta.boot-resume', String(at)),
    page: {
      launch: (url) => void launched.push(url),
      replace: (url) => void replaced.push(url),
      onLeft: () => () => undefined,
      hasUserActivation: () => true,
      onFirstActivation: () => () => undefined,
    },
    timers,
    now: () => now + timers.now(),
    ...options.join,
  };
  const session = createSessionReader({
    client,
    store,
    getToken: services.getToken,
    setToken: services.setToken,
  });
  const router = createAppRouter(
    { session, classroom: store, joinLink, client },
    createMemoryHistory({ initialEntries: [path] }),
  );

  const rendered = render(
    <ApolloProvider client={client}>
      <ClassroomStoreProvider store={store}>
        <JoinLinkStoreProvider store={joinLink}>
          <SignInServicesContext.Provider value={services}>
            <JoinServicesContext.Provider value={joinServices}>
              <RouterProvider router={router} />
            </JoinServicesContext.Provider>
          </SignInServicesContext.Provider>
        </JoinLinkStoreProvider>
      </ClassroomStoreProvider>
    </ApolloProvider>,
  );

  return {
    ...rendered,
    server,
    store,
    router,
    timers,
    services,
    joinLink,
    joinServices,
    replaced,
    launched,
    session: sessionStorage,
    tokens,
    remembered: () => ({ code, recent, note }),
    goOnline: () => {
      for (const listener of [...onlineListeners]) listener();
    },
    path: () => router.state.location.pathname,
  };
}
