/**
 * The application's routes. Signed-in routes read the session first and send a signed-out user
 * to sign-in, remembering where they were going; the sign-in routes send a signed-in user home;
 * join links need no session at all.
 */
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  redirect,
  type ParsedLocation,
  type RouterHistory,
} from '@tanstack/react-router';
import type { ApolloClient } from '@apollo/client';
import { joinSignedOutOf } from '@norvanta/classroom-kit';
import type { Viewer } from '../../api';
import { MyDayScreen } from '../../screens/myDay/MyDayScreen';
import { JoinScreen } from '../../screens/join/JoinScreen';
import { RoomCheckScreen } from '../../screens/roomCheck/RoomCheckScreen';
import { TeacherRoomScreen } from '../../screens/room/TeacherRoomScreen';
import { ScreenPending } from '../../screens/pending/ScreenPending';
import { QuizGate } from '../../screens/quiz/QuizGate';
import { DeviceLimitScreen } from '../../screens/signIn/DeviceLimitScreen';
import { FirstPasswordScreen } from '../../screens/signIn/FirstPasswordScreen';
import { SignInScreen } from '../../screens/signIn/SignInScreen';
import { isJoinToken } from '../join/joinToken';
import type { JoinLinkStore } from '../join/joinLinkStore';
import { signedOutOf } from '../session';
import type { ClassroomStore } from '../signIn/classroomStore';
import { Boot, NotFoundScreen, RouteError, SessionReadError } from './BootScreens';
import { RootLayout } from './RootLayout';
import { APP_PATHS, HOME_PATH, JOIN_PATHS, LEGACY_PATHS, START_PAGE_PATH, roomCheckPath } from './paths';
import { onlyValidated, quizSearchOf, reviewSearchOf } from './searchParams';
import type { SessionReader } from './sessionReader';
import { readSubjectEntry, subjectLinkOutcomeOf } from './subjectLink';

export interface RouterContext {
  readonly session: SessionReader;
  readonly classroom: ClassroomStore;
  readonly joinLink: JoinLinkStore;
  readonly client: Pick<ApolloClient, 'query'>;
}

async function readSession(context: RouterContext) {
  try {
    return await context.session.read();
  } catch (error) {
    throw new SessionReadError(error);
  }
}

/**
 * The signed-in account; otherwise off to sign-in, remembering the address. Home without a
 * session whose link session ended while the page was closed shows the join page's ended state
 * instead: the server still names the ending in the same answer.
 */
async function requireViewer(context: RouterContext, location: ParsedLocation): Promise<Viewer> {
  const { me, signedOutReason } = await readSession(context);
  if (me !== null) return me;
  if (location.pathname === HOME_PATH) {
    const ending = joinSignedOutOf(signedOutOf(signedOutReason));
    if (ending !== null) {
      if (context.joinLink.getSnapshot().ended === null) context.joinLink.end(ending, null);
      // The ended screen explains it; sign-in need not say it again.
      if (context.classroom.getSnapshot().signedOut === ending) context.classroom.setSignedOut(null);
      throw redirect({ to: JOIN_PATHS.screen, replace: true });
    }
  } else {
    context.classroom.setReturnTo(location.href);
  }
  throw redirect({ to: LEGACY_PATHS.login });
}

/** A signed-in user has no business on the sign-in screens. */
async function leaveIfSignedIn(context: RouterContext): Promise<void> {
  const { me } = await readSession(context);
  if (me !== null) throw redirect({ to: HOME_PATH });
}

const signedIn = async ({ context, location }: { context: RouterContext; location: ParsedLocation }) => ({
  viewer: await requireViewer(context, location),
});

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
    return <MyDayScreen viewer={homeRoute.useRouteContext().viewer} />;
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
  path: START_PAGE_PATH,
  beforeLoad: () => {
    throw redirect({ to: HOME_PATH, replace: true });
  },
});

