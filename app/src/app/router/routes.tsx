/**
 * The application's routes. Signed-in routes read the session first and send a signed-out user
 * to sign-in, remembering where they were going; the sign-in routes send a signed-in user home.
 */
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  redirect,
  type ParsedLocation,
  type RouterHistory,
} from '@tanstack/react-router';
import type { Viewer } from '../../api';
import { HomeScreen } from '../../screens/home/HomeScreen';
import { DeviceLimitScreen } from '../../screens/signIn/DeviceLimitScreen';
import { FirstPasswordScreen } from '../../screens/signIn/FirstPasswordScreen';
import { SignInScreen } from '../../screens/signIn/SignInScreen';
import type { ClassroomStore } from '../signIn/classroomStore';
import { BootPending, NotFoundScreen, RouteError, SessionReadError } from './BootScreens';
import { RootLayout } from './RootLayout';
import { HOME_PATH, LEGACY_PATHS } from './paths';
import type { SessionReader } from './sessionReader';

export interface RouterContext {
  readonly session: SessionReader;
  readonly classroom: ClassroomStore;
}

async function readSession(context: RouterContext) {
  try {
    return await context.session.read();
  } catch (error) {
    throw new SessionReadError(error);
  }
}

/** The signed-in account; otherwise off to sign-in, remembering the address. */
async function requireViewer(context: RouterContext, location: ParsedLocation): Promise<Viewer> {
  const { me } = await readSession(context);
  if (me === null) {
    if (location.pathname !== HOME_PATH) context.classroom.setReturnTo(location.href);
    throw redirect({ to: LEGACY_PATHS.login });
  }
  return me;
}

/** A signed-in user has no business on the sign-in screens. */
async function leaveIfSignedIn(context: RouterContext): Promise<void> {
  const { me } = await readSession(context);
  if (me !== null) throw redirect({ to: HOME_PATH });
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: RootLayout,
  notFoundComponent: NotFoundScreen,
});

const homeRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: HOME_PATH,
  beforeLoad: async ({ context, location }) => {
    const viewer = await requireViewer(context, location);
    const { returnTo } = context.classroom.getSnapshot();
    if (returnTo !== null) {
      context.classroom.setReturnTo(null);
      throw redirect({ href: returnTo, replace: true });
    }
    return { viewer };
  },
  component: function Home() {
    return <HomeScreen viewer={homeRoute.useRouteContext().viewer} />;
  },
});

const signInRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.login,
  beforeLoad: ({ context }) => leaveIfSignedIn(context),
  component: SignInScreen,
});

const firstPasswordRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.firstPassword,
  beforeLoad: async ({ context }) => {
    await leaveIfSignedIn(context);
    if (context.classroom.getSnapshot().pending === null) {
      throw redirect({ to: LEGACY_PATHS.login, replace: true });
    }
  },
  component: FirstPasswordScreen,
});

const deviceLimitRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.deviceLimit,
  beforeLoad: async ({ context }) => {
    await leaveIfSignedIn(context);
    if (context.classroom.getSnapshot().deviceLimit === null) {
      throw redirect({ to: LEGACY_PATHS.login, replace: true });
    }
  },
  component: DeviceLimitScreen,
});

/** The desktop host opens the window on its start page. */
const startPageRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/index.html',
  beforeLoad: () => {
    throw redirect({ to: HOME_PATH, replace: true });
  },
});

const routeTree = rootRoute.addChildren([
  homeRoute,
  signInRoute,
  firstPasswordRoute,
  deviceLimitRoute,
  startPageRoute,
]);

export function createAppRouter(context: RouterContext, history?: RouterHistory) {
  return createRouter({
    routeTree,
    context,
    ...(history ? { history } : {}),
    defaultPendingComponent: BootPending,
    defaultErrorComponent: RouteError,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module '@tanstack/react-router' {
  interface Register {
    router: AppRouter;
  }
}
