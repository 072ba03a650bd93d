/**
 * Leaving and ending from the dock: the confirmation with the class facts, then the grace
 * countdown of the end flow, and the page this device shows once it ended the class.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';
import { Link } from '@tanstack/react-router';
import { useRoomT } from '@norvanta/classroom-kit';
import type { EndFlow } from '@norvanta/classroom-kit/room/teacher/endFlow';
import { APP_PATHS } from '../../app/router/paths';

export function EndConfirm(props: {
  assistant: boolean;
  inRoom: number;
  offline: boolean;
  onEnd: () => void;
  onLeave: () => Promise<void>;
  onStay: () => void;
}) {
  const rt = useRoomT();
  const [leaving, setLeaving] = useState(false);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !leaving) props.onStay();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [leaving, props]);
  return (
    <div className="room-dialog-veil">
      <div className="room-dialog" role="alertdialog" aria-modal="true" aria-label={rt('endQ')} data-testid="end-confirm">
        <h2 className="room-dialog__title">{rt('endQ')}</h2>
        <p className="room-dialog__text">{rt('endText')}</p>
        <section className="room-dialog__card" aria-label={rt('endFactsAria')}>
          <p>{rt('endFactsIn', { count: props.inRoom })}</p>
        </section>
        {props.offline && <p className="room-dialog__error">{rt('endOffline')}</p>}
        {failed && <p className="room-dialog__error">{rt('actionErr')}</p>}
        <div className="room-dialog__actions">
          <button
            type="button"
            className="button button--ghost"
            disabled={leaving}
            data-testid="leave-temp"
            onClick={() => {
              setLeaving(true);
              setFailed(false);
              props.onLeave().catch(() => {
                setLeaving(false);
                setFailed(true);
              });
            }}
          >
            {leaving ? rt('leavingTemp') : rt('leaveTemp')}
          </button>
          <button type="button" className="button" onClick={props.onStay} disabled={leaving} autoFocus>
            {rt(props.assistant ? 'endStayTa' : 'endStay')}
          </button>
          <button type="button" className="button button--danger" disabled={leaving || props.offline} onClick={props.onEnd} data-testid="end-go">
            {rt('endGo')}
          </button>
        </div>
      </div>
    </div>
  );
}

export function EndGrace(props: { flow: EndFlow; assistant: boolean }) {
  const rt = useRoomT();
  const phase = useSyncExternalStore(props.flow.subscribe, props.flow.getSnapshot);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.flow.cancel();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [props.flow]);
  if (phase.kind === 'idle' || phase.kind === 'ended') return null;
  const title =
    phase.kind === 'grace'
      ? rt('endGraceTitle', { count: phase.secondsLeft })
      : phase.kind === 'saving'
        ? rt('endSavingBoard', { done: phase.done, total: phase.total })
        : phase.kind === 'ending'
          ? rt('endGraceEnding')
          : rt('endQ');
  const busy = phase.kind === 'saving' || phase.kind === 'ending';
  return (
    <div className="room-dialog-veil">
      <div className="room-dialog" role="alertdialog" aria-modal="true" aria-label={title} data-testid="end-grace" data-phase={phase.kind}>
        {phase.kind === 'grace' && (
          <span className="end-ring" aria-hidden="true">
            {phase.secondsLeft}
          </span>
        )}
        <h2 className="room-dialog__title">{title}</h2>
        {phase.kind === 'failed' ? (
          <p className="room-dialog__error">{rt('endErr')}</p>
        ) : (
          <p className="room-dialog__text">{rt(props.assistant ? 'endGraceTextTa' : 'endGraceText')}</p>
        )}
        <div className="room-dialog__actions">
          {phase.kind === 'failed' ? (
            <button type="button" className="button button--danger" onClick={() => props.flow.retry()}>
              {rt('endGraceRetry')}
            </button>
          ) : (
            <button type="button" className="button button--ghost" disabled={busy} onClick={() => props.flow.endNow()} data-testid="end-now">
              {rt('endGraceNow')}
            </button>
          )}
          <button type="button" className="button button--primary" disabled={busy} onClick={() => props.flow.cancel()} autoFocus data-testid="end-stay">
            {rt(props.assistant ? 'endStayTa' : 'endStay')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** This device ended the class: a check mark, the review when the record exists, and the way home. */
export function EndedPage(props: { subjectId: string; sessionId: string; recordReady: boolean; onHome: () => void }) {
  const rt = useRoomT();
  return (
    <main className="frame-state room-ended" data-testid="room-ended">
      <span className="room-ended__check" aria-hidden="true">
        ✓
      </span>
      <h1 className="frame-state__title">{rt('endedT')}</h1>
      <p className="frame-state__text">{rt('starGvEndedNoneNoQuiz')}</p>
      {props.recordReady ? (
        <Link to={APP_PATHS.review} params={{ subjectId: props.subjectId, sessionId: props.sessionId }} className="button button--primary" data-testid="ended-review">
          {rt('reviewOpen')}
        </Link>
      ) : (
        <p className="frame-state__text">{rt('reviewBuilding')}</p>
      )}
      <button type="button" className="button" onClick={props.onHome} data-testid="ended-home">
        {rt('backHome')}
      </button>
    </main>
  );
}

/** The class moved to another device or tab. */
export function SwitchedPage(props: { deviceLabel: string | null; onHome: () => void }) {
  const rt = useRoomT();
  return (
    <main className="frame-state" data-testid="room-switched">
      <h1 className="frame-state__title">{rt('switchedT')}</h1>
      <p className="frame-state__text">
        {props.deviceLabel ? rt('switchedTextWeb', { device: props.deviceLabel }) : rt('switchedTextNoDeviceWeb')}
      </p>
      <button type="button" className="button button--primary" onClick={props.onHome}>
        {rt('backHome')}
      </button>
    </main>
  );
}
