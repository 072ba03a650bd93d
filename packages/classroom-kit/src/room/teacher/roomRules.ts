/**
 * The teacher room's rules that depend on nothing but their inputs: who counts as present and
 * how they are named, what each realtime message makes the room read again, what a resync reads,
 * and the class clock in the top bar.
 */

/** The roster states a student can be in, as the school server reports them. */
export type RosterState = 'IN_ROOM' | 'WAITING' | 'NOT_JOINED' | 'LEFT' | 'OFFLINE_WORKING';

export interface PresenceRow {
  readonly id: string;
  readonly fullName: string;
  readonly state: RosterState;
}

export interface RoomStaff {
  readonly teacherId: string | null;
  readonly assistantId: string | null;
  readonly viewerId: string;
}

/** States in which the server counts a student in class. */
const COUNTED: ReadonlySet<RosterState> = new Set(['IN_ROOM', 'OFFLINE_WORKING']);

/**
 * The students present: roster rows in class ∪ remote media identities, minus the staff and the
 * viewer. A student the server still has waiting is not present, whatever the media says.
 */
export function presentStudents(
  roster: readonly PresenceRow[] | null,
  remoteIdentities: readonly string[],
  staff: RoomStaff,
): ReadonlySet<string> {
  const present = new Set<string>();
  const waiting = new Set<string>();
  for (const row of roster ?? []) {
    if (COUNTED.has(row.state)) present.add(row.id);
    if (row.state === 'WAITING') waiting.add(row.id);
  }
  for (const id of remoteIdentities) if (!waiting.has(id)) present.add(id);
  for (const id of [staff.teacherId, staff.assistantId, staff.viewerId]) if (id !== null) present.delete(id);
  return present;
}

/**
 * The top bar's count: the present set once the roster has loaded; before that never below the
 * server's own count of students in the room.
 */
export function headCount(present: ReadonlySet<string>, rosterLoaded: boolean, inRoomStudents: number): number {
  return rosterLoaded ? present.size : Math.max(present.size, inRoomStudents);
}

export interface NameSources {
  readonly roster: readonly PresenceRow[] | null;
  readonly teacher: { readonly id: string; readonly fullName: string } | null;
  readonly assistant: { readonly id: string; readonly fullName: string } | null;
  /** Display names the media room gives its participants, by identity. */
  readonly media: ReadonlyMap<string, string>;
}

/** A roster name wins; then the staff's names; then the media room's display name. */
export function nameOf(id: string, sources: NameSources): string | null {
  const row = sources.roster?.find((r) => r.id === id);
  if (row) return row.fullName;
  if (sources.teacher?.id === id) return sources.teacher.fullName;
  if (sources.assistant?.id === id) return sources.assistant.fullName;
  return sources.media.get(id) ?? null;
}

/** What the room can read again. */
export type RoomRead =
  | 'session'
  | 'board'
  | 'lobby'
  | 'roster'
  | 'hands'
  | 'focus'
  | 'removed'
  | 'entry'
  | 'works'
  | 'groups'
  | 'activities'
  | 'chat'
  | 'chatMutes';

/** How soon: paced (spread and merged) or at once. */
export interface ReadOrder {
  readonly read: RoomRead;
  readonly now?: boolean;
}

export interface RoomReadState {
  /** The roster has been read at least once. */
  readonly rosterLoaded: boolean;
  /** This device has the class board open. */
  readonly boardOpen: boolean;
}

/** `parts` of a message: which of session and board; absent or unknown means both. */
function partsReads(parts: unknown): RoomRead[] {
  if (!Array.isArray(parts)) return ['session', 'board'];
  const reads: RoomRead[] = [];
  if (parts.includes('session')) reads.push('session');
  if (parts.includes('board')) reads.push('board');
  return reads.length > 0 ? reads : ['session', 'board'];
}

/**
 * The reads one realtime message asks for. Messages that are forwarded to a store of their own
 * (chat, groups, activities, screen share, reactions) or that end or move the room are handled
 * by the room and read nothing here.
 */
