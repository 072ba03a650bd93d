/**
 * The teacher room's route (`/lop/<subjectId>`): the join (handed over by the device check, or
 * asked once here; anything but a token goes to the device check), the session's data and
 * commands, the media session, the class board on the stage, leaving and ending, and the pages
 * shown once the room is left (ended, switched away).
 */
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { RoomLanguageProvider, useRoomT } from '@norvanta/classroom-kit';
import { readMediaPrefs, writeMediaPrefs } from '@norvanta/classroom-kit/room/media/mediaPrefs';
import type { LeaveReason, MediaPrefs, RoomJoin } from '@norvanta/classroom-kit/room/media/types';
import { useRoom } from '@norvanta/classroom-kit/room/media/useRoom';
import { useMediaStatus } from '@norvanta/classroom-kit/room/media/useMediaStatus';
import { startRejoinLoop, type RejoinAnswer } from '@norvanta/classroom-kit/room/media/rejoinLoop';
import { afterLeave } from '@norvanta/classroom-kit/logic/reconnect';
import { pageTabClaims } from '@norvanta/classroom-kit/room/check/tabClaims';
import { lobbyItemsOf, type RosterPerson } from '@norvanta/classroom-kit/room/roster/rosterRules';
import { createEndFlow } from '@norvanta/classroom-kit/room/teacher/endFlow';
import {
  headCount,
  nameOf,
  OTHER_TAB_WAIT_MS,
  presentStudents,
  type PresenceRow,
} from '@norvanta/classroom-kit/room/teacher/roomRules';
import {
  CLASSROOM_ENSURE_BOARD,
  JOIN_CLASS_SESSION,
  SESSION_CARD_SUMMARY,
  type BoardData,
  type ClassSession,
  type Viewer,
} from '../../api';
import { useT } from '../../i18n';
import { pageServerClock } from '../../lib/schedule/serverClock';
import { HOME_PATH, roomCheckPath } from '../../app/router/paths';
import { takeRoomJoin } from '../../app/room/roomJoins';
import { useRoomData, type RoomData } from '../../app/room/useRoomData';
import { useClassroomStore } from '../../app/signIn/useClassroom';
import { ClassBoard } from '../board/ClassBoard';
import { EndConfirm, EndedPage, EndGrace, SwitchedPage } from './EndDialogs';
import { TeacherRoom } from './TeacherRoom';

const serverNow = (): number => pageServerClock().now();

/** Opening the class board gives up after this long (a late answer is dropped). */
export const ENSURE_BOARD_TIMEOUT_MS = 10_000;

type JoinLoad = { readonly kind: 'loading' } | { readonly kind: 'error' } | { readonly kind: 'ready'; readonly join: RoomJoin<ClassSession> };

function useRoomJoin(subjectId: string, attempt: number): JoinLoad {
  const client = useApolloClient();
  const navigate = useNavigate();
  const [load, setLoad] = useState<JoinLoad>(() => {
    const handed = takeRoomJoin(subjectId);
    return handed ? { kind: 'ready', join: handed } : { kind: 'loading' };
  });
  useEffect(() => {
    if (load.kind === 'ready') return undefined;
    let live = true;
    setLoad({ kind: 'loading' });
    // Tabs of this browser hear of the join first, as from the device check.
    pageTabClaims().announce(subjectId);
    client
      .mutate({ mutation: JOIN_CLASS_SESSION, variables: { subjectId, switchDevice: false } })
      .then(({ data }) => {
        if (!live) return;
        const joined = data?.joinClassSession;
        if (joined?.outcome === 'TOKEN' && joined.token && joined.session) {
          setLoad({ kind: 'ready', join: { connection: { url: joined.token.livekitUrl, token: joined.token.token }, session: joined.session } });
        } else {
          void navigate({ href: roomCheckPath(subjectId), replace: true });
        }
      })
      .catch(() => {
        if (live) setLoad({ kind: 'error' });
      });
    return () => {
      live = false;
    };
  }, [client, navigate, subjectId, attempt]); // eslint-disable-line react-hooks/exhaustive-deps
  return load;
}

export function TeacherRoomScreen(props: { viewer: Viewer; subjectId: string }) {
  const t = useT();
  const [attempt, setAttempt] = useState(0);
  const load = useRoomJoin(props.subjectId, attempt);
  if (load.kind === 'ready') return <RoomController key={load.join.session.id} viewer={props.viewer} subjectId={props.subjectId} join={load.join} />;
  if (load.kind === 'loading') {
    return (
      <main className="frame-state" data-testid="room-loading" aria-busy="true">
        <p className="frame-state__text">{t('boot.loading')}</p>
      </main>
    );
  }
  return (
    <main className="frame-state" data-testid="room-error">
      <h1 className="frame-state__title">{t('boot.errorTitle')}</h1>
      <p className="frame-state__text">{t('boot.networkText')}</p>
      <button type="button" className="button button--primary" onClick={() => setAttempt((n) => n + 1)}>
        {t('retry')}
      </button>
    </main>
  );
}

