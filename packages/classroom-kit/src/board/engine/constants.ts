/** Timings and sizes of the board engine. */
export const NOTIFY_COALESCE_MS = 100;
export const REVOKE_TOLD_MS = 5000;
export const PERM_ACK_MS = 5000;
export const CLEAR_ACK_MS = 10_000;
export const CLEAR_UNDO_MS = 10_000;
export const CLEAR_KEEP_MS = 30_000;
export const PAGE_CLEARS_KEPT = 4;
export const PERM_EDITOR_MS = 5000;
export const PERM_ACTOR_MS = 3000;
export const ERASE_FLUSH_MS = 60;
export const ERASER_PX = 12;
export const NUDGE_IDLE_MS = 500;
export const PAGE_IMAGE_WAIT_MS = 8000;
export const FONT_MIN = 8;
export const FONT_MAX = 200;
/** Ops of one page read per request while loading, and the most requests. */
export const LOAD_OPS_PAGE = 500;
export const LOAD_OPS_REQUESTS = 50;
/** Requests of a page's whole log when resolving owners. */
export const OWNER_OPS_REQUESTS = 100;
/** Shapes and highlights drawn shorter than this store nothing. */
export const MIN_DRAG_UNITS = 4;
