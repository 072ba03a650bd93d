/** The board surface: the paint loop over the static and live canvases, and its image cache. */
export { BoardSurface, SETTLE_MS, type LivePainter, type SurfaceOptions } from './boardSurface';
export { BoardCanvas, type BoardCanvasProps } from './BoardCanvas';
export { isFitView, snapshotPlacement, StaticCache, viewMatrix } from './viewCache';
