/**
 * The class board's tool rail: pen, highlighter, eraser and laser, the inks of the tool in hand,
 * stroke sizes, undo and redo, and a new page for staff. It only drives the engine; what the
 * engine refuses (a read-only board, the laser without the right) is shown disabled.
 */
import { useRoomT } from '@norvanta/classroom-kit';
import type { BoardEngine } from '@norvanta/classroom-kit/board/engine/boardEngine';
import { HIGHLIGHT_INKS, INK_LABELS, INKS } from '@norvanta/classroom-kit/board/model/inks';
import { SIZE_LABELS, SIZE_PX, SIZES, sizeOf } from '@norvanta/classroom-kit/board/model/sizes';
import type { Tool } from '@norvanta/classroom-kit/board/model/types';
import { BOARD_INKS } from '@norvanta/classroom-kit/board/render/palette';
import { useEngineState } from '@norvanta/classroom-kit/board/useBoard';

const RAIL_TOOLS: readonly { tool: Tool; label: string; glyph: string }[] = [
  { tool: 'pen', label: 'bPen', glyph: '✎' },
  { tool: 'highlight', label: 'bHl', glyph: '▌' },
  { tool: 'eraser', label: 'bEraser', glyph: '⌫' },
  { tool: 'laser', label: 'bLaser', glyph: '✦' },
];

export function BoardToolbar({ engine, staff }: { engine: BoardEngine; staff: boolean }) {
  const st = useEngineState(engine);
  const rt = useRoomT();
  const highlighting = st.tool === 'highlight';
  const inks = highlighting ? HIGHLIGHT_INKS : INKS;
  const inkNow = highlighting ? (st.hlColor ?? HIGHLIGHT_INKS[0]) : st.color;
  const inked = st.tool === 'pen' || highlighting;
  const usable = (tool: Tool) => (tool === 'laser' ? engine.canLaser : st.canWrite);
  return (
    <nav className="board-tools" aria-label={rt('bToolbar')} data-testid="board-tools">
      <div className="board-tools__group" role="radiogroup" aria-label={rt('bToolbar')}>
        {RAIL_TOOLS.map(({ tool, label, glyph }) => (
          <button
            key={tool}
            type="button"
            role="radio"
            aria-checked={st.tool === tool}
            className="board-tools__btn"
            title={rt(label)}
            aria-label={rt(label)}
            disabled={!usable(tool)}
            onClick={() => engine.setTool(tool)}
            data-testid={`tool-${tool}`}
          >
            <span aria-hidden="true">{glyph}</span>
          </button>
        ))}
      </div>
      {inked && (
        <div className="board-tools__group" role="radiogroup" aria-label={rt('bColorGroup')}>
          {inks.map((ink) => (
            <button
              key={ink}
              type="button"
              role="radio"
              aria-checked={inkNow === ink}
              className="board-tools__ink"
              title={rt(INK_LABELS[ink])}
              aria-label={rt(INK_LABELS[ink])}
              style={{ background: BOARD_INKS[ink] }}
              onClick={() => engine.setColor(ink)}
              data-testid={`ink-${ink}`}
            />
          ))}
        </div>
      )}
      {st.tool === 'pen' && (
        <div className="board-tools__group" role="radiogroup" aria-label={rt('bSizeGroup')}>
          {SIZES.map((size) => (
            <button
              key={size}
              type="button"
              role="radio"
              aria-checked={sizeOf(st.size) === size}
              className="board-tools__btn"
              title={rt(SIZE_LABELS[size])}
              aria-label={rt(SIZE_LABELS[size])}
              onClick={() => engine.setSize(SIZE_PX[size])}
              data-testid={`size-${size}`}
            >
              <span className="board-tools__dot" style={{ width: SIZE_PX[size] + 2, height: SIZE_PX[size] + 2 }} aria-hidden="true" />
            </button>
          ))}
        </div>
      )}
      <div className="board-tools__group">
        <button type="button" className="board-tools__btn" title={rt('bUndo')} aria-label={rt('bUndo')} disabled={!st.canUndo} onClick={() => engine.undoOnce()} data-testid="undo">
          <span aria-hidden="true">↶</span>
        </button>
        <button type="button" className="board-tools__btn" title={rt('bRedo')} aria-label={rt('bRedo')} disabled={!st.canRedo} onClick={() => engine.redoOnce()} data-testid="redo">
          <span aria-hidden="true">↷</span>
        </button>
        {staff && (
          <button type="button" className="board-tools__btn" title={rt('bAddPage')} aria-label={rt('bAddPage')} disabled={!st.canWrite} onClick={() => void engine.addPage()} data-testid="add-page">
            <span aria-hidden="true">+</span>
          </button>
        )}
      </div>
    </nav>
  );
}
