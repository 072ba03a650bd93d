/**
 * The board surface as a React element: fills its box, keeps the 16:9 board frame inside it and
 * hands the surface to whoever attaches input or overlays (`onSurface`).
 */
import { useEffect, useRef } from 'react';
import type { BoardEngine } from '../engine/boardEngine';
import { BoardSurface, type SurfaceOptions } from './boardSurface';

export interface BoardCanvasProps {
  readonly engine: BoardEngine;
  readonly options?: SurfaceOptions;
  readonly className?: string;
  /** The surface once made (and null when it goes). */
  readonly onSurface?: (surface: BoardSurface | null) => void;
}

export function BoardCanvas(props: BoardCanvasProps) {
  const host = useRef<HTMLDivElement>(null);
  const onSurface = useRef(props.onSurface);
  onSurface.current = props.onSurface;
  const { engine, options } = props;
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const surface = new BoardSurface(el, engine, options);
    onSurface.current?.(surface);
    return () => {
      onSurface.current?.(null);
      surface.dispose();
    };
    // The options are read once per engine: a new surface for every render would lose its cache.
  }, [engine]); // eslint-disable-line react-hooks/exhaustive-deps
  return <div ref={host} className={props.className ?? 'board-surface'} data-testid="board-surface" style={{ position: 'relative', width: '100%', height: '100%' }} />;
}
