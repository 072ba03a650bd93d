/**
 * The teacher room's server side: it reads the session and its lists, follows the session's
 * realtime channel and re-reads what each message names, polls while it must, and turns the
 * room's commands into mutations. The room itself never talks to the server.
 */
import { useApolloClient } from '@apollo/client/react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createRoomReaders } from '@norvanta/classroom-kit/room/teacher/roomReaders';
import {
  exitOfMessage,
  OFFLINE_READS,
  readsOfMessage,
  RESYNC_READS,
  type RoomExit,
} from '@norvanta/classroom-kit/room/teacher/roomRules';
import {
  CLASSROOM_ADMIT,
  CLASSROOM_END_SESSION,
  CLASSROOM_LEAVE_SESSION,
  CLASSROOM_LOBBY,
  CLASSROOM_READMIT_STUDENT,
  CLASSROOM_REMOVE_STUDENT,
  CLASSROOM_REMOVED_STUDENTS,
  CLASSROOM_ROSTER,
  CLASSROOM_SESSION,
  CLASSROOM_SET_ROOM_LOCK,
  type ClassRosterData,
  type LobbyEntryData,
  type RemovedStudentData,
  type RoomSession,
} from '../../api';
import { useSafetyPollMs, useSessionChannel } from '../rt';

/** While anyone was let in and has not connected, the roster is read this often. */
export const ROSTER_JOINING_POLL_MS = 20_000;

export type ListStatus = 'loading' | 'ok' | 'error';

export interface RoomData {
  readonly session: RoomSession | null;
  readonly lobby: readonly LobbyEntryData[];
  readonly roster: ClassRosterData['classRoster'] | null;
  readonly rosterStatus: ListStatus;
  readonly removed: readonly RemovedStudentData[];
  /** The realtime channel or the browser is offline. */
  readonly offline: boolean;
  /** Why the room leaves, once it does. */
  readonly exit: RoomExit | null;
  readonly readRoster: () => void;
  readonly admit: (entryIds: readonly string[]) => Promise<void>;
  readonly remove: (accountId: string) => Promise<void>;
  readonly readmit: (accountId: string) => Promise<void>;
  readonly setLock: (locked: boolean) => Promise<void>;
  readonly leave: () => Promise<void>;
  readonly end: () => Promise<void>;
  /** Reads the session now (after the media room was deleted, to learn why). */
  readonly readSession: () => void;
}

