/**
 * The teacher room as the teacher sees it: the top bar (title, head count, waiting pill, lock
 * pill, class clock, signal, the Board/Class switch), the stage (the class board or the class
 * grid), one right-hand panel at a time, and the dock. It holds no server traffic: the data comes
 * in as props and every command goes out through a callback that resolves or throws.
 */
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useRoomT } from '@norvanta/classroom-kit';
import type { ParticipantView, RoomView } from '@norvanta/classroom-kit/room/media/types';
import { RoomAudio, RoomMediaNotice, TrackVideo } from '@norvanta/classroom-kit/room/media/index';
import type { MediaNotice } from '@norvanta/classroom-kit/room/media/rules';
import { classClockOf } from '@norvanta/classroom-kit/room/teacher/roomRules';
import type { LobbyItem, RosterPerson } from '@norvanta/classroom-kit/room/roster/rosterRules';
import { initialsOf } from '../../components/initials';
import { LobbyPopup } from './LobbyPopup';
import { RosterPanel } from './RosterPanel';
import './room.css';

export type RoomPanel = 'roster' | 'chat' | 'tools';
export type StageMode = 'board' | 'class';

export interface TeacherRoomProps {
  readonly header: { readonly subjectName: string; readonly className: string; readonly startsAt: number; readonly endsAt: number | null };
  readonly viewer: { readonly id: string; readonly role: 'MAIN_TEACHER' | 'ASSISTANT' };
  readonly inRoomCount: number;
  readonly studentTotal: number;
  /** Names of the people on the grid, by identity. */
  readonly nameOf: (identity: string) => string;
  readonly media: RoomView;
  /** The media interruption or weak-network notice of the top bar. */
  readonly mediaNotice?: MediaNotice;
  readonly onMediaChange: (change: { micOn?: boolean; camOn?: boolean }) => void;
  readonly micOn: boolean;
  readonly camOn: boolean;
  readonly offline: boolean;
  readonly lobby: readonly LobbyItem[];
  readonly onAdmit: (entryIds: readonly string[]) => Promise<void>;
  readonly roster: {
    readonly items: readonly RosterPerson[] | null;
    readonly status: 'loading' | 'ok' | 'error';
    readonly onRetry: () => void;
    readonly removedIds: ReadonlySet<string>;
    readonly onRemove: (person: RosterPerson) => Promise<void>;
    readonly onReadmit: (person: RosterPerson) => Promise<void>;
  };
  readonly onDrawerChange: (panel: RoomPanel | null) => void;
  readonly locked: boolean;
  readonly onSetLock: (locked: boolean) => void;
  readonly link: string | null;
  /** The class board's surface for the stage; null while it is not open. */
  readonly board: ReactNode | null;
  /** Opens the end confirmation. */
  readonly onEnd: () => void;
  /** The school server's time now (clock, minutes waited). */
  readonly serverNow: () => number;
  /** The dialogs and notices that float over the room. */
  readonly overlay?: ReactNode;
}

