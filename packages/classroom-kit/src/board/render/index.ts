/** The 2-D board renderer: pure drawing of pages, objects, backgrounds, live marks and thumbnails. */
export * from './background';
export * from './canvasBox';
export * from './context';
export { BRUSH_INK, inkPaths, penMinRadiusPx, penOutline, resetInkCache, type InkPaths, type PathSink } from './ink';
export * from './marks';
export { drawImagePlaceholder, drawObject, TRACE_ALPHA, type Drawable } from './objects';
export * from './page';
export * from './palette';
export * from './thumbnail';
