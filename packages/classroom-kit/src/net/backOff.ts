/**
 * Waits between attempts after a failure. Each client states its back-off as data; this is the
 * one place that turns it into milliseconds.
 */

/** A spread [from, to): a wait is its step × a factor drawn uniformly from it. */
export type Spread = readonly [from: number, to: number];

export interface BackOff {
  /** Step of the first retry; each later step doubles, up to `capMs`. */
  readonly firstMs: number;
  readonly capMs: number;
  readonly spread: Spread;
  /** The first retry's own spread, when it differs (e.g. [0, 1): anywhere within one step). */
  readonly firstSpread?: Spread;
  /** Waits in whole milliseconds. */
  readonly round?: boolean;
}

/** A random unit value made safe: not finite or ≤ 0 → 0, above 1 → 1. */
export function clampUnit(value: number): number {
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(1, value);
}

/** `ms` spread over [from, to) by the random unit value `random`. */
export function spreadMs(ms: number, [from, to]: Spread, random: number): number {
  return ms * (from + (to - from) * clampUnit(random));
}

/** The wait before retry `retry` (0 = the first after a loss or a reset). */
export function backOffMs(plan: BackOff, retry: number, random: number): number {
  const n = Number.isFinite(retry) && retry > 0 ? Math.floor(retry) : 0;
  const step = Math.min(plan.capMs, plan.firstMs * 2 ** Math.min(n, 30));
  const spread = n === 0 && plan.firstSpread !== undefined ? plan.firstSpread : plan.spread;
  const ms = spreadMs(step, spread, random);
  return plan.round === true ? Math.round(ms) : ms;
}