export function TeacherRoom(props: TeacherRoomProps) {
  const rt = useRoomT();
  const [panel, setPanel] = useState<RoomPanel | null>(null);
  const [mode, setMode] = useState<StageMode>(props.board ? 'board' : 'class');
  const [lobbyOpen, setLobbyOpen] = useState(false);
  const hadBoard = useRef(props.board !== null);
  useEffect(() => {
    // The board that opens shows itself once; later the teacher's choice holds.
    if (props.board && !hadBoard.current) setMode('board');
    hadBoard.current = props.board !== null;
  }, [props.board]);
  const openPanel = (next: RoomPanel | null) => {
    const value = next === panel ? null : next;
    setPanel(value);
    props.onDrawerChange(value);
  };
  const waiting = props.lobby.length;
  return (
    <main className="teacher-room" data-testid="teacher-room" data-mode={mode}>
      <header className="room-top">
        <h1 className="room-top__title" data-testid="room-title">
          {props.header.subjectName} · {props.header.className}
        </h1>
        <span className="room-top__count" data-testid="room-count">
          {rt('inClass', { n: props.inRoomCount, m: props.studentTotal })}
        </span>
        {waiting > 0 && (
          <span className="room-pill room-pill--lobby">
            <button type="button" className="room-pill__main" aria-expanded={lobbyOpen} onClick={() => setLobbyOpen((o) => !o)} data-testid="lobby-pill">
              {rt('lobbyPillN', { count: waiting })}
            </button>
            <AdmitShown lobby={props.lobby} offline={props.offline} onAdmit={props.onAdmit} />
          </span>
        )}
        {props.locked && (
          <button type="button" className="room-pill room-pill--locked" onClick={() => props.onSetLock(false)} data-testid="lock-pill">
            {rt('ctlPillRoom')}
          </button>
        )}
        {props.mediaNotice ? <RoomMediaNotice notice={props.mediaNotice} /> : null}
        <span className="room-top__spacer" />
        <ClassClock startsAt={props.header.startsAt} endsAt={props.header.endsAt} serverNow={props.serverNow} />
        <SignalBars level={props.media.local?.quality ?? null} />
        {props.board !== null && (
          <div className="room-mode" role="group" aria-label={rt('gvModeAria')}>
            {(['board', 'class'] as const).map((m) => (
              <button
                key={m}
                type="button"
                className={`room-mode__btn${mode === m ? ' room-mode__btn--on' : ''}`}
                aria-pressed={mode === m}
                onClick={() => setMode(m)}
                data-testid={`mode-${m}`}
              >
                {rt(m === 'board' ? 'gvModeBoard' : 'gvModeClass')}
              </button>
            ))}
          </div>
        )}
      </header>
      <div className="room-body">
        <section className="room-stage" aria-label={rt(mode === 'board' ? 'gvModeBoard' : 'gvModeClass')}>
          {props.board !== null && (
            <div className="room-stage__board" hidden={mode !== 'board'}>
              {props.board}
            </div>
          )}
          {(mode === 'class' || props.board === null) && <ClassGrid media={props.media} nameOf={props.nameOf} roster={props.roster.items} />}
        </section>
        {panel === 'roster' && (
          <RosterPanel
            roster={props.roster}
            lobby={props.lobby}
            offline={props.offline}
            locked={props.locked}
            onSetLock={props.onSetLock}
            link={props.link}
            onOpenLobby={() => setLobbyOpen(true)}
            remotes={props.media.remotes}
            onClose={() => openPanel(null)}
          />
        )}
        {panel === 'chat' && (
          <aside className="room-panel" aria-label={rt('chatTitle')} data-testid="panel-chat">
            <PanelHead title={rt('chatTitle')} closeLabel={rt('chatClose')} onClose={() => openPanel(null)} />
            <div className="room-panel__empty">
              <strong>{rt('chatEmpty')}</strong>
              <span>{rt('chatEmptyText')}</span>
            </div>
          </aside>
        )}
        {panel === 'tools' && (
          <aside className="room-panel" aria-label={rt('tools')} data-testid="panel-tools">
            <PanelHead title={rt('tools')} closeLabel={rt('closeTools')} onClose={() => openPanel(null)} />
            <div className="room-panel__block">
              <h3 className="room-panel__h">{rt('toolsQuickTitle')}</h3>
              <LockSwitch locked={props.locked} onSetLock={props.onSetLock} />
            </div>
          </aside>
        )}
      </div>
      <footer className="room-dock" aria-label={rt('toolbar')}>
        <div className="room-dock__group">
          <DockButton label={rt(props.micOn ? 'cmdMicOff' : 'cmdMicOn')} on={props.micOn} onClick={() => props.onMediaChange({ micOn: !props.micOn })} testId="dock-mic" icon="mic" />
          <DockButton label={rt(props.camOn ? 'cmdCamOff' : 'cmdCamOn')} on={props.camOn} onClick={() => props.onMediaChange({ camOn: !props.camOn })} testId="dock-cam" icon="cam" />
        </div>
        <div className="room-dock__group">
          <DockButton label={rt('students')} on={panel === 'roster'} onClick={() => openPanel('roster')} testId="dock-students" icon="people" badge={waiting} />
          <DockButton label={rt('chatTitle')} on={panel === 'chat'} onClick={() => openPanel('chat')} testId="dock-chat" icon="chat" />
          <DockButton label={rt('tools')} on={panel === 'tools'} onClick={() => openPanel('tools')} testId="dock-tools" icon="tools" />
        </div>
        <div className="room-dock__group">
          <button type="button" className="room-dock__end" onClick={props.onEnd} data-testid="dock-end">
            {rt('end')}
          </button>
        </div>
      </footer>
      {lobbyOpen && waiting > 0 && (
        <LobbyPopup lobby={props.lobby} offline={props.offline} onAdmit={props.onAdmit} onClose={() => setLobbyOpen(false)} now={props.serverNow()} />
      )}
      <RoomAudio tracks={props.media.remoteAudio} />
      {props.media.audioBlocked && (
        <button type="button" className="room-audio-unlock" onClick={props.media.startAudio} data-testid="audio-unlock">
          ▶ {rt('playAgain')}
        </button>
      )}
      {props.overlay}
    </main>
  );
}

