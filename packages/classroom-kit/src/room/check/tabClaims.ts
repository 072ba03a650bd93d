/**
 * How tabs of one browser keep from pushing each other out of a class: before every join a tab
 * announces `{key: subjectId, tab, at}` on a page-local broadcast channel (nothing goes to the
 * network), and every tab remembers, per subject, the latest announcement of another tab.
 */
import { realTimers, type Timers } from '../../logic/timers';
import { OTHER_TAB_WAIT_MS } from '../teacher/roomRules';

export { OTHER_TAB_WAIT_MS };

export const TAB_CHANNEL_NAME = 'norvanta-classroom-join';
/** Another tab's announcement this recent names that tab as where the class went. */
export const OTHER_TAB_RECENT_MS = 60_000;

export interface TabClaim {
  readonly key: string;
  readonly tab: string;
  readonly at: number;
}

/** A claim is newer when it is later, or equally late from a greater tab id. */
export function isNewerClaim(a: TabClaim, than: TabClaim): boolean {
  return a.at > than.at || (a.at === than.at && a.tab > than.tab);
}

function claimOf(value: unknown): TabClaim | null {
  if (typeof value !== 'object' || value === null) return null;
  const { key, tab, at } = value as Record<string, unknown>;
  return typeof key === 'string' && typeof tab === 'string' && typeof at === 'number' && Number.isFinite(at)
    ? { key, tab, at }
    : null;
}

/** The part of `BroadcastChannel` used here. */
export interface ClaimChannel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { readonly data: unknown }) => void): void;
  close(): void;
}

export interface TabClaims {
  /** This page's id. */
  readonly tab: string;
  /** Posts this tab's claim on `key` and returns it. */
  announce(key: string): TabClaim;
  /** This tab's latest claim on `key`. */
  mine(key: string): TabClaim | null;
  /** The latest claim of another tab on `key`. */
  latestOther(key: string): TabClaim | null;
  /** Whether another tab claimed `key` after this tab's latest claim. */
  yieldsTo(key: string): boolean;
  /** Whether another tab announced a join on `key` within `OTHER_TAB_RECENT_MS`. */
  otherTabRecently(key: string): boolean;
  stop(): void;
}

export interface TabClaimsDeps {
  readonly tab: string;
  /** Null where the browser has no broadcast channel: the tab then only knows itself. */
  readonly channel: ClaimChannel | null;
  /** Epoch milliseconds (claims are compared across tabs). */
  readonly now?: () => number;
}

export function createTabClaims({ tab, channel, now = realTimers.now }: TabClaimsDeps): TabClaims {
  const others = new Map<string, TabClaim>();
  const own = new Map<string, TabClaim>();
  let stopped = false;
  channel?.addEventListener('message', (event) => {
    const claim = claimOf(event.data);
    if (stopped || claim === null || claim.tab === tab) return;
    const known = others.get(claim.key);
    if (known === undefined || isNewerClaim(claim, known)) others.set(claim.key, claim);
  });
  return {
    tab,
    announce(key) {
      const claim = { key, tab, at: now() };
      own.set(key, claim);
      if (!stopped) {
        try {
          channel?.postMessage(claim);
        } catch {
          // A closed channel: this tab simply is not heard.
        }
      }
      return claim;
    },
    mine: (key) => own.get(key) ?? null,
    latestOther: (key) => others.get(key) ?? null,
    yieldsTo(key) {
      const other = others.get(key);
      const mine = own.get(key);
      return other !== undefined && (mine === undefined || isNewerClaim(other, mine));
    },
    otherTabRecently(key) {
      const other = others.get(key);
      return other !== undefined && now() - other.at <= OTHER_TAB_RECENT_MS;
    },
    stop() {
      stopped = true;
      channel?.close();
    },
  };
}

/** The page's own channel, or null where there is none. */
export function browserClaimChannel(): ClaimChannel | null {
  return typeof BroadcastChannel === 'function' ? (new BroadcastChannel(TAB_CHANNEL_NAME) as unknown as ClaimChannel) : null;
}

/**
 * Whether a push out of a class names another tab: judged `OTHER_TAB_WAIT_MS` after the push,
 * since the channel's message may come after the server's.
 */
export function judgeOtherTab(
  claims: Pick<TabClaims, 'otherTabRecently'>,
  key: string,
  decide: (otherTab: boolean) => void,
  timers: Pick<Timers, 'setTimeout'> = realTimers,
): void {
  timers.setTimeout(() => decide(claims.otherTabRecently(key)), OTHER_TAB_WAIT_MS);
}

let pageClaims: TabClaims | null = null;

/** The claims of this page load (one id per page load). */
export function pageTabClaims(): TabClaims {
  pageClaims ??= createTabClaims({ tab: crypto.randomUUID(), channel: browserClaimChannel(), now: () => Date.now() });
  return pageClaims;
}
