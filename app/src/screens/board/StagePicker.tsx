/**
 * The stage's source picker on the board screen (staff): the class board and the session's tabs,
 * which one the class sees, and a press to put another one on the stage. The teacher room places
 * its own strip; this one lets the board screen change the stage meanwhile.
 */
import { useState } from 'react';
import { useRoomT, type BoardSync, type StageNotice } from '@norvanta/classroom-kit';
import { useTeacherStage } from './useTeacherStage';

export interface StagePickerProps {
  readonly main: BoardSync;
  readonly mainId: string;
  readonly viewerId: string;
  readonly nameOf?: (uid: string) => string;
}

export function StagePicker(props: StagePickerProps) {
  const rt = useRoomT();
  const [notice, setNotice] = useState<StageNotice | null>(null);
  const { stage, state } = useTeacherStage({ ...props, onNotice: setNotice });
  const sources = [{ id: props.mainId, label: rt('mediaStageBoard'), hidden: false, converting: false }, ...state.tabs.map((t) => ({ id: t.boardId, label: t.title || rt('mediaStageScreen'), hidden: t.hidden, converting: t.converting }))];
  return (
    <nav className="stage-picker" aria-label={rt('mediaStrip')} data-testid="stage-picker" data-audience={state.audience} data-live={state.live}>
      {sources.map((s) => (
        <button
          key={s.id}
          type="button"
          className={`stage-picker__src${s.id === state.audience ? ' stage-picker__src--live' : ''}`}
          aria-pressed={s.id === state.audience}
          disabled={state.busy}
          data-source={s.id}
          onClick={() => void stage.select(s.id)}
        >
          {s.label}
          {s.hidden && <span className="stage-picker__tag">{rt('mediaHidden')}</span>}
          {s.converting && <span className="stage-picker__tag">{rt('mediaPrep')}</span>}
        </button>
      ))}
      {notice && (
        <span className="stage-picker__notice" role="status" data-testid="stage-notice" data-key={notice.key}>
          {rt(notice.key, notice.vars)}
        </span>
      )}
    </nav>
  );
}