/** The pill's attached button: admits exactly the students shown at the press. */
function AdmitShown(props: { lobby: readonly LobbyItem[]; offline: boolean; onAdmit: (ids: readonly string[]) => Promise<void> }) {
  const rt = useRoomT();
  const [busy, setBusy] = useState(false);
  return (
    <button
      type="button"
      className="room-pill__admit"
      disabled={busy || props.offline}
      title={props.offline ? rt('waitingOffShort') : undefined}
      data-testid="lobby-admit-all"
      onClick={() => {
        const ids = props.lobby.map((item) => item.id);
        setBusy(true);
        props.onAdmit(ids).finally(() => setBusy(false));
      }}
    >
      {busy ? rt('admitting') : rt(props.lobby.length === 1 ? 'admit' : 'admitAll')}
    </button>
  );
}

export function LockSwitch(props: { locked: boolean; onSetLock: (locked: boolean) => void }) {
  const rt = useRoomT();
  return (
    <label className="room-switch">
      <input type="checkbox" role="switch" checked={props.locked} onChange={(e) => props.onSetLock(e.target.checked)} data-testid="lock-switch" />
      <span className="room-switch__text">
        <strong>{rt('ctlLockRoomH')}</strong>
        <small>{rt('ctlLockRoomDesc')}</small>
      </span>
    </label>
  );
}

export function PanelHead(props: { title: string; closeLabel: string; onClose: () => void }) {
  return (
    <header className="room-panel__head">
      <h2 className="room-panel__title">{props.title}</h2>
      <button type="button" className="room-panel__close" aria-label={props.closeLabel} title={props.closeLabel} onClick={props.onClose}>
        ×
      </button>
    </header>
  );
}

function ClassClock(props: { startsAt: number; endsAt: number | null; serverNow: () => number }) {
  const rt = useRoomT();
  const { serverNow } = props;
  const [now, setNow] = useState(serverNow);
  useEffect(() => {
    const timer = setInterval(() => setNow(serverNow()), 1000);
    return () => clearInterval(timer);
  }, [serverNow]);
  const clock = classClockOf(now, props.startsAt, props.endsAt);
  if (clock.key === 'left') {
    const full = rt('bLeftMin', { n: clock.minutes });
    return (
      <span className={`room-clock${clock.warn ? ' room-clock--warn' : ''}`} title={full} data-testid="room-clock">
        <span aria-hidden="true">{clock.short}</span>
        <span className="sr-only">{full}</span>
      </span>
    );
  }
  return (
    <span className={`room-clock${clock.key === 'overtimeBy' ? ' room-clock--warn' : ''}`} data-testid="room-clock">
      {rt(clock.key, clock.vars)}
    </span>
  );
}

