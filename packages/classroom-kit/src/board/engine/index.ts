export { BoardEngine } from './boardEngine';
export * from './types';
export * from './constants';
export { THUMB_DEBOUNCE_MS, THUMB_MAX_WAIT_MS, THUMB_PRIME_AROUND, THUMB_PRIME_PARALLEL, ThumbSchedule, PrimeQueue, primeOrder } from './thumbnails';
export { LATE_WINDOW_MS, REVOKE_WINDOW_MS, pagesLabel } from './gathering';
export type { AuthorInk, ClearTarget } from './clearScope';
export type { LostKind, BoardKind } from './rejections';
export { cutStroke, eraseByCircle } from '../points';
