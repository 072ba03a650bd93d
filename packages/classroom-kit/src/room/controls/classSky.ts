/**
 * The floating layer's rules: which reactions and stars launch flights, and where a flight starts.
 * Every device reads the same star counts, so the whole class sees the same stars.
 */
import { cryptoRandomUnit, type RandomUnit } from '../../logic/random';

export const RX_FLOAT_MS = 3600;
/** A flight is removed this long after it has faded. */
export const RX_FLOAT_LINGER_MS = 250;
export const RX_FLOAT_MAX = 28;
export const STAR_BURST_PER_KID = 2;

export interface Flight {
  readonly seq: number;
  readonly accountId: string;
  readonly x: number;
  readonly y: number;
  readonly rise: number;
  readonly sway: number;
  /** A reaction flight's emoji and whether it is the viewer's own; absent for a star. */
  readonly reaction?: string;
  readonly own?: boolean;
}

export interface ReactionTurn {
  readonly reaction: string;
  readonly seq: number;
}

/** People whose reaction turn is new: a new person, a different reaction, or a new sequence number. */
export function reactionLaunches(before: ReadonlyMap<string, ReactionTurn>, now: ReadonlyMap<string, ReactionTurn>): string[] {
  const out: string[] = [];
  for (const [id, turn] of now) {
    const prev = before.get(id);
    if (!prev || prev.reaction !== turn.reaction || prev.seq !== turn.seq) out.push(id);
  }
  return out;
}

/** One entry per star flight: the first reading is a baseline; at most 2 per student per reading. */
export function starLaunches(before: ReadonlyMap<string, number> | null, now: ReadonlyMap<string, number>): string[] {
  if (before === null) return [];
  const out: string[] = [];
  for (const [id, count] of now) {
    const rise = Math.min(STAR_BURST_PER_KID, count - (before.get(id) ?? 0));
    for (let i = 0; i < rise; i += 1) out.push(id);
  }
  return out;
}

/** A flight from the bottom at 35–65 % of the width, rising 48–52 % of the height, swaying 6–14 px. */
export function launch(seq: number, accountId: string, win: { width: number; height: number }, random: RandomUnit = cryptoRandomUnit): Flight {
  return {
    seq,
    accountId,
    x: win.width * (0.35 + 0.3 * random()),
    y: win.height,
    rise: win.height * (0.48 + 0.04 * random()),
    sway: 6 + 8 * random(),
  };
}

/** Adds flights, dropping the oldest beyond the cap. */
export function addFlights(flights: readonly Flight[], added: readonly Flight[]): Flight[] {
  const all = [...flights, ...added];
  return all.length > RX_FLOAT_MAX ? all.slice(all.length - RX_FLOAT_MAX) : all;
}
