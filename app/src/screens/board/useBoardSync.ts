/** The class board's sync client, one per board while it is shown. */
import { useEffect, useMemo } from 'react';
import type { BoardSync } from '@norvanta/classroom-kit';
import type { BoardData } from '../../api';
import { createBoardSync } from '../../lib/collab';

/** One sync client per board while it is shown; stopped when the screen goes. */
export function useBoardSync(board: BoardData, staff: boolean): BoardSync {
  const sync = useMemo(() => createBoardSync(board, staff), [board.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    sync.start();
    return () => sync.stop();
  }, [sync]);
  return sync;
}