export function useRoomData(sessionId: string, role: string | null): RoomData {
  const client = useApolloClient();
  const [session, setSession] = useState<RoomSession | null>(null);
  const [lobby, setLobby] = useState<readonly LobbyEntryData[]>([]);
  const [roster, setRoster] = useState<ClassRosterData['classRoster'] | null>(null);
  const [rosterStatus, setRosterStatus] = useState<ListStatus>('loading');
  const [removed, setRemoved] = useState<readonly RemovedStudentData[]>([]);
  const [exit, setExit] = useState<RoomExit | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const vars = useMemo(() => ({ sessionId }), [sessionId]);
  const readSession = useCallback(async () => {
    const { data } = await client.query({ query: CLASSROOM_SESSION, variables: { id: sessionId }, fetchPolicy: 'network-only' });
    if (live.current && data?.classSession) setSession(data.classSession);
  }, [client, sessionId]);
  const readLobby = useCallback(async () => {
    const { data } = await client.query({ query: CLASSROOM_LOBBY, variables: vars, fetchPolicy: 'network-only' });
    if (live.current && data) setLobby(data.lobby);
  }, [client, vars]);
  const readRoster = useCallback(async () => {
    try {
      const { data } = await client.query({ query: CLASSROOM_ROSTER, variables: vars, fetchPolicy: 'network-only' });
      if (live.current && data) {
        setRoster(data.classRoster);
        setRosterStatus('ok');
      }
    } catch {
      if (live.current) setRosterStatus((status) => (status === 'ok' ? status : 'error'));
    }
  }, [client, vars]);
  const readRemoved = useCallback(async () => {
    const { data } = await client.query({ query: CLASSROOM_REMOVED_STUDENTS, variables: vars, fetchPolicy: 'network-only' });
    if (live.current && data) setRemoved(data.removedStudents);
  }, [client, vars]);

  const quiet = (read: () => Promise<void>) => () => read().catch(() => undefined);
  const runs = useRef({ session: quiet(readSession), lobby: quiet(readLobby), roster: readRoster, removed: quiet(readRemoved) });
  runs.current = { session: quiet(readSession), lobby: quiet(readLobby), roster: readRoster, removed: quiet(readRemoved) };
  const [readers] = useState(() => createRoomReaders(() => runs.current));
  useEffect(() => () => readers.stop(), [readers]);
  const rosterLoaded = useRef(false);
  rosterLoaded.current = roster !== null;

  useEffect(() => {
    readers.readNow(['session', 'lobby', 'roster', 'removed']);
  }, [readers]);

  const offline = useSessionChannel(exit ? null : sessionId, {
    host: role === 'MAIN_TEACHER',
    onMessage: (message) => {
      const left = exitOfMessage(message.type, (message as { device_label?: unknown }).device_label);
      if (left) {
        setExit(left);
        return;
      }
      readers.apply(readsOfMessage(message.type, (message as { parts?: unknown }).parts, { rosterLoaded: rosterLoaded.current, boardOpen: false }));
    },
    onResync: () => readers.readNow(RESYNC_READS),
    onOfflinePoll: () => readers.readNow(OFFLINE_READS),
  });

  // The safety poll of the session; the roster while anyone is let in but not connected.
  const safetyMs = useSafetyPollMs(exit === null);
  useEffect(() => {
    if (safetyMs <= 0) return undefined;
    const timer = setInterval(() => {
      if (document.visibilityState !== 'hidden') runs.current.session();
    }, safetyMs);
    return () => clearInterval(timer);
  }, [safetyMs]);
  const connecting = roster?.items.some((row) => row.connecting) ?? false;
  useEffect(() => {
    if (!connecting) return undefined;
    const timer = setInterval(() => runs.current.roster(), ROSTER_JOINING_POLL_MS);
    return () => clearInterval(timer);
  }, [connecting]);

  useEffect(() => {
    if (session?.status === 'ENDED' && exit === null) setExit({ kind: 'ended' });
  }, [session?.status, exit]);

  return {
    session,
    lobby,
    roster,
    rosterStatus,
    removed,
    offline,
    exit,
    readRoster: () => {
      void readRoster();
    },
    readSession: () => {
      void runs.current.session();
    },
    admit: async (entryIds) => {
      await client.mutate({ mutation: CLASSROOM_ADMIT, variables: { sessionId, entryIds } });
      readers.readNow(['lobby', 'session', 'roster']);
    },
    remove: async (accountId) => {
      await client.mutate({ mutation: CLASSROOM_REMOVE_STUDENT, variables: { sessionId, accountId } });
      readers.readNow(['roster', 'removed']);
    },
    readmit: async (accountId) => {
      await client.mutate({ mutation: CLASSROOM_READMIT_STUDENT, variables: { sessionId, accountId } });
      readers.readNow(['removed', 'roster']);
    },
    setLock: async (locked) => {
      const { data } = await client.mutate({ mutation: CLASSROOM_SET_ROOM_LOCK, variables: { sessionId, locked } });
      if (live.current && data?.setRoomLock) setSession(data.setRoomLock);
    },
    leave: async () => {
      await client.mutate({ mutation: CLASSROOM_LEAVE_SESSION, variables: { sessionId } });
    },
    end: async () => {
      const { data } = await client.mutate({ mutation: CLASSROOM_END_SESSION, variables: { sessionId } });
      if (live.current && data?.endClassSession) setSession(data.endClassSession);
    },
  };
}
