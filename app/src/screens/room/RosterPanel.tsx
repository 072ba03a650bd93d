/**
 * The class panel: the "Cả lớp" block with the room lock, the waiting notice, the three tabs with
 * their counts, search, and one row per student with its status and, for students on the removed
 * list, "Cho vào lại"; a student in class can be asked to leave from the row's menu.
 */
import { useEffect, useMemo, useState } from 'react';
import { useRoomT } from '@norvanta/classroom-kit';
import type { ParticipantView } from '@norvanta/classroom-kit/room/media/types';
import {
  ROSTER_TABS,
  rowsOfTab,
  shownTab,
  tabCounts,
  withPresence,
  type LobbyItem,
  type RosterPerson,
  type RosterTab,
} from '@norvanta/classroom-kit/room/roster/rosterRules';
import { initialsOf } from '../../components/initials';
import { LockSwitch, PanelHead, type TeacherRoomProps } from './TeacherRoom';

const TAB_KEYS: Record<RosterTab, 'tabIn' | 'tabNot' | 'tabLeft'> = { in: 'tabIn', not: 'tabNot', left: 'tabLeft' };

export function RosterPanel(props: {
  roster: TeacherRoomProps['roster'];
  lobby: readonly LobbyItem[];
  offline: boolean;
  locked: boolean;
  onSetLock: (locked: boolean) => void;
  link: string | null;
  onOpenLobby: () => void;
  remotes: readonly ParticipantView[];
  onClose: () => void;
}) {
  const rt = useRoomT();
  const [picked, setPicked] = useState<RosterTab | null>(null);
  const [query, setQuery] = useState('');
  const [copied, setCopied] = useState(false);
  const { onRetry } = props.roster;
  // Opening the panel reads the roster again.
  useEffect(() => onRetry(), []); // eslint-disable-line react-hooks/exhaustive-deps
  const rows = useMemo(
    () => withPresence(props.roster.items ?? [], new Set(props.remotes.map((p) => p.identity))),
    [props.roster.items, props.remotes],
  );
  const counts = tabCounts(rows);
  const tab = shownTab(picked, counts);
  const shown = rowsOfTab(rows, tab, query);
  const loaded = props.roster.items !== null;
  return (
    <aside className="room-panel" aria-label={rt('students')} data-testid="panel-roster">
      <PanelHead title={rt('students')} closeLabel={rt('closeList')} onClose={props.onClose} />
      <div className="room-panel__block">
        <h3 className="room-panel__h">{rt('ctlClassH')}</h3>
        <LockSwitch locked={props.locked} onSetLock={props.onSetLock} />
        {props.link !== null && (
          <button
            type="button"
            className="button button--small button--ghost"
            onClick={() => {
              const absolute = new URL(props.link!, window.location.origin).toString();
              navigator.clipboard?.writeText(absolute).then(
                () => setCopied(true),
                () => setCopied(false),
              );
            }}
          >
            {copied ? rt('copied') : rt('copyLink')}
          </button>
        )}
      </div>
      {props.lobby.length > 0 && (
        <p className="room-panel__notice">
          {rt('waitingN', { count: props.lobby.length })}{' '}
          <button type="button" className="link-button" onClick={props.onOpenLobby}>
            {rt('lmLobbyChoose')}
          </button>
        </p>
      )}
      <div className="roster-tabs" role="tablist" aria-label={rt('tabsAria')}>
        {ROSTER_TABS.map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={t === tab}
            disabled={loaded && counts[t] === 0}
            className={`roster-tabs__tab${t === tab ? ' roster-tabs__tab--on' : ''}`}
            onClick={() => setPicked(t)}
            data-testid={`roster-tab-${t}`}
          >
            {rt(TAB_KEYS[t])}
            {loaded && <span className="roster-tabs__n"> {counts[t]}</span>}
          </button>
        ))}
      </div>
      <input className="roster-search" type="search" placeholder={rt('searchPh')} aria-label={rt('search')} value={query} onChange={(e) => setQuery(e.target.value)} />
      <RosterBody {...props} rows={rows} shown={shown} query={query} onClearSearch={() => setQuery('')} />
    </aside>
  );
}

