/**
 * Renders My Day at `/` against a fake school server, with time, the page's visibility and its
 * storage in the test's hands. Every other address renders a marker naming the path, so tests
 * see where a click went.
 */
import { ApolloProvider } from '@apollo/client/react';
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Outlet,
  RouterProvider,
  useLocation,
} from '@tanstack/react-router';
import { act, render, type RenderResult } from '@testing-library/react';
import type { Viewer } from '../api';
import { MyDayDepsProvider, type MyDayDeps } from '../app/myDay/myDayDeps';
import { createCardSessionStore } from '../app/myDay/cardSession';
import type { PageVisibility } from '../app/myDay/polling';
import { createUpcomingOpenStore } from '../app/myDay/upcomingOpen';
import { createClassroomClient } from '../app/graphql';
import { ClassroomStoreProvider, createClassroomStore, type ClassroomStore } from '../app/signIn';
import { initI18n } from '../i18n';
import { createServerClock } from '../lib/schedule/serverClock';
import type { KeyValueStore } from '../lib/shell/storage';
import { MyDayScreen } from '../screens/myDay/MyDayScreen';
import { VIEWER, fakeSchoolServer, type FakeSchoolServer, type OperationHandler } from './fakeSchoolServer';
import { manualTimers, type ManualTimers } from './manualTimers';

export interface RenderMyDayOptions {
  readonly handlers: Record<string, OperationHandler>;
  /** The server's time when the screen opens (Unix milliseconds). */
  readonly now: number;
  readonly viewer?: Viewer;
  readonly visible?: boolean;
  readonly local?: Record<string, string>;
  readonly prepare?: (store: ClassroomStore) => void;
}

export interface MyDayHarness extends RenderResult {
  readonly server: FakeSchoolServer;
  readonly store: ClassroomStore;
  readonly timers: ManualTimers;
  readonly session: Map<string, string>;
  readonly local: Map<string, string>;
  /** Moves time on and lets the screen settle. */
  advance(ms: number): Promise<void>;
  setVisible(visible: boolean): Promise<void>;
  path(): string;
  historyState(): Record<string, unknown>;
}

function memoryStore(items: Map<string, string>): KeyValueStore {
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

function Elsewhere() {
  const { pathname } = useLocation();
  return <p data-testid="elsewhere">{pathname}</p>;
}

export function renderMyDay(options: RenderMyDayOptions): MyDayHarness {
  initI18n();
  const server = fakeSchoolServer(options.handlers);
  const timers = manualTimers();
  let shown = options.visible ?? true;
  const visibilityListeners = new Set<() => void>();
  const visibility: PageVisibility = {
    visible: () => shown,
    subscribe(listener) {
      visibilityListeners.add(listener);
      return () => visibilityListeners.delete(listener);
    },
  };
  const session = new Map<string, string>();
  const local = new Map(Object.entries(options.local ?? {}));
  const clock = createServerClock({ wall: () => options.now + timers.now(), mono: () => timers.now() });
  const deps: MyDayDeps = {
    timers,
    clock,
    deviceNow: () => options.now + timers.now(),
    visibility,
    cardSession: createCardSessionStore(() => memoryStore(session)),
    upcomingOpen: createUpcomingOpenStore(() => memoryStore(local)),
  };
  const client = createClassroomClient({
    uri: 'https://school.test/edu/graphql',
    fetch: server.fetch,
    headers: { shell: 'desktop', getToken: async () => 'tok', getDeviceKey: async () => 'key', schoolCode: () => null },
    onSessionLost: () => undefined,
    serverClock: clock,
  });
  const store = createClassroomStore({ now: () => options.now, note: { read: () => null, write: () => undefined } });
  options.prepare?.(store);

  const viewer = options.viewer ?? VIEWER;
  const rootRoute = createRootRoute({ component: () => <Outlet /> });
  const homeRoute = createRoute({
    getParentRoute: () => rootRoute,
    path: '/',
    component: () => <MyDayScreen viewer={viewer} />,
  });
  const otherRoute = createRoute({ getParentRoute: () => rootRoute, path: '$', component: Elsewhere });
  const router = createRouter({
    routeTree: rootRoute.addChildren([homeRoute, otherRoute]),
    history: createMemoryHistory({ initialEntries: ['/'] }),
  });

  const rendered = render(
    <ApolloProvider client={client}>
      <ClassroomStoreProvider store={store}>
        <MyDayDepsProvider deps={deps}>
          <RouterProvider router={router} />
        </MyDayDepsProvider>
      </ClassroomStoreProvider>
    </ApolloProvider>,
  );

  const flush = async () => {
    for (let i = 0; i < 5; i += 1) await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
  };

  return {
    ...rendered,
    server,
    store,
    timers,
    session,
    local,
    async advance(ms) {
      await act(async () => {
        timers.advance(ms);
      });
      await flush();
    },
    async setVisible(visible) {
      shown = visible;
      await act(async () => {
        for (const listener of [...visibilityListeners]) listener();
      });
      await flush();
    },
    path: () => router.state.location.pathname,
    historyState: () => router.state.location.state as unknown as Record<string, unknown>,
  };
}
