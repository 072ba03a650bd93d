/**
 * The class list and the waiting room as the teacher sees them: the server's rows merged with
 * who the media room already has, the three tabs and their counts, order and search, and the
 * waiting rows of the lobby.
 */
import { nameWords } from '../../names/givenName';
import type { RosterState } from '../teacher/roomRules';

export interface RosterPerson {
  readonly id: string;
  readonly fullName: string;
  readonly state: RosterState;
  /** The account is locked. */
  readonly locked: boolean;
  /** Let in, not connected yet. */
  readonly connecting: boolean;
  readonly joinedAt: string | null;
  readonly removed: boolean;
}

export type RosterTab = 'in' | 'not' | 'left';

export const ROSTER_TABS: readonly RosterTab[] = ['in', 'not', 'left'];

export function tabOf(state: RosterState): RosterTab {
  if (state === 'IN_ROOM' || state === 'OFFLINE_WORKING') return 'in';
  if (state === 'LEFT') return 'left';
  return 'not';
}

/**
 * Media presence over the server's state: a student the media room has is in class unless the
 * server has them waiting, and is no longer connecting.
 */
export function withPresence(rows: readonly RosterPerson[], inMedia: ReadonlySet<string>): RosterPerson[] {
  return rows.map((row) => {
    if (!inMedia.has(row.id)) return row;
    const state = row.state === 'NOT_JOINED' || row.state === 'LEFT' ? 'IN_ROOM' : row.state;
    return state === row.state && !row.connecting ? row : { ...row, state, connecting: false };
  });
}

export function tabCounts(rows: readonly RosterPerson[]): Record<RosterTab, number> {
  const counts: Record<RosterTab, number> = { in: 0, not: 0, left: 0 };
  for (const row of rows) counts[tabOf(row.state)] += 1;
  return counts;
}

/** The tab to open: the first with anyone in it, else "in". */
export function defaultTab(counts: Record<RosterTab, number>): RosterTab {
  return ROSTER_TABS.find((tab) => counts[tab] > 0) ?? 'in';
}

/** The user's pick while it is not empty; otherwise the default. */
export function shownTab(picked: RosterTab | null, counts: Record<RosterTab, number>): RosterTab {
  return picked !== null && counts[picked] > 0 ? picked : defaultTab(counts);
}

const collator = new Intl.Collator('vi', { sensitivity: 'base' });

/** By the last word of the name (the given name), then by the whole name. */
export function byGivenName(a: { readonly fullName: string }, b: { readonly fullName: string }): number {
  const last = (name: string): string => nameWords(name).at(-1) ?? name;
  return collator.compare(last(a.fullName), last(b.fullName)) || collator.compare(a.fullName, b.fullName);
}

/** Lower case without Vietnamese diacritics (đ → d), for matching typed searches. */
export function foldName(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').replace(/đ/g, 'd').replace(/Đ/g, 'd').toLowerCase();
}

export function matchesSearch(fullName: string, query: string): boolean {
  const q = foldName(query.trim());
  return q === '' || foldName(fullName).includes(q);
}

/** The rows of one tab, searched and sorted. */
export function rowsOfTab(rows: readonly RosterPerson[], tab: RosterTab, query: string): RosterPerson[] {
  return rows.filter((row) => tabOf(row.state) === tab && matchesSearch(row.fullName, query)).sort(byGivenName);
}

export type LobbyReason = 'FIRST' | 'REJOIN' | 'OTHER_DEVICE' | 'LEFT_FOCUS';
export type LobbyStatus = 'WAITING' | 'ADMITTED' | 'EXPIRED' | 'LEFT' | 'USED';

export interface LobbyRow {
  readonly id: string;
  readonly account: { readonly id: string; readonly fullName: string };
  readonly reason: LobbyReason;
  readonly status: LobbyStatus;
  readonly requestedAt: string;
  readonly leftAt: string | null;
}

/** A waiting student as the room shows them. */
export interface LobbyItem {
  readonly id: string;
  readonly accountId: string;
  readonly fullName: string;
  readonly requestedAt: number;
  readonly otherDevice: boolean;
  /** When the student quit the app while focus mode was on; null otherwise. */
  readonly leftAt: number | null;
}

/** Only waiting rows, oldest first. */
export function lobbyItemsOf(rows: readonly LobbyRow[]): LobbyItem[] {
  return rows
    .filter((row) => row.status === 'WAITING')
    .map((row) => ({
      id: row.id,
      accountId: row.account.id,
      fullName: row.account.fullName,
      requestedAt: Date.parse(row.requestedAt),
      otherDevice: row.reason === 'OTHER_DEVICE',
      leftAt: row.reason === 'LEFT_FOCUS' && row.leftAt !== null ? Date.parse(row.leftAt) : null,
    }))
    .sort((a, b) => a.requestedAt - b.requestedAt);
}

/** "chờ {{n}} phút" with whole minutes, or "vừa vào" under a minute. */
export function waitedOf(requestedAt: number, now: number): { key: 'waited'; n: number } | { key: 'justNow' } {
  const n = Math.floor((now - requestedAt) / 60_000);
  return n >= 1 ? { key: 'waited', n } : { key: 'justNow' };
}
