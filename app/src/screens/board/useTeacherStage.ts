/**
 * The stage of a staff device: one stage controller for the open class board (or preparation
 * board) while the screen lives, committing the stroke in progress on a board being left, and
 * reading the tab list again every 2 s while a tab is still converting and the page is visible
 * (a finished conversion sends no change). The teacher room and the board screen use it.
 */
import { useApolloClient } from '@apollo/client/react';
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { StageController, type BoardSync, type SourcesState, type StageNotice } from '@norvanta/classroom-kit';
import { finishStrokes } from '@norvanta/classroom-kit/board/useBoard';
import { stageBackend } from '../../lib/collab';

export const TAB_POLL_MS = 2000;

export interface TeacherStageOptions {
  readonly main: BoardSync;
  readonly mainId: string;
  readonly viewerId: string;
  /** A preparation board before class. */
  readonly prep?: boolean;
  /** Staff names, for the race notices. */
  readonly nameOf?: (uid: string) => string;
  readonly onNotice?: (n: StageNotice) => void;
}

export function useTeacherStage(o: TeacherStageOptions): { stage: StageController; state: SourcesState } {
  const client = useApolloClient();
  const stage = useMemo(
    () =>
      new StageController({
        main: o.main,
        mainId: o.mainId,
        isTeacher: true,
        viewerId: o.viewerId,
        backend: stageBackend(client, o.mainId, true),
        beforeLeave: (sync) => finishStrokes(sync),
        ...(o.prep ? { prep: true } : {}),
        ...(o.nameOf ? { nameOf: o.nameOf } : {}),
        ...(o.onNotice ? { onNotice: o.onNotice } : {}),
      }),
    [client, o.main, o.mainId, o.viewerId, o.prep], // eslint-disable-line react-hooks/exhaustive-deps
  );
  useEffect(() => {
    stage.start();
    return () => stage.stop();
  }, [stage]);
  const state = useSyncExternalStore(stage.subscribe.bind(stage), stage.getState.bind(stage));
  const converting = state.tabs.some((t) => t.converting);
  useEffect(() => {
    if (!converting) return;
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') void stage.reloadTabs();
    }, TAB_POLL_MS);
    return () => clearInterval(timer);
  }, [stage, converting]);
  return { stage, state };
}
