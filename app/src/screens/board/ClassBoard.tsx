/**
 * The class board of a live session: the board surface with its tool rail, the page strip with
 * thumbnails, the zoom controls and the follow switch. The teacher room shows it on its stage
 * (without a title); with a title it is a page of its own with the way home. Input (pen, eraser,
 * gestures) attaches to the surface it exposes.
 */
import { useCallback, useMemo, useRef } from 'react';
import { Link } from '@tanstack/react-router';
import { useRoomT } from '@norvanta/classroom-kit';
import type { BoardEngine } from '@norvanta/classroom-kit/board/engine/boardEngine';
import { attachSurfaceInput } from '@norvanta/classroom-kit/board/input/index';
import { BoardCanvas, type BoardSurface } from '@norvanta/classroom-kit/board/surface/index';
import { engineKey, useBoard, useEngineState, type ScreenCallbacks } from '@norvanta/classroom-kit/board/useBoard';
import type { BoardData, Viewer } from '../../api';
import { HOME_PATH } from '../../app/router/paths';
import { boardInitOf } from '../../lib/collab';
import { BoardToolbar } from './BoardToolbar';
import { useBoardSync } from './useBoardSync';
import { StagePicker } from './StagePicker';
import './board.css';

export interface ClassBoardProps {
  readonly viewer: Viewer;
  readonly staff: boolean;
  /** The page's own heading with the way home; none on the room's stage. */
  readonly title: string | null;
  readonly board: BoardData;
  /** Hands the surface to the input layer and overlays. */
  readonly onSurface?: (surface: BoardSurface | null, engine: BoardEngine | null) => void;
}

export function ClassBoard(props: ClassBoardProps) {
  const { viewer, board, staff } = props;
  const sync = useBoardSync(board, staff);
  const surfaceRef = useRef<BoardSurface | null>(null);
  const setup = useMemo(() => ({ viewer: { id: viewer.id, isTeacher: staff }, initial: boardInitOf(board) }), [board, viewer.id, staff]);
  const callbacks = useMemo<ScreenCallbacks>(() => ({}), []);
  const engine = useBoard(sync, engineKey(board.id, viewer.id, staff), setup, callbacks);
  const st = useEngineState(engine);
  const rt = useRoomT();
  const detachInput = useRef<(() => void) | null>(null);
  const onSurface = useCallback(
    (s: BoardSurface | null) => {
      surfaceRef.current = s;
      detachInput.current?.();
      detachInput.current = s ? attachSurfaceInput(s, engine) : null;
      props.onSurface?.(s, s ? engine : null);
    },
    [engine, props],
  );
  const Root = props.title !== null ? 'main' : 'div';
  const position = st.pages.findIndex((p) => p.id === st.viewPageId) + 1;
  const info = st.pages[position - 1];
  const inkCount = engine.inkCount();
  const options = useMemo(() => ({ waitLabel: rt('bImgUploading'), goneLabel: rt('bImgGone'), typingLabel: (name: string) => rt('bTypingTag', { name }) }), [rt]);
  return (
    <Root className={`board-screen${props.title === null ? ' board-screen--stage' : ''}`} data-testid="board-screen" data-board={board.id} data-page={st.viewPageId}>
      {props.title !== null && (
        <header className="board-screen__head">
          <Link to={HOME_PATH} className="board-screen__home" aria-label={props.title}>
            ‹
          </Link>
          <h1 className="board-screen__title">{props.title}</h1>
          <span className="board-screen__page" data-testid="page-label">
            {rt('bPageOf', { n: position, m: st.pages.length })}
          </span>
        </header>
      )}
      {staff && !st.closed && <StagePicker main={sync} mainId={board.id} viewerId={viewer.id} />}
      <section className="board-screen__stage board-screen__stage--tools" aria-label={rt('bBoardAria')}>
        <BoardToolbar engine={engine} staff={staff} />
        <div className="board-screen__canvas" role="img" aria-label={rt('bAria', { n: position, count: inkCount })}>
          <BoardCanvas engine={engine} options={options} onSurface={onSurface} />
          {info?.load === 'loading' && <div className="board-screen__overlay" data-testid="page-loading">{rt('bLoadingPage', { n: position })}</div>}
          {info?.load === 'error' && (
            <div className="board-screen__overlay" data-testid="page-error">
              <strong>{rt('bLoadErr')}</strong>
              <span>{rt('bLoadErrText')}</span>
              <button type="button" className="button" onClick={() => engine.retryPage()}>
                {rt('retry')}
              </button>
            </div>
          )}
        </div>
      </section>
      <footer className="board-screen__foot">
        <PageStrip engine={engine} />
        <MiniMap engine={engine} thumb={info?.thumb ?? null} />
        <ViewBar engine={engine} staff={staff} />
      </footer>
    </Root>
  );
}

