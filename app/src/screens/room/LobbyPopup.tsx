/**
 * The waiting room's pop-up: one row per waiting student with how long they waited, the chips
 * for another device and for quitting during focus mode, and a "Cho vào" each. One admission is
 * in flight at a time; offline, nobody can be let in.
 */
import { useEffect, useRef, useState } from 'react';
import { useRoomT } from '@norvanta/classroom-kit';
import { waitedOf, type LobbyItem } from '@norvanta/classroom-kit/room/roster/rosterRules';
import { initialsOf } from '../../components/initials';

const clockFormat = new Intl.DateTimeFormat('vi-VN', { hour: '2-digit', minute: '2-digit', timeZone: 'Asia/Ho_Chi_Minh' });

export function LobbyPopup(props: {
  lobby: readonly LobbyItem[];
  offline: boolean;
  onAdmit: (ids: readonly string[]) => Promise<void>;
  onClose: () => void;
}) {
  const rt = useRoomT();
  const [running, setRunning] = useState<readonly string[] | null>(null);
  const [failed, setFailed] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const now = Date.now();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        props.onClose();
      }
    };
    const onDown = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node) && !(e.target as Element).closest?.('[data-testid="lobby-pill"]')) props.onClose();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onDown);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('pointerdown', onDown);
    };
  }, [props]);
  const admit = (ids: readonly string[]) => {
    setRunning(ids);
    setFailed(false);
    props.onAdmit(ids).then(
      () => setRunning(null),
      () => {
        setRunning(null);
        setFailed(true);
      },
    );
  };
  return (
    <div className="lobby-popup" role="dialog" aria-label={rt('waitingRoom')} ref={ref} data-testid="lobby-popup">
      <h2 className="lobby-popup__title">{rt('waitingRoom')}</h2>
      {props.offline && <p className="lobby-popup__note">{rt('waitingDisabled')}</p>}
      {failed && <p className="lobby-popup__note lobby-popup__note--error">{rt('admitErr')}</p>}
      <ul className="lobby-popup__rows">
        {props.lobby.map((item) => {
          const waited = waitedOf(item.requestedAt, now);
          return (
            <li key={item.id} className="lobby-row" data-testid="lobby-row" data-account={item.accountId}>
              <span className="lobby-row__badge" aria-hidden="true">
                {initialsOf(item.fullName)}
              </span>
              <span className="lobby-row__who">
                <strong>{item.fullName}</strong>
                <small>{waited.key === 'waited' ? rt('waited', { n: waited.n }) : rt('justNow')}</small>
                {item.otherDevice && <span className="chip">{rt('otherDev')}</span>}
                {item.leftAt !== null && <span className="chip">{rt('lbLeftApp', { t: clockFormat.format(item.leftAt) })}</span>}
              </span>
              <button
                type="button"
                className="button button--small button--primary"
                disabled={running !== null || props.offline}
                onClick={() => admit([item.id])}
                data-testid="lobby-admit"
              >
                {running?.includes(item.id) ? rt('admitting') : rt('admit')}
              </button>
            </li>
          );
        })}
      </ul>
      {props.lobby.length > 1 && (
        <button type="button" className="button button--primary" disabled={running !== null || props.offline} onClick={() => admit(props.lobby.map((i) => i.id))}>
          {rt('admitAll')}
        </button>
      )}
    </div>
  );
}