function RosterBody(props: {
  roster: TeacherRoomProps['roster'];
  rows: readonly RosterPerson[];
  shown: readonly RosterPerson[];
  query: string;
  onClearSearch: () => void;
}) {
  const rt = useRoomT();
  const [asking, setAsking] = useState<{ person: RosterPerson; kind: 'remove' | 'readmit' } | null>(null);
  if (props.roster.status === 'error' && props.roster.items === null) {
    return (
      <div className="room-panel__empty" data-testid="roster-error">
        <strong>{rt('rosterErr')}</strong>
        <span>{rt('rosterErrText')}</span>
        <button type="button" className="button" onClick={props.roster.onRetry}>
          {rt('retry')}
        </button>
      </div>
    );
  }
  if (props.roster.items === null) {
    return (
      <ul className="roster-rows" aria-busy="true">
        {[0, 1, 2, 3, 4].map((i) => (
          <li key={i} className="roster-row roster-row--skeleton" />
        ))}
      </ul>
    );
  }
  if (props.rows.length === 0) {
    return (
      <div className="room-panel__empty">
        <strong>{rt('noStudents')}</strong>
        <span>{rt('noStudentsText')}</span>
      </div>
    );
  }
  if (props.shown.length === 0) {
    return props.query.trim() !== '' ? (
      <div className="room-panel__empty">
        <strong>{rt('noMatch', { q: props.query.trim() })}</strong>
        <button type="button" className="button button--small" onClick={props.onClearSearch}>
          {rt('clearSearch')}
        </button>
      </div>
    ) : (
      <div className="room-panel__empty">{rt('tabEmpty')}</div>
    );
  }
  return (
    <>
      <ul className="roster-rows" data-testid="roster-rows">
        {props.shown.map((person) => {
          const removed = props.roster.removedIds.has(person.id);
          return (
            <li key={person.id} className="roster-row" data-testid="roster-row" data-account={person.id} data-state={person.state}>
              <span className="roster-row__badge" aria-hidden="true">
                {initialsOf(person.fullName)}
              </span>
              <span className="roster-row__who">
                <strong>{person.fullName}</strong>
                <small>{statusOf(person, rt)}</small>
              </span>
              {removed && person.state !== 'IN_ROOM' && (
                <button type="button" className="button button--small" onClick={() => setAsking({ person, kind: 'readmit' })} data-testid="roster-readmit">
                  {rt('ctlReadmit')}
                </button>
              )}
              {person.state === 'IN_ROOM' && (
                <button
                  type="button"
                  className="button button--small button--ghost"
                  aria-label={rt('ctlStudentMenu', { name: person.fullName })}
                  title={rt('ctlRemove')}
                  onClick={() => setAsking({ person, kind: 'remove' })}
                  data-testid="roster-remove"
                >
                  {rt('ctlRemove')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {asking && (
        <StudentConfirm
          kind={asking.kind}
          person={asking.person}
          run={asking.kind === 'remove' ? props.roster.onRemove : props.roster.onReadmit}
          onDone={() => setAsking(null)}
        />
      )}
    </>
  );
}

function statusOf(person: RosterPerson, rt: ReturnType<typeof useRoomT>): string {
  if (person.locked) return rt('lbLocked');
  if (person.connecting) return rt('lbJoining');
  if (person.state === 'WAITING') return rt('lbWait');
  if (person.state === 'OFFLINE_WORKING') return rt('wsFlagOffLong');
  if (person.state === 'IN_ROOM') return rt('joined');
  if (person.state === 'LEFT') return rt('tabLeft');
  return rt('stNotIn');
}

const CONFIRM = {
  remove: { title: 'ctlRemoveTitle', text: 'ctlRemoveText', go: 'ctlRemoveGo', busy: 'ctlRemoveBusy', safe: 'ctlRemoveSafe', err: 'ctlRemoveErr' },
  readmit: { title: 'ctlReadmitTitle', text: 'ctlReadmitText', go: 'ctlReadmit', busy: 'ctlReadmitBusy', safe: 'ctlReadmitSafe', err: 'ctlReadmitErr' },
} as const;

/** Removing (danger) or re-admitting one student; a failure keeps the dialog with its error. */
function StudentConfirm(props: { kind: 'remove' | 'readmit'; person: RosterPerson; run: (person: RosterPerson) => Promise<void>; onDone: () => void }) {
  const rt = useRoomT();
  const keys = CONFIRM[props.kind];
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const name = props.person.fullName;
  return (
    <div className="room-dialog-veil">
      <div className="room-dialog" role="alertdialog" aria-modal="true" aria-label={rt(keys.title, { name })} data-testid={`confirm-${props.kind}`}>
        <h2 className="room-dialog__title">{rt(keys.title, { name })}</h2>
        <p className="room-dialog__text">{rt(keys.text, { name })}</p>
        {failed && <p className="room-dialog__error">{rt(keys.err)}</p>}
        <div className="room-dialog__actions">
          <button type="button" className="button" disabled={busy} onClick={props.onDone} autoFocus>
            {rt(keys.safe)}
          </button>
          <button
            type="button"
            className={`button ${props.kind === 'remove' ? 'button--danger' : 'button--primary'}`}
            disabled={busy}
            data-testid="confirm-go"
            onClick={() => {
              setBusy(true);
              setFailed(false);
              props.run(props.person).then(props.onDone, () => {
                setBusy(false);
                setFailed(true);
              });
            }}
          >
            {busy ? rt(keys.busy) : rt(keys.go)}
          </button>
        </div>
      </div>
    </div>
  );
}
