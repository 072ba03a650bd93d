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

// ==== live ink ===================================================================================
/** Built-in path: live-stroke frames go out at most this often. */
export const COALESCE_MS = 16;
/** Core path: live-stroke frame cadence. */
export const CORE_FRAME_MS = 20;
/** Core path: round-trip probes feeding the jitter buffer. */
export const CORE_RTT_MS = 2000;
/** A finger stroke sends nothing this long (it may still become a pinch). */
export const FINGER_HOLD_MS = 120;
/** Built-in path: another person's live stroke with no frame for this long is removed. */
export const LIVE_STALE_MS = 5000;
/** Ids of committed strokes remembered to drop late frames. */
export const COMMITTED_MEMORY = 256;
/** A writer counts as writing this long after their last frame (cursor goes stale). */
export const CURSOR_FADE_MS = 2000;
/** A writer's cursor is left out this long after their last frame. */
export const CURSOR_GONE_MS = 6000;
/** The soonest a live tick asked for by the core runs again (when not on the next frame). */
export const LIVE_TICK_MIN_MS = 16;
/** Brush version of the bold-thin pen. */
export const BRUSH_INK = 2;
/** A click without movement stores two points this far apart, with times this far apart. */
export const CLICK_DOT_UNITS = 0.5;
export const CLICK_DOT_MS = 50;
/** Smooth-pen statistics of the last strokes kept for diagnostics. */
export const INK_STATS_KEPT = 200;

// ==== laser, look-here, presenter pointer =========================================================
export const DOUBLE_TAP_MS = 350;
export const DOUBLE_TAP_DIST = 30;
export const LASER_FRAME_MS = 33;
export const POINTER_FRAME_MS = 50;
export const POINTER_STALE_MS = 3000;
export const LASER_FADE_MS = 1500;
/** A trail whose newest point is this old goes even without its end. */
export const TRAIL_GONE_MS = 6000;
export const SPOTLIGHT_MS = 2000;
export const FX_FRAME_MS = 33;
/** laserMove ignores points this close to the last. */
export const LASER_MIN_STEP = 1;

// ==== text drafts and author tags ================================================================
/** Draft cadence while a box is typed, and while a formula is edited (heavier frames). */
export const DRAFT_MS = 100;
export const MATH_DRAFT_MS = 150;
/** The last draft is sent again this often while the typist is idle, so receivers keep it. */
export const DRAFT_BEAT_MS = 2000;
/** A draft without frames this long is dropped. */
export const DRAFT_STALE_MS = 6000;
/** An ended draft waits at most this long for the op that commits it. */
export const DRAFT_END_MS = 1500;
/** Received drafts are looked at this often while any is held. */
export const DRAFT_SWEEP_MS = 500;
/** Text carried per draft frame (the committed op carries all of it). */
export const DRAFT_TEXT_MAX = 500;
/** Ceiling of a draft's encoded props: transient frames are at most 2 KB. */
export const DRAFT_PROPS_BYTES = 1800;
/** Author tags per page. */
export const AUTHOR_TAGS_MAX = 200;
/** Author tags stay opaque this long after the author's last ink, then fade over the next span to the floor. */
export const TAG_HOLD_MS = 3000;
export const TAG_FADE_MS = 6000;
export const TAG_MIN_ALPHA = 0.35;
/** A group member stops counting as writing this long after their last stroke frame. */
export const WRITING_TTL_MS = CURSOR_FADE_MS;