/** A subject's own link: its room check when the session is open, else My Day. */
const subjectLinkRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.subjectLink,
  beforeLoad: async ({ context, location, params }) => {
    await requireViewer(context, location);
    const outcome = subjectLinkOutcomeOf(await readSubjectEntry(context.client, params.slug));
    if (outcome.kind === 'roomCheck') throw redirect({ href: roomCheckPath(outcome.subjectId), replace: true });
    if (outcome.flash !== null) context.classroom.setFlash(outcome.flash);
    throw redirect({ to: HOME_PATH, replace: true });
  },
});

/** A join address: the token goes into this tab's join link, and out of the address bar. */
const joinLinkRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: JOIN_PATHS.link,
  beforeLoad: ({ context, params }) => {
    if (isJoinToken(params.token)) context.joinLink.open(params.token);
    else context.joinLink.clear();
    throw redirect({ to: JOIN_PATHS.screen, replace: true });
  },
});

const joinRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: JOIN_PATHS.screen,
  component: JoinScreen,
});

// ---- signed-in pages whose screens come later -------------------------------------------------

const pending = (route: string) =>
  function Pending() {
    return <ScreenPending route={route} />;
  };

// Every way into a class passes the device check.
const roomCheckRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.roomCheck,
  beforeLoad: signedIn,
  component: function RoomCheck() {
    const { viewer } = roomCheckRoute.useRouteContext();
    const { subjectId } = roomCheckRoute.useParams();
    return <RoomCheckScreen key={subjectId} viewer={viewer} subjectId={subjectId} />;
  },
});

// The teacher room of the live session, with the class board on its stage.
const roomRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.room,
  beforeLoad: signedIn,
  component: function Room() {
    const { viewer } = roomRoute.useRouteContext();
    const { subjectId } = roomRoute.useParams();
    return <TeacherRoomScreen viewer={viewer} subjectId={subjectId} />;
  },
});

const boardReviewRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.boardReview,
  beforeLoad: signedIn,
  component: pending('boardReview'),
});

const classWorksRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: LEGACY_PATHS.classWorks,
  beforeLoad: signedIn,
  component: pending('classWorks'),
});

const reviewRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.review,
  validateSearch: (raw: Record<string, unknown>) => onlyValidated(raw, reviewSearchOf(raw)),
  beforeLoad: signedIn,
  component: pending('review'),
});

const prepRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.prep,
  beforeLoad: signedIn,
  component: pending('prep'),
});

const lessonPrepRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.lessonPrep,
  beforeLoad: signedIn,
  component: pending('lessonPrep'),
});

const groupsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.groups,
  beforeLoad: signedIn,
  component: pending('groups'),
});

// Only lead teachers author quizzes; the server enforces authorship whatever the page shows.
const quizzesRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.quizzes,
  beforeLoad: signedIn,
  component: function Quizzes() {
    return (
      <QuizGate viewer={quizzesRoute.useRouteContext().viewer}>
        <ScreenPending route="quizzes" />
      </QuizGate>
    );
  },
});

const quizRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: APP_PATHS.quiz,
  validateSearch: (raw: Record<string, unknown>) => onlyValidated(raw, quizSearchOf(raw)),
  beforeLoad: signedIn,
  component: function Quiz() {
    return (
      <QuizGate viewer={quizRoute.useRouteContext().viewer}>
        <ScreenPending route="quiz" />
      </QuizGate>
    );
  },
});

const routeTree = rootRoute.addChildren([
  homeRoute,
  signInRoute,
  firstPasswordRoute,
  deviceLimitRoute,
  startPageRoute,
  subjectLinkRoute,
  joinLinkRoute,
  joinRoute,
  roomCheckRoute,
  roomRoute,
  boardReviewRoute,
  classWorksRoute,
  reviewRoute,
  prepRoute,
  lessonPrepRoute,
  groupsRoute,
  quizzesRoute,
  quizRoute,
]);

export function createAppRouter(context: RouterContext, history?: RouterHistory) {
  return createRouter({
    routeTree,
    context,
    ...(history ? { history } : {}),
    defaultPendingComponent: Boot,
    defaultErrorComponent: RouteError,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module '@tanstack/react-router' {
  interface Register {
    router: AppRouter;
  }
}