function PageStrip({ engine }: { engine: BoardEngine }) {
  const st = useEngineState(engine);
  const rt = useRoomT();
  return (
    <nav className="page-strip" aria-label={rt('bPagesT')} data-testid="page-strip">
      {st.pages.map((p, i) => (
        <button
          key={p.id}
          type="button"
          className={`page-strip__page${p.id === st.viewPageId ? ' page-strip__page--on' : ''}`}
          aria-current={p.id === st.viewPageId ? 'page' : undefined}
          aria-label={rt('bPageN', { n: i + 1 })}
          data-testid="page-thumb"
          data-page={p.id}
          onClick={() => (st.leads ? engine.goPage(p.id) : engine.browsePage(p.id))}
        >
          {p.thumb ? <img src={p.thumb} alt="" width={160} height={90} /> : <span className="page-strip__blank" />}
          <span className="page-strip__n">{i + 1}</span>
        </button>
      ))}
    </nav>
  );
}

function ViewBar({ engine, staff }: { engine: BoardEngine; staff: boolean }) {
  const st = useEngineState(engine);
  const rt = useRoomT();
  const ui = st.viewUi;
  if (!ui.ready) return null;
  if (ui.role === 'follower' && ui.locked) {
    return (
      <div className="view-bar" data-testid="view-bar">
        <span className="view-bar__note">{rt('bViewFollowing')}</span>
      </div>
    );
  }
  const fitWidth = engine.fitWidthView();
  return (
    <div className="view-bar" role="group" aria-label={rt('bZoomGroup')} data-testid="view-bar">
      {ui.role === 'follower' && ui.mode === 'free' && (
        <>
          <span className="view-bar__note" data-testid="view-away">{rt(ui.away ? 'bTeacherAway' : 'bOwnView')}</span>
          <button type="button" className="button button--small button--ghost" onClick={() => engine.followTeacher()}>
            {rt('bFollowTeacher')}
          </button>
        </>
      )}
      <button type="button" className="view-bar__btn" aria-label={rt('bZoomOut')} disabled={ui.percent <= 100} onClick={() => engine.zoomStep(-1)} data-testid="zoom-out">
        −
      </button>
      <button type="button" className="view-bar__pct" title={rt('bZoomFitTitle')} onClick={() => engine.zoomFit()} data-testid="zoom-pct">
        {ui.percent}%
      </button>
      <button type="button" className="view-bar__btn" aria-label={rt('bZoomIn')} disabled={ui.percent >= 400} onClick={() => engine.zoomStep(1)} data-testid="zoom-in">
        +
      </button>
      {fitWidth && (
        <button type="button" className="button button--small button--ghost" title={rt('bZoomFitWidthTitle')} onClick={() => engine.zoomFitWidth()}>
          {rt('bZoomFitWidth')}
        </button>
      )}
      {staff && st.kind === 'board' && !st.closed && (
        <label className="view-bar__follow">
          <input type="checkbox" checked={st.viewLocked} onChange={(e) => engine.setViewLocked(e.target.checked)} data-testid="view-lock" />
          {rt('bFollowT')}
        </label>
      )}
    </div>
  );
}

/** While zoomed, beside the zoom controls: the page thumbnail with the visible frame; a press centres the frame there. */
function MiniMap({ engine, thumb }: { engine: BoardEngine; thumb: string | null }) {
  const st = useEngineState(engine);
  const rt = useRoomT();
  const classView = st.viewUi;
  if (!classView.zoomed) return null;
  const v = st.visible;
  const pct = (a: number, of: number) => `${(a / of) * 100}%`;
  const locked = classView.role === 'follower' && classView.locked;
  return (
    <div
      className="mini-map"
      aria-label={rt('bMiniMap')}
      data-testid="mini-map"
      onPointerDown={(e) => {
        if (locked) return;
        const r = e.currentTarget.getBoundingClientRect();
        engine.centerAt(((e.clientX - r.left) / r.width) * 1600, ((e.clientY - r.top) / r.height) * 900);
      }}
    >
      {thumb && <img src={thumb} alt="" />}
      <span className="mini-map__frame" style={{ left: pct(v.x, 1600), top: pct(v.y, 900), width: pct(v.w, 1600), height: pct(v.h, 900) }} />
    </div>
  );
}
