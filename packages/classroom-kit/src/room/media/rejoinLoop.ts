/**
 * Asking the school server for a new media connection after the room left the media server for
 * a reason the server must judge (removed, lost, other). One ask at a time; an ask that has no
 * answer within `REJOIN_ASK_TIMEOUT_MS` lets the loop go on, but a late answer with a token is
 * still taken. Errors wait one jittered step; coming back online asks at once. The loop ends
 * with the first answer that is not an error, and on `stop()`.
 */
import { REJOIN_ASK_TIMEOUT_MS, rejoinRetryMs, settleWithin } from '../../logic/reconnect';
import { cryptoRandomUnit, type RandomUnit } from '../../logic/random';
import { realTimers, type Timers } from '../../logic/timers';

/** What one ask came back with. */
export type RejoinAnswer<J> =
  | { readonly kind: 'token'; readonly join: J }
  | { readonly kind: 'otherDevice'; readonly deviceLabel: string | null }
  /** NOT_OPEN, ENDED, a refusal of the account or the link: the room is left. */
  | { readonly kind: 'refused'; readonly reason: string }
  /** No answer the loop can use (network or server error): ask again later. */
  | { readonly kind: 'error' };

export type RejoinOutcome<J> = Exclude<RejoinAnswer<J>, { kind: 'error' }>;

export interface RejoinLoopOptions<J> {
  /** One `joinClassSession` (switchDevice false); a rejection counts as an error. */
  readonly ask: () => Promise<RejoinAnswer<J>>;
  /** The browser is online and the realtime channel is up. */
  readonly online: () => boolean;
  /** The loop's end: a token, another device in the room, or a refusal. */
  readonly onOutcome: (outcome: RejoinOutcome<J>) => void;
  readonly timers?: Timers;
  readonly random?: RandomUnit;
}

export interface RejoinLoop {
  /** The network came back: ask now unless an ask is in flight. */
  nudge(): void;
  stop(): void;
}

const TIMED_OUT = Symbol('timedOut');

export function startRejoinLoop<J>(options: RejoinLoopOptions<J>): RejoinLoop {
  const timers = options.timers ?? realTimers;
  const random = options.random ?? cryptoRandomUnit;
  let stopped = false;
  let inFlight = false;
  let timer: unknown = null;

  const finish = (outcome: RejoinOutcome<J>) => {
    if (stopped) return;
    stop();
    options.onOutcome(outcome);
  };
  const later = () => {
    if (stopped) return;
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      ask();
    }, rejoinRetryMs(random));
  };
  const ask = () => {
    if (stopped || inFlight) return;
    inFlight = true;
    const answer = options.ask().catch((): RejoinAnswer<J> => ({ kind: 'error' }));
    // A token that arrives after the loop moved on is still the way back in.
    void answer.then((late) => {
      if (late.kind === 'token') finish(late);
    });
    void settleWithin(answer, REJOIN_ASK_TIMEOUT_MS, TIMED_OUT, timers).then((settled) => {
      inFlight = false;
      if (stopped) return;
      if (settled === TIMED_OUT || settled.kind === 'error') later();
      else finish(settled);
    });
  };
  function stop() {
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }

  if (options.online()) ask();
  else later();
  return {
    nudge() {
      if (stopped || inFlight) return;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      ask();
    },
    stop,
  };
}
