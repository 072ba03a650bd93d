/** Timings and sizes of the board connection. */

/** Protocol version this client speaks in `Hello`. */
export const PROTO_VERSION = 1;
/** Ops read per catch-up request. */
export const OPS_PAGE = 500;
/** How long an op that arrived ahead of a gap waits for the missing ones before a catch-up. */
export const GAP_WAIT_MS = 500;
/** A failed catch-up with ops waiting behind a gap is tried again after this. */
export const FILL_RETRY_MS = 4 * GAP_WAIT_MS;
/** Keep-alive ping while online. */
export const PING_MS = 25_000;
/** Watchdog period. */
export const WATCHDOG_MS = 2000;
/** Quiet for longer than this: probe the connection with a ping. */
export const PROBE_MS = 4000;
/** Quiet for longer than this: the connection is dead. */
export const DEAD_MS = 12_000;
/** An op without an outcome for longer than this: its frame was lost, the connection is dead. */
export const ACK_DEAD_MS = 10_000;
/** A reconnect that drops again within this keeps the earlier outage's start. */
export const FLAP_MS = 15_000;
/** Reconnect backoff: first step and ceiling. */
export const BACKOFF_BASE_MS = 1000;
export const BACKOFF_MAX_MS = 5000;
/** Op pacing: ops per second (the server closes a connection that sends more than 50 in a second). */
export const OP_RATE = 40;
/**
 * Ops that may go out at once before the steady rate applies. Any one second then holds at most
 * OP_BURST + OP_RATE = 50 ops; a full second's worth of burst on top of the rate would let 80
 * through in the first second of a flush and trip the server's limit.
 */
export const OP_BURST = 10;
/** Playback health frames are spaced at least this far apart (the server drops closer ones). */
export const HEALTH_EVERY_MS = 2100;
/** A local or op-borne formula family is not overwritten by heartbeats for this long. */
export const FAMILY_GUARD_MS = 8000;
/** Op ids remembered after their outcome, to recognise broadcasts of own ops. */
export const KNOWN_MAX = 2000;
/** Ceiling of the durable queue. */
export const QUEUE_MAX_BYTES = 5 * 1024 * 1024;
/** Largest `offline_ms` the wire carries. */
export const OFFLINE_MS_MAX = 4_294_967_295;

/** Normal close by this client. */
export const CLOSE_BYE = 1000;
export const CLOSE_BYE_REASON = 'bye';
/** Close by this client when it abandons a silent connection. */
export const CLOSE_DEAD = 4000;
export const CLOSE_DEAD_REASON = 'dead';
export const CLOSE_REVOKED = 4401;
export const CLOSE_SHOWCASE_ENDED = 4410;
export const CLOSE_TAB_HIDDEN = 4411;
export const CLOSE_NOT_GROUP_MEMBER = 4412;
/** Closes after which the connection is not retried. */
export const FATAL_CLOSE: ReadonlySet<number> = new Set([
  1002,
  CLOSE_REVOKED,
  4403,
  4404,
  CLOSE_SHOWCASE_ENDED,
  CLOSE_TAB_HIDDEN,
  CLOSE_NOT_GROUP_MEMBER,
]);