export function readsOfMessage(type: string, parts: unknown, state: RoomReadState): readonly ReadOrder[] {
  const noRosterYet: ReadOrder[] = state.rosterLoaded ? [] : [{ read: 'session' }];
  switch (type) {
    case 'lobby.changed':
      return [{ read: 'lobby' }, ...noRosterYet];
    case 'roster.changed':
      return [
        { read: 'roster' },
        ...(state.boardOpen ? [{ read: 'works' as const }] : []),
        { read: 'focus' },
        { read: 'removed' },
        ...noRosterYet,
      ];
    case 'focus.changed':
      return [...partsReads(parts).map((read) => ({ read })), { read: 'focus' }];
    case 'focus.status.changed':
      return [{ read: 'focus' }];
    case 'session.changed':
      return partsReads(parts).map((read) => ({ read }));
    case 'session.settings.changed':
      return [{ read: 'session' }, { read: 'board' }];
    case 'hands.changed':
      return [{ read: 'hands' }];
    case 'speak.changed':
      return [{ read: 'hands' }, { read: 'session' }, { read: 'roster', now: true }];
    case 'stage.changed':
      return [...partsReads(parts).map((read) => ({ read })), { read: 'hands' }];
    case 'hand.pins.changed':
      return [{ read: 'session' }, { read: 'hands' }];
    case 'class.board_ui.changed':
      return [{ read: 'entry' }];
    case 'spotlight.changed':
    case 'room.lock.changed':
    case 'host.changed':
    case 'chat.settings.changed':
    case 'screenshare.changed':
      return [{ read: 'session' }];
    case 'mic.policy.changed':
    case 'mic.override.changed':
      return [{ read: 'session' }, { read: 'roster' }];
    default:
      return [];
  }
}

/** A resync (the channel came back) reads every list once, at once. */
export const RESYNC_READS: readonly RoomRead[] = [
  'session',
  'lobby',
  'roster',
  'hands',
  'focus',
  'removed',
  'groups',
  'activities',
  'board',
  'chat',
  'chatMutes',
];

/** While the channel is down, each safety interval reads only these. */
export const OFFLINE_READS: readonly RoomRead[] = ['session', 'board'];

/** How the room leaves on a message, if it does. */
export type RoomExit = { readonly kind: 'ended' } | { readonly kind: 'switched'; readonly deviceLabel: string | null };

export function exitOfMessage(type: string, deviceLabel: unknown): RoomExit | null {
  if (type === 'session.ended') return { kind: 'ended' };
  if (type === 'device.superseded') {
    return { kind: 'switched', deviceLabel: typeof deviceLabel === 'string' && deviceLabel !== '' ? deviceLabel : null };
  }
  return null;
}

/** How long the room waits before showing that the class moved to another device or tab. */
export const OTHER_TAB_WAIT_MS = 300;

/** The class clock of the top bar, as a key of the room table and its values. */
export type ClassClock =
  | { readonly key: 'live'; readonly vars: { readonly t: string } }
  | { readonly key: 'left'; readonly short: string; readonly minutes: number; readonly warn: boolean }
  | { readonly key: 'overtimeBy'; readonly vars: { readonly n: number } };

const pad = (n: number): string => String(n).padStart(2, '0');

/** Elapsed time: `mm:ss`, from an hour on `h:mm:ss`. */
export function elapsedText(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
}

/** Minutes in short form: `43m`, `1h43m`, `2h`. */
export function shortMinutes(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h === 0) return `${m}m`;
  return m === 0 ? `${h}h` : `${h}h${m}m`;
}

/** Minutes left at which the clock turns to its warning tone. */
export const CLOCK_WARN_MINUTES = 5;

/**
 * Without an end: time since the start (zero before it). With one: whole minutes left, rounded
 * up; after the end, the minutes over (at least one).
 */
export function classClockOf(now: number, startsAt: number, endsAt: number | null): ClassClock {
  if (endsAt === null) return { key: 'live', vars: { t: elapsedText(now - startsAt) } };
  if (now < endsAt) {
    const minutes = Math.ceil((endsAt - now) / 60_000);
    return { key: 'left', short: shortMinutes(minutes), minutes, warn: minutes <= CLOCK_WARN_MINUTES };
  }
  return { key: 'overtimeBy', vars: { n: Math.max(1, Math.floor((now - endsAt) / 60_000)) } };
}