function RoomController(props: { viewer: Viewer; subjectId: string; join: RoomJoin<ClassSession> }) {
  const sessionId = props.join.session.id;
  const [role, setRole] = useState<string | null>(null);
  const data = useRoomData(sessionId, role);
  useEffect(() => setRole(data.session?.role ?? null), [data.session?.role]);
  const language = data.session?.language ?? props.join.session.language;
  return (
    <RoomLanguageProvider language={language}>
      <RoomLayer {...props} data={data} />
    </RoomLanguageProvider>
  );
}

function RoomLayer(props: { viewer: Viewer; subjectId: string; join: RoomJoin<ClassSession>; data: RoomData }) {
  const { data, viewer, subjectId } = props;
  const sessionId = props.join.session.id;
  const client = useApolloClient();
  const navigate = useNavigate();
  const classroom = useClassroomStore();
  const rt = useRoomT();
  const session = data.session;

  // ---- media ----
  const [prefs, setPrefs] = useState<MediaPrefs>(() => readMediaPrefs());
  const leavingByMe = useRef(false);
  const [mediaExit, setMediaExit] = useState<{ kind: 'ended' } | { kind: 'switched'; deviceLabel: string | null } | null>(null);
  // The media connection: the join's, then each one the rejoin loop brings back (null meanwhile).
  const [connection, setConnection] = useState(props.join.connection);
  const [rejoining, setRejoining] = useState(false);
  const onLeft = useCallback(
    (reason: LeaveReason) => {
      const next = afterLeave(reason, leavingByMe.current);
      if (next === 'ended') {
        data.readSession();
        setMediaExit({ kind: 'ended' });
      } else if (next === 'switched') {
        setTimeout(() => setMediaExit({ kind: 'switched', deviceLabel: null }), OTHER_TAB_WAIT_MS);
      } else if (next === 'rejoin') {
        setRejoining(true);
      }
    },
    [data],
  );
  const exit = data.exit ?? mediaExit;
  const online = useRef(() => !data.offline);
  online.current = () => !data.offline && (globalThis.navigator?.onLine ?? true);
  const rejoinLoop = useRef<{ nudge(): void } | null>(null);
  useEffect(() => {
    if (!rejoining || exit) return undefined;
    const ask = async (): Promise<RejoinAnswer<RoomJoin<ClassSession>['connection']>> => {
      const { data: answer } = await client.mutate({ mutation: JOIN_CLASS_SESSION, variables: { subjectId, switchDevice: false, sessionId } });
      const joined = answer?.joinClassSession;
      if (!joined) return { kind: 'error' };
      if (joined.outcome === 'TOKEN' && joined.token) return { kind: 'token', join: { url: joined.token.livekitUrl, token: joined.token.token } };
      if (joined.outcome === 'OTHER_DEVICE_IN_ROOM') return { kind: 'otherDevice', deviceLabel: joined.otherDeviceLabel };
      return { kind: 'refused', reason: joined.outcome };
    };
    const loop = startRejoinLoop({
      ask,
      online: () => online.current(),
      onOutcome: (outcome) => {
        setRejoining(false);
        if (outcome.kind === 'token') setConnection(outcome.join);
        else if (outcome.kind === 'otherDevice') setMediaExit({ kind: 'switched', deviceLabel: outcome.deviceLabel });
        else if (outcome.reason === 'ENDED') {
          data.readSession();
          setMediaExit({ kind: 'ended' });
        } else void navigate({ href: roomCheckPath(subjectId), replace: true });
      },
    });
    rejoinLoop.current = loop;
    const nudge = () => loop.nudge();
    window.addEventListener('online', nudge);
    return () => {
      window.removeEventListener('online', nudge);
      rejoinLoop.current = null;
      loop.stop();
    };
  }, [rejoining, exit, client, subjectId, sessionId, navigate]); // eslint-disable-line react-hooks/exhaustive-deps
  // The realtime channel coming back is a moment to ask again.
  useEffect(() => {
    if (!data.offline) rejoinLoop.current?.nudge();
  }, [data.offline]);
  const media = useRoom({ connection: exit || rejoining ? null : connection, media: prefs, onLeft });
  const mediaStatus = useMediaStatus(media, rejoining, !data.offline);
  const changeMedia = (change: { micOn?: boolean; camOn?: boolean }) => {
    const next = { ...prefs, ...change };
    setPrefs(next);
    writeMediaPrefs(next);
  };

  // ---- the class board ----
  const [board, setBoard] = useState<BoardData | null>(null);
  const [boardFailed, setBoardFailed] = useState(false);
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      if (live) setBoardFailed(true);
      live = false;
    }, ENSURE_BOARD_TIMEOUT_MS);
    client
      .mutate({ mutation: CLASSROOM_ENSURE_BOARD, variables: { sessionId } })
      .then(({ data: ensured }) => {
        if (live && ensured?.ensureBoard) setBoard(ensured.ensureBoard);
        else if (live) setBoardFailed(true);
      })
      .catch(() => {
        if (live) setBoardFailed(true);
      })
      .finally(() => {
        live = false;
        clearTimeout(timer);
      });
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, sessionId]);

  // ---- who is here ----
  const staffRole = session?.role === 'ASSISTANT' ? 'ASSISTANT' : 'MAIN_TEACHER';
  const rosterRows: RosterPerson[] | null = useMemo(
    () =>
      data.roster?.items.map((row) => ({
        id: row.account.id,
        fullName: row.account.fullName,
        state: row.state,
        locked: row.account.locked,
        connecting: row.connecting,
        joinedAt: row.joinedAt,
        removed: row.removed,
      })) ?? null,
    [data.roster],
  );
  const remoteIds = useMemo(() => media.remotes.map((p) => p.identity), [media.remotes]);
  const presence: PresenceRow[] | null = rosterRows;
  const staff = { teacherId: session?.teacher.id ?? null, assistantId: session?.assistant?.id ?? null, viewerId: viewer.id };
  const present = presentStudents(presence, remoteIds, staff);
  const count = headCount(present, rosterRows !== null, session?.inRoomStudents ?? 0);
  const mediaNames = useMemo(() => new Map(media.remotes.map((p) => [p.identity, p.name])), [media.remotes]);
  const nameSources = {
    roster: presence,
    teacher: session ? { id: session.teacher.id, fullName: session.teacher.fullName } : null,
    assistant: session?.assistant ? { id: session.assistant.id, fullName: session.assistant.fullName } : null,
    media: mediaNames,
  };
  const nameFor = (identity: string) => nameOf(identity, nameSources) ?? (identity === viewer.id ? viewer.fullName : identity);
  const lobby = useMemo(() => lobbyItemsOf(data.lobby), [data.lobby]);
  const removedIds = useMemo(() => new Set(data.removed.map((r) => r.account.id)), [data.removed]);

  // ---- toasts of the commands ----
  const [toast, setToast] = useState<string | null>(null);
  useEffect(() => {
    if (toast === null) return undefined;
    const timer = setTimeout(() => setToast(null), 3200);
    return () => clearTimeout(timer);
  }, [toast]);
  const lockWanted = useRef<boolean | null>(null);
  const lockBusy = useRef(false);
  const [lockShown, setLockShown] = useState<boolean | null>(null);
  const locked = lockShown ?? session?.roomLocked ?? false;
  // The lock switch: last click wins, one request in flight.
  const setLock = (next: boolean) => {
    setLockShown(next);
    lockWanted.current = next;
    if (lockBusy.current) return;
    const send = (value: boolean): void => {
      lockBusy.current = true;
      data.setLock(value).then(
        () => {
          lockBusy.current = false;
          if (lockWanted.current !== null && lockWanted.current !== value) {
            send(lockWanted.current);
            return;
          }
          lockWanted.current = null;
          setLockShown(null);
          setToast(rt(value ? 'ctlLockRoomOn' : 'ctlLockRoomOff'));
        },
        () => {
          lockBusy.current = false;
          lockWanted.current = null;
          setLockShown(null);
          setToast(rt('ctlSendErr'));
        },
      );
    };
    send(next);
  };

  // ---- leaving and ending ----
  const ownEnd = useRef(false);
  const [endFlow] = useState(() =>
    createEndFlow({
      endSession: () => data.end(),
      markOwnEnd: (own) => {
        ownEnd.current = own;
      },
    }),
  );
  useEffect(() => () => endFlow.stop(), [endFlow]);
  const [confirming, setConfirming] = useState(false);
  const forgetDay = useCallback(() => {
    client.cache.evict({ id: 'ROOT_QUERY', fieldName: 'myDay' });
    client.cache.gc();
  }, [client]);
  const subject = session?.subjectName ?? '';
  const goHome = useCallback(
    (flash: Parameters<typeof classroom.setFlash>[0]) => {
      forgetDay();
      classroom.setFlash(flash);
      void navigate({ to: HOME_PATH, replace: true });
    },
    [classroom, forgetDay, navigate],
  );
  const leave = async () => {
    leavingByMe.current = true;
    try {
      await data.leave();
    } catch (error) {
      leavingByMe.current = false;
      throw error;
    }
    goHome({ kind: 'info', title: 's18.flash.leftTemp', text: 's18.flash.leftTempCheckText', vars: { subject } });
  };

  // Ended by someone else (or automatically): home with the plain notice.
  const endedByOthers = exit?.kind === 'ended' && !ownEnd.current;
  useEffect(() => {
    if (endedByOthers && session) goHome({ kind: 'info', title: 's18.flash.ended', vars: { subject: session.subjectName } });
  }, [endedByOthers, goHome, session]);

  if (exit?.kind === 'switched') return <SwitchedPage deviceLabel={exit.deviceLabel} onHome={() => goHome(null)} />;
  if (exit?.kind === 'ended' && ownEnd.current) {
    return (
      <EndedRecord
        subjectId={subjectId}
        sessionId={sessionId}
        onHome={() =>
          goHome({
            kind: 'success',
            title: 's18.flash.endedByMe',
            text: 's18.flash.endedByMeText',
            vars: { subject },
            review: { subjectId, sessionId },
          })
        }
      />
    );
  }
  if (!session || exit) {
    return (
      <main className="frame-state" data-testid="room-loading" aria-busy="true">
        <p className="frame-state__text">{rt('joiningClass')}</p>
      </main>
    );
  }

  const boardNode = board ? <ClassBoard viewer={viewer} staff title={null} board={board} /> : null;
  return (
    <TeacherRoom
      header={{
        subjectName: session.subjectName,
        className: session.className,
        startsAt: Date.parse(session.startsAt),
        endsAt: Date.parse(session.endsAt),
      }}
      viewer={{ id: viewer.id, role: staffRole }}
      inRoomCount={count}
      studentTotal={session.studentTotal}
      nameOf={nameFor}
      media={media}
      mediaNotice={mediaStatus.notice}
      micOn={prefs.micOn}
      camOn={prefs.camOn}
      onMediaChange={changeMedia}
      offline={data.offline}
      lobby={lobby}
      onAdmit={async (ids) => {
        try {
          await data.admit(ids);
        } catch (error) {
          setToast(rt('admitErr'));
          throw error;
        }
      }}
      roster={{
        items: rosterRows,
        status: data.rosterStatus,
        onRetry: data.readRoster,
        removedIds,
        onRemove: async (person) => {
          await data.remove(person.id);
          setToast(rt('ctlRemovedToast', { name: person.fullName }));
        },
        onReadmit: async (person) => {
          await data.readmit(person.id);
          setToast(rt('ctlReadmitDone', { name: person.fullName }));
        },
      }}
      onDrawerChange={(panel) => {
        if (panel === 'roster') data.readRoster();
      }}
      locked={locked}
      onSetLock={setLock}
      link={session.link}
      board={boardFailed && !board ? null : boardNode}
      onEnd={() => setConfirming(true)}
      serverNow={serverNow}
      overlay={
        <>
          {toast !== null && (
            <div className="room-toast" role="status" data-testid="room-toast">
              {toast}
            </div>
          )}
          {confirming && (
            <EndConfirm
              assistant={staffRole === 'ASSISTANT'}
              inRoom={count}
              offline={data.offline}
              onStay={() => setConfirming(false)}
              onLeave={leave}
              onEnd={() => {
                setConfirming(false);
                endFlow.start();
              }}
            />
          )}
          <EndGrace flow={endFlow} assistant={staffRole === 'ASSISTANT'} />
        </>
      }
    />
  );
}

/** The ended page once the session's record is no longer being built (read every 3 s until then). */
function EndedRecord(props: { subjectId: string; sessionId: string; onHome: () => void }) {
  const client = useApolloClient();
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    const read = () => {
      client
        .query({ query: SESSION_CARD_SUMMARY, variables: { sessionId: props.sessionId }, fetchPolicy: 'network-only' })
        .then(({ data }) => {
          const status = data?.sessionRecord?.header.status;
          if (!live) return;
          if (status !== undefined && status !== 'BUILDING') setReady(true);
          else timer = setTimeout(read, 3000);
        })
        .catch(() => {
          if (live) timer = setTimeout(read, 3000);
        });
    };
    read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, props.sessionId]);
  return <EndedPage subjectId={props.subjectId} sessionId={props.sessionId} recordReady={ready} onHome={props.onHome} />;
}