function SignalBars({ level }: { level: 1 | 2 | 3 | null }) {
  return (
    <span className={`room-bars room-bars--${level ?? 0}`} aria-hidden="true">
      <i />
      <i />
      <i />
    </span>
  );
}

/** Line icons of the dock (24 × 24, stroked in the text colour). */
const ICONS: Record<string, ReactNode> = {
  mic: <path d="M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM5 11a7 7 0 0 0 14 0M12 18v3" />,
  cam: <path d="M3 7h12v10H3zM15 10l6-3v10l-6-3" />,
  people: <path d="M9 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM3 20a6 6 0 0 1 12 0M17 11a2.5 2.5 0 1 0 0-5M16 14a5 5 0 0 1 5 6" />,
  chat: <path d="M4 5h16v11H9l-5 4z" />,
  tools: <path d="M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z" />,
};

function DockButton(props: { label: string; on: boolean; onClick: () => void; testId: string; icon: string; badge?: number }) {
  return (
    <button
      type="button"
      className={`room-dock__btn${props.on ? ' room-dock__btn--on' : ''}`}
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.on}
      onClick={props.onClick}
      data-testid={props.testId}
    >
      <svg className="room-dock__icon" viewBox="0 0 24 24" aria-hidden="true">
        {ICONS[props.icon]}
        {!props.on && (props.icon === 'mic' || props.icon === 'cam') && <path d="M3 3l18 18" />}
      </svg>
      {props.badge !== undefined && props.badge > 0 && <span className="room-dock__badge">{props.badge}</span>}
    </button>
  );
}

/** Everyone in the media room, the viewer first; students let in but not connected as waiting tiles. */
function ClassGrid(props: { media: RoomView; nameOf: (identity: string) => string; roster: readonly RosterPerson[] | null }) {
  const rt = useRoomT();
  const people = useMemo(() => {
    const list: ParticipantView[] = [];
    if (props.media.local) list.push(props.media.local);
    list.push(...props.media.remotes);
    return list;
  }, [props.media.local, props.media.remotes]);
  const inMedia = new Set(people.map((p) => p.identity));
  const connecting = (props.roster ?? []).filter((row) => row.connecting && !inMedia.has(row.id));
  const count = people.length + connecting.length;
  const columns = Math.max(1, Math.ceil(Math.sqrt(count)));
  return (
    <div className="class-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-testid="class-grid">
      {people.map((p) => (
        <figure key={p.identity} className={`grid-tile${p.speaking ? ' grid-tile--speaking' : ''}`} data-testid="grid-tile" data-identity={p.identity} data-video={p.videoTrack ? 'on' : 'off'}>
          {p.videoTrack ? <TrackVideo track={p.videoTrack} mirrored={p.isLocal} className="grid-tile__video" /> : <span className="grid-tile__avatar">{initialsOf(props.nameOf(p.identity))}</span>}
          <figcaption className="grid-tile__name">
            {!p.micOn && (
              <svg className="grid-tile__muted" viewBox="0 0 24 24" aria-hidden="true">
                {ICONS.mic}
                <path d="M3 3l18 18" />
              </svg>
            )}
            {props.nameOf(p.identity)}
          </figcaption>
        </figure>
      ))}
      {connecting.map((row) => (
        <figure key={row.id} className="grid-tile grid-tile--connecting" data-testid="grid-tile-connecting">
          <span className="grid-tile__avatar">{initialsOf(row.fullName)}</span>
          <figcaption className="grid-tile__name">
            {row.fullName} · {rt('lbJoining')}
          </figcaption>
        </figure>
      ))}
    </div>
  );
}
