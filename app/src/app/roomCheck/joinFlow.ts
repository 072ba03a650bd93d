/**
 * Pressing "Vào lớp" on the device check: the tab announces its join to the other tabs of the
 * browser, asks `joinClassSession` under `guardJoin`, and acts on the answer — a token enters the
 * room; another device in the class asks whether to switch (or, in a join-link session, takes
 * over at once unless a newer tab of this browser claimed the class); a class not open or ended
 * goes back to the day screen with a notice; anything else shows the failure band and the button
 * stays usable.
 */
import { createStore, type Store } from '@norvanta/classroom-kit';
import { guardJoin, type TabClaims } from '@norvanta/classroom-kit/room/check/index';
import type { ClassJoin, ClassSession } from '../../api';
import { classifyError, errorReason, failureOf, isRoomForbidden } from '../../lib/errors';
import type { RoomJoin } from '@norvanta/classroom-kit/room/media/types';

/** Refusals of a join-link session, with the room table's heading for each. */
export const LINK_REFUSALS: Readonly<Record<string, 'joinEnded' | 'joinCancelled' | 'joinInvalid'>> = {
  LINK_EXPIRED: 'joinEnded',
  LINK_REVOKED: 'joinCancelled',
  LINK_INVALID: 'joinInvalid',
  SCOPE_SESSION_MISMATCH: 'joinInvalid',
};

export type JoinPhase =
  | { readonly kind: 'idle' }
  | { readonly kind: 'joining' }
  /** Another device of this person teaches the class. */
  | { readonly kind: 'switchAsk'; readonly device: string; readonly switching: boolean; readonly failed: boolean }
  /** The join failed: the band above the button. */
  | { readonly kind: 'failed'; readonly failure: 'network' | 'server' }
  /** A join-link session's refusal. */
  | { readonly kind: 'linkRefused'; readonly heading: 'joinEnded' | 'joinCancelled' | 'joinInvalid' }
  /** The page has gone (room, day screen or the other-tab page). */
  | { readonly kind: 'left' };

/** Where the answer sends the page. */
export type JoinExit =
  | { readonly to: 'room'; readonly join: RoomJoin<ClassSession> }
  | { readonly to: 'home'; readonly why: 'notOpen'; readonly opensAt: string | null }
  | { readonly to: 'home'; readonly why: 'ended' | 'forbidden' | 'stay' }
  | { readonly to: 'otherTab' };

export interface JoinFlowDeps {
  readonly subjectId: string;
  /** Opened through a join link: no question, the later device takes over. */
  readonly linkSession: boolean;
  readonly claims: Pick<TabClaims, 'announce' | 'yieldsTo'>;
  join(switchDevice: boolean): Promise<ClassJoin>;
  /** Stores the join choice before the request (the room starts with it). */
  storeChoice(): void;
  leave(exit: JoinExit): void;
  /** `guardJoin`'s wait, for tests. */
  readonly waitMs?: number;
}

export interface JoinFlow extends Store<JoinPhase> {
  /** "Vào lớp" / "Thử lại". */
  press(): void;
  /** "Chuyển sang máy này". */
  switchHere(): void;
  /** "Ở lại máy kia". */
  stay(): void;
  stop(): void;
}

const IDLE: JoinPhase = { kind: 'idle' };

/** A failure as the band words it: an answer without a token is the server's fault. */
class NoTokenError extends Error {
  readonly server = true;
}

export function createJoinFlow(deps: JoinFlowDeps): JoinFlow {
  const store = createStore<JoinPhase>(IDLE);
  let stopped = false;
  let attempt = 0;
  const set = (phase: JoinPhase): void => {
    if (!stopped) store.set(phase);
  };
  const leave = (exit: JoinExit): void => {
    if (stopped) return;
    set({ kind: 'left' });
    deps.leave(exit);
  };

  const failOf = (error: unknown): JoinPhase => {
    const reason = errorReason(error);
    const heading = reason !== null ? LINK_REFUSALS[reason] : undefined;
    if (heading !== undefined) return { kind: 'linkRefused', heading };
    return { kind: 'failed', failure: error instanceof NoTokenError ? 'server' : failureOf(error) };
  };

  const request = (switchDevice: boolean, onFail: (error: unknown) => void): void => {
    const mine = ++attempt;
    deps.claims.announce(deps.subjectId);
    void guardJoin(
      async () => {
        const answer = await deps.join(switchDevice);
        if (mine === attempt && !stopped) answered(answer, switchDevice);
      },
      (error) => {
        if (mine === attempt && !stopped) {
          if (isRoomForbidden(error) || classifyError(error).code === 'FORBIDDEN') leave({ to: 'home', why: 'forbidden' });
          else onFail(error);
        }
      },
      deps.waitMs,
    );
  };

  const answered = (answer: ClassJoin, switched: boolean): void => {
    switch (answer.outcome) {
      case 'TOKEN':
        if (answer.token === null || answer.session === null) throw new NoTokenError('no token');
        leave({ to: 'room', join: { connection: { url: answer.token.livekitUrl, token: answer.token.token }, session: answer.session } });
        return;
      case 'OTHER_DEVICE_IN_ROOM':
        if (deps.linkSession) {
          if (deps.claims.yieldsTo(deps.subjectId)) leave({ to: 'otherTab' });
          else if (!switched) request(true, (error) => set(failOf(error)));
          else throw new NoTokenError('still another device');
          return;
        }
        set({ kind: 'switchAsk', device: answer.otherDeviceLabel ?? '', switching: false, failed: false });
        return;
      case 'NOT_OPEN':
        leave({ to: 'home', why: 'notOpen', opensAt: answer.opensAt });
        return;
      case 'ENDED':
        leave({ to: 'home', why: 'ended' });
        return;
      default:
        throw new NoTokenError(`unknown outcome ${String(answer.outcome)}`);
    }
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    press() {
      const phase = store.getSnapshot();
      if (stopped || phase.kind === 'joining' || phase.kind === 'left' || phase.kind === 'switchAsk') return;
      deps.storeChoice();
      set({ kind: 'joining' });
      request(false, (error) => set(failOf(error)));
    },
    switchHere() {
      const phase = store.getSnapshot();
      if (phase.kind !== 'switchAsk' || phase.switching) return;
      set({ ...phase, switching: true, failed: false });
      request(true, () => set({ ...phase, switching: false, failed: true }));
    },
    stay() {
      if (store.getSnapshot().kind === 'switchAsk') leave({ to: 'home', why: 'stay' });
    },
    stop() {
      stopped = true;
    },
  };
}
