/**
 * What My Day needs of the page around it: timers, the server's clock, the page's visibility and
 * the two remembered choices. The page's own by default; tests give theirs through the provider.
 */
import { createContext, createElement, useContext, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { realTimers, type Timers } from '@norvanta/classroom-kit';
import { pageServerClock, type ServerClock } from '../../lib/schedule/serverClock';
import { pageStorage } from '../../lib/shell/page';
import {
  createCardSessionStore,
  entryVarsOf,
  type CardSession,
  type CardSessionStore,
  type EntryVars,
} from './cardSession';
import { pageVisibility, type PageVisibility } from './polling';
import { createUpcomingOpenStore, type UpcomingOpenStore } from './upcomingOpen';

export interface MyDayDeps {
  readonly timers: Timers;
  /** The server's time: what cards, countdowns and "today" follow. */
  readonly clock: ServerClock;
  /** This device's own clock, for marks only this page reads back. */
  readonly deviceNow: () => number;
  readonly visibility: PageVisibility;
  readonly cardSession: CardSessionStore;
  readonly upcomingOpen: UpcomingOpenStore;
}

let pageCardSession: CardSessionStore | null = null;
let pageDeps: MyDayDeps | null = null;

/** This tab's card session store. */
export function pageCardSessionStore(): CardSessionStore {
  pageCardSession ??= createCardSessionStore(pageStorage('session'));
  return pageCardSession;
}

export function pageMyDayDeps(): MyDayDeps {
  pageDeps ??= {
    timers: realTimers,
    clock: pageServerClock(),
    deviceNow: () => Date.now(),
    visibility: pageVisibility,
    cardSession: pageCardSessionStore(),
    upcomingOpen: createUpcomingOpenStore(pageStorage('local')),
  };
  return pageDeps;
}

const MyDayDepsContext = createContext<MyDayDeps | null>(null);

export function MyDayDepsProvider(props: { deps: MyDayDeps; children?: ReactNode }) {
  return createElement(MyDayDepsContext.Provider, { value: props.deps }, props.children);
}

export function useMyDayDeps(): MyDayDeps {
  return useContext(MyDayDepsContext) ?? pageMyDayDeps();
}

/** The card session this tab chose, if any. */
export function useCardSession(): CardSession | null {
  const { cardSession } = useMyDayDeps();
  return useSyncExternalStore(cardSession.subscribe, cardSession.getSnapshot, cardSession.getSnapshot);
}

/** `{ sessionId }` for the room check's and the room's requests, when the choice is this subject's. */
export function useEntryVars(subjectId: string): EntryVars {
  const card = useCardSession();
  return useMemo(() => entryVarsOf(card, subjectId), [card, subjectId]);
}

/** Remembers a card's session in this tab (a weekly-slot session, with no id, clears it). */
export function pick(subjectId: string, sessionId: string | null | undefined): void {
  pageCardSessionStore().pick(subjectId, sessionId);
}
