/**
 * The join link store and the join page's collaborators as screens reach them: the page's own
 * by default, others through the providers (tests).
 */
import { createContext, createElement, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { realTimers } from '@norvanta/classroom-kit';
import {
  IS_HOST,
  deviceInfo,
  hostSchoolCode,
  isDesktopComputer,
  replaceSessionHeaders,
  setToken,
} from '../../lib/shell';
import { pageBrowserFacts, pageStorage } from '../../lib/shell/page';
import { markBootResume } from '../boot/startCover';
import { pickCardSession } from '../myDay/cardSession';
import type { JoinFlowDeps, JoinPage } from './joinFlow';
import { createJoinLinkStore, type JoinLinkState, type JoinLinkStore } from './joinLinkStore';
import { studentWebUrlOf } from './joinToken';

let pageStore: JoinLinkStore | null = null;

/** This tab's join link store, made on first use. */
export function pageJoinLinkStore(): JoinLinkStore {
  pageStore ??= createJoinLinkStore(pageStorage('session'));
  return pageStore;
}

const JoinLinkStoreContext = createContext<JoinLinkStore | null>(null);

export function JoinLinkStoreProvider(props: { store: JoinLinkStore; children?: ReactNode }) {
  return createElement(JoinLinkStoreContext.Provider, { value: props.store }, props.children);
}

export function useJoinLinkStore(): JoinLinkStore {
  return useContext(JoinLinkStoreContext) ?? pageJoinLinkStore();
}

/** Reads the join link store; a selector must return a value that is stable between snapshots. */
export function useJoinLink(): JoinLinkState;
export function useJoinLink<T>(select: (state: JoinLinkState) => T): T;
export function useJoinLink<T>(select?: (state: JoinLinkState) => T): T | JoinLinkState {
  const store = useJoinLinkStore();
  const read = () => (select ? select(store.getSnapshot()) : store.getSnapshot());
  return useSyncExternalStore(store.subscribe, read, read);
}

/** The page's own window: app links, page replacement, focus and first user activation. */
export const pageJoinPage: JoinPage = {
  launch(url) {
    globalThis.location.href = url;
  },
  replace(url) {
    globalThis.location.replace(url);
  },
  onLeft(cb) {
    const onVisibility = (): void => {
      if (document.visibilityState === 'hidden') cb();
    };
    document.addEventListener('visibilitychange', onVisibility);
    globalThis.addEventListener('blur', cb);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      globalThis.removeEventListener('blur', cb);
    };
  },
  hasUserActivation() {
    const activation = (globalThis.navigator as { userActivation?: { hasBeenActive?: boolean } } | undefined)
      ?.userActivation;
    return activation?.hasBeenActive ?? true;
  },
  onFirstActivation(cb) {
    const events = ['pointerdown', 'keydown', 'touchend'] as const;
    let done = false;
    const once = (): void => {
      if (done) return;
      done = true;
      off();
      cb();
    };
    const off = (): void => {
      for (const name of events) globalThis.removeEventListener(name, once, true);
    };
    for (const name of events) globalThis.addEventListener(name, once, true);
    return off;
  },
};

/** What the join page needs besides the GraphQL client and the join link store. */
export type JoinServices = Omit<JoinFlowDeps, 'client' | 'joinLink'>;

const sessionStore = pageStorage('session');

export const pageJoinServices: JoinServices = {
  isHost: IS_HOST,
  desktopBrowser: (() => {
    const facts = pageBrowserFacts();
    return isDesktopComputer(facts.userAgent, facts.maxTouchPoints);
  })(),
  studentWebUrl: studentWebUrlOf(import.meta.env),
  hostSchoolCode,
  deviceInfo,
  setToken,
  replaceSessionHeaders,
  pickCardSession: (subjectId, sessionId) => pickCardSession(sessionStore, subjectId, sessionId),
  markResume: (now) => markBootResume(sessionStore, now),
  page: pageJoinPage,
  timers: realTimers,
  now: () => Date.now(),
};

export const JoinServicesContext = createContext<JoinServices>(pageJoinServices);

export function useJoinServices(): JoinServices {
  return useContext(JoinServicesContext);
}
