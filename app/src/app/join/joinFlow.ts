/**
 * The join page for one token: it decides where the link goes, redeems it, and replaces the
 * page with the link's destination. It starts once per token, and everything that arrives
 * after `stop()` (the screen closed) is ignored.
 *
 * 1. A student's token: refused in the desktop host (students use their own app); in a browser
 *    the page hands over to the students' web app.
 * 2. A browser on a desktop computer first tries the desktop app, once per token: when the link
 *    is usable (`ClassroomJoinLinkStatus` OK) it launches the app link and waits `APP_WAIT_MS`
 *    for a sign that the app opened (the page is hidden or loses focus). The desktop host itself
 *    never tries an app: it redeems at once.
 * 3. Redeeming mints the link's session (a cookie in the browser, a token in the host); the
 *    entering state is held for a moment so that its notes can be read, then the whole page is
 *    replaced with the destination, dropping every cache of the previous session.
 */
import type { ApolloClient } from '@apollo/client';
import { createStore, type Timers, type Store } from '@norvanta/classroom-kit';
import {
  JOIN_LINK_STATUS,
  REDEEM_JOIN_LINK,
  type DeviceInput,
  type JoinLinkRedemption,
  type JoinLinkState,
} from '../../api';
import type { DeviceIdentity } from '../../lib/shell';
import { isoDateOf, schoolClockOf } from '../../lib/schedule/schoolTime';
import { withBootResumeParam } from '../boot/startCover';
import { lessonPrepPath, roomCheckPath } from '../router/paths';
import { canRetryJoin, failureOfKind, joinFailureOf, type JoinFailure } from './joinFailure';
import type { JoinLinkStore } from './joinLinkStore';
import { joinAppLink, joinRoleOf, studentWebLink, type JoinRole } from './joinToken';
import { JOIN_CLOCK_TICK_MS } from './joinWording';

/** How long the browser waits for a sign that the desktop app took the link. */
export const APP_WAIT_MS = 2000;
/** How long the entering state stays when the device changed account. */
export const REPLACED_NOTE_MS = 1800;
/** How long the entering state stays before preparation (its note explains why). */
export const PREP_NOTE_MS = 1500;
/** How long the entering state stays otherwise. */
export const ENTERED_HOLD_MS = 600;

export type JoinView =
  /** Checking the link, trying the app, or redeeming. */
  | { readonly kind: 'working' }
  | { readonly kind: 'appOpened' }
  | { readonly kind: 'failure'; readonly failure: JoinFailure }
  | { readonly kind: 'entering'; readonly redemption: JoinLinkRedemption };

export interface JoinFlowSnapshot {
  readonly view: JoinView;
  /** The wall clock, refreshed while the screen counts down to the opening. */
  readonly now: number;
}

/** The page around the join screen. */
export interface JoinPage {
  /** Asks the system to open an app link. */
  launch(url: string): void;
  /** Replaces the whole page (a full page load). */
  replace(url: string): void;
  /** Calls back when the page becomes hidden or loses focus; returns the unsubscribe. */
  onLeft(cb: () => void): () => void;
  /** The user has interacted with the page since it loaded. */
  hasUserActivation(): boolean;
  /** Calls back on the first pointer-down, key-down or touch-end; returns the unsubscribe. */
  onFirstActivation(cb: () => void): () => void;
}

export interface JoinFlowDeps {
  readonly client: Pick<ApolloClient, 'query' | 'mutate'>;
  readonly joinLink: JoinLinkStore;
  readonly isHost: boolean;
  /** A browser on a desktop computer, where the desktop app may be installed. */
  readonly desktopBrowser: boolean;
  /** The students' web app, when the build names one. */
  readonly studentWebUrl: string | null;
  hostSchoolCode(): string | null;
  deviceInfo(): Promise<DeviceIdentity>;
  /** Desktop: stores the link session's token. */
  setToken(token: string | null): Promise<void>;
  /** Browser: asks the server to replace a students' web app session on this origin. */
  replaceSessionHeaders(): Record<string, string>;
  /** Remembers the session the room check opens. */
  pickCardSession(subjectId: string, sessionId: string): void;
  /** Leaves the resume flag for the next page on this origin. */
  markResume(now: number): void;
  readonly page: JoinPage;
  readonly timers: Timers;
  /** The wall clock (epoch milliseconds). */
  now(): number;
}

export interface JoinFlow extends Store<JoinFlowSnapshot> {
  /** Starts the page for `token`; later calls do nothing. */
  start(token: string): void;
  /** Redeems again after a failure that allows it. */
  retry(): void;
  stop(): void;
}

/** Where a redeemed link goes: preparation on the session's school date, or the room check. */
export function destinationOf(redemption: JoinLinkRedemption): string {
  const { target } = redemption;
  if (redemption.destination === 'PREP') {
    return lessonPrepPath(target.subjectId, isoDateOf(schoolClockOf(Date.parse(target.startsAt))));
  }
  return roomCheckPath(target.subjectId);
}

/** How long the entering state stays before the page is replaced. */
export function enteringHoldOf(redemption: JoinLinkRedemption): number {
  if (redemption.replacedFullName) return REPLACED_NOTE_MS;
  return redemption.destination === 'PREP' ? PREP_NOTE_MS : ENTERED_HOLD_MS;
}

const toDeviceInput = (device: DeviceIdentity): DeviceInput => ({
  label: device.label,
  platform: device.platform,
});

export function createJoinFlow(deps: JoinFlowDeps): JoinFlow {
  const store = createStore<JoinFlowSnapshot>(Object.freeze({ view: { kind: 'working' } as JoinView, now: deps.now() }));
  let token: string | null = null;
  let stopped = false;
  // Each run (start, retry) has its own number; an older run's results are dropped.
  let run = 0;
  let busy = false;
  // Timers and listeners of the current run and of the clock, released on stop.
  const releases = new Set<() => void>();
  let tick: unknown = null;

  const publish = (change: Partial<JoinFlowSnapshot>): void => {
    // Nobody hears of a stopped flow.
    if (stopped) return;
    store.set(Object.freeze({ ...store.getSnapshot(), ...change }));
  };

  const stopClock = (): void => {
    if (tick !== null) deps.timers.clearTimeout(tick);
    tick = null;
  };
  const runClock = (): void => {
    stopClock();
    tick = deps.timers.setTimeout(() => {
      tick = null;
      publish({ now: deps.now() });
      runClock();
    }, JOIN_CLOCK_TICK_MS);
  };

  const show = (view: JoinView): void => {
    const counting = view.kind === 'failure' && view.failure.kind === 'LINK_NOT_YET_VALID';
    if (counting) runClock();
    else stopClock();
    publish({ view, now: deps.now() });
  };
  const fail = (failure: JoinFailure): void => show({ kind: 'failure', failure });

  const alive = (id: number): boolean => !stopped && id === run;

  const later = (ms: number, fn: () => void): void => {
    const handle = deps.timers.setTimeout(() => {
      releases.delete(release);
      fn();
    }, ms);
    const release = (): void => deps.timers.clearTimeout(handle);
    releases.add(release);
  };

  /** The students' web app takes over: the link is forgotten here before the page leaves. */
  const handOver = (linkToken: string): void => {
    const url = studentWebLink(linkToken, deps.hostSchoolCode(), deps.studentWebUrl);
    if (url === null) {
      fail(failureOfKind('SERVER'));
      return;
    }
    deps.joinLink.forget();
    deps.page.replace(withBootResumeParam(url, deps.now()));
  };

  const statusOf = async (linkToken: string): Promise<JoinLinkState | null> => {
    try {
      const { data } = await deps.client.query({
        query: JOIN_LINK_STATUS,
        variables: { token: linkToken },
        fetchPolicy: 'no-cache',
      });
      return data?.joinLinkStatus.state ?? null;
    } catch {
      return null;
    }
  };

  /** Launches the app link; resolves true when the page lost the user to the app in time. */
  const tryApp = (linkToken: string, role: JoinRole): Promise<boolean> =>
    new Promise((resolve) => {
      const link = joinAppLink(linkToken, role);
      let timer: unknown = null;
      let offActivation: () => void = () => undefined;
      const finish = (opened: boolean): void => {
        releases.delete(abandon);
        release();
        resolve(opened);
      };
      const arm = (): void => {
        if (timer !== null) deps.timers.clearTimeout(timer);
        timer = deps.timers.setTimeout(() => finish(false), APP_WAIT_MS);
      };
      const offLeft = deps.page.onLeft(() => finish(true));
      const release = (): void => {
        if (timer !== null) deps.timers.clearTimeout(timer);
        offLeft();
        offActivation();
      };
      // Stopping mid-wait settles the wait; the run is no longer alive and goes no further.
      const abandon = (): void => {
        release();
        resolve(false);
      };
      releases.add(abandon);
      if (!deps.page.hasUserActivation()) {
        // Browsers may refuse to launch an app before the user touched the page: the first
        // touch launches it once more and waits again.
        offActivation = deps.page.onFirstActivation(() => {
          offActivation();
          offActivation = () => undefined;
          deps.page.launch(link);
          arm();
        });
      }
      deps.page.launch(link);
      arm();
    });

  const enterAndLeave = (redemption: JoinLinkRedemption): void => {
    const { target } = redemption;
    deps.joinLink.enter({ sessionId: target.sessionId, subjectId: target.subjectId, target });
    deps.pickCardSession(target.subjectId, target.sessionId);
    deps.markResume(deps.now());
    deps.page.replace(destinationOf(redemption));
  };

  const redeem = async (linkToken: string, id: number): Promise<void> => {
    show({ kind: 'working' });
    let device: DeviceInput | null = null;
    try {
      device = toDeviceInput(await deps.deviceInfo());
    } catch (error) {
      // The server takes the link without a device label.
      console.warn('[join] không đọc được thông tin máy', error);
    }
    if (!alive(id)) return;
    let redemption: JoinLinkRedemption | null;
    try {
      const { data } = await deps.client.mutate({
        mutation: REDEEM_JOIN_LINK,
        variables: { token: linkToken, device },
        fetchPolicy: 'no-cache',
        context: { headers: deps.isHost ? {} : deps.replaceSessionHeaders() },
      });
      redemption = data?.redeemJoinLink ?? null;
    } catch (error) {
      if (alive(id)) fail(joinFailureOf(error));
      return;
    }
    if (!alive(id)) return;
    if (redemption === null) {
      fail(failureOfKind('SERVER'));
      return;
    }
    if (redemption.destination === 'LOBBY') {
      handOver(linkToken);
      return;
    }
    if (deps.isHost && redemption.sessionToken) {
      try {
        await deps.setToken(redemption.sessionToken);
      } catch (error) {
        console.warn('[join] không lưu được mã phiên', error);
        if (alive(id)) fail(failureOfKind('SERVER'));
        return;
      }
      if (!alive(id)) return;
    }
    const entering = redemption;
    show({ kind: 'entering', redemption: entering });
    later(enteringHoldOf(entering), () => {
      if (alive(id)) enterAndLeave(entering);
    });
  };

  const begin = async (linkToken: string, id: number): Promise<void> => {
    const role = joinRoleOf(linkToken);
    if (role === 'student') {
      if (deps.isHost) fail(failureOfKind('LINK_INVALID'));
      else handOver(linkToken);
      return;
    }
    if (!deps.isHost && deps.desktopBrowser && !deps.joinLink.getSnapshot().appTried) {
      deps.joinLink.patch({ appTried: true });
      const state = await statusOf(linkToken);
      if (!alive(id)) return;
      // A link that would be refused is redeemed right away, so the page shows why.
      if (state === 'OK') {
        const opened = await tryApp(linkToken, role);
        if (!alive(id)) return;
        if (opened) {
          show({ kind: 'appOpened' });
          return;
        }
      }
    }
    await redeem(linkToken, id);
  };

  const guarded = (work: (id: number) => Promise<void>): void => {
    run += 1;
    const id = run;
    busy = true;
    void work(id).finally(() => {
      if (id === run) busy = false;
    });
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    start(linkToken) {
      if (stopped || token !== null) return;
      token = linkToken;
      // Deferred a moment: a screen that is mounted and at once unmounted again (React's strict
      // mode does exactly that) stops its flow before anything was sent.
      void Promise.resolve().then(() => {
        if (!stopped) guarded((id) => begin(linkToken, id));
      });
    },
    retry() {
      const { view } = store.getSnapshot();
      if (stopped || busy || token === null) return;
      if (view.kind !== 'failure' || !canRetryJoin(view.failure.kind)) return;
      const linkToken = token;
      guarded((id) => redeem(linkToken, id));
    },
    stop() {
      stopped = true;
      stopClock();
      for (const release of [...releases]) release();
      releases.clear();
    },
  };
}
