/**
 * Author name tags beside ink: which authors get one, where it sits, how it fades and how tags
 * that would cover each other are spread. Pure; the engine feeds it a page and its owners.
 */
import { bounds } from '../model/geometry';
import type { BObject } from '../model/types';
import { AUTHOR_TAGS_MAX, TAG_FADE_MS, TAG_HOLD_MS, TAG_MIN_ALPHA } from './constants';

export interface AuthorTag {
  /** The tagged object's group id, or its id. */
  readonly id: string;
  readonly uid: string;
  readonly name: string;
  /** Board units: the top-right corner of the tagged object's bounds (after spreading). */
  readonly x: number;
  readonly y: number;
  /** 0.35 … 1. */
  readonly alpha: number;
}

/** Estimated size of a tag, board units: 9 per character of the name + 20 wide, 26 high. */
const TAG_CHAR_W = 9;
const TAG_PAD_W = 20;
const TAG_H = 26;
const SPREAD_STEPS = 12;

/** Opacity from the time since the author's last ink: 1, then down to the floor, then the floor. */
export function tagAlpha(ageMs: number | null | undefined): number {
  if (ageMs === null || ageMs === undefined || !Number.isFinite(ageMs)) return TAG_MIN_ALPHA;
  if (ageMs <= TAG_HOLD_MS) return 1;
  const t = Math.min(1, (ageMs - TAG_HOLD_MS) / TAG_FADE_MS);
  return 1 - t * (1 - TAG_MIN_ALPHA);
}

/** A tag's estimated width. */
export function tagWidth(name: string): number {
  return TAG_CHAR_W * [...name].length + TAG_PAD_W;
}

/**
 * Places tags so none covers another: in order of y, then x (then uid, so the result is the same
 * on every redraw), each tag moves down by its own height while it overlaps one already placed, at
 * most 12 times.
 */
export function spreadTags<T extends AuthorTag>(tags: readonly T[]): T[] {
  const sorted = [...tags].sort((a, b) => a.y - b.y || a.x - b.x || (a.uid < b.uid ? -1 : a.uid > b.uid ? 1 : 0));
  const placed: { x: number; y: number; w: number }[] = [];
  const out: T[] = [];
  for (const t of sorted) {
    const w = tagWidth(t.name);
    let y = t.y;
    const hits = () => placed.some((p) => t.x < p.x + p.w && p.x < t.x + w && y < p.y + TAG_H && p.y < y + TAG_H);
    for (let i = 0; i < SPREAD_STEPS && hits(); i++) y += TAG_H;
    placed.push({ x: t.x, y, w });
    out.push(y === t.y ? t : { ...t, y });
  }
  return out;
}

/** Who a tag may be given to and what it says. */
export interface TagInput {
  /** The page's objects in insertion order. */
  readonly objects: Iterable<BObject>;
  readonly ownerOf: (id: string) => string | undefined;
  /** The tag's name for an author, or null: no tag. */
  readonly nameOf: (uid: string) => string | null;
  /** Opacity of an author's tag. */
  readonly alphaOf: (uid: string) => number;
}

/**
 * One tag per tagged author at the top-right corner of the bounds of their most recently added
 * object on the page, at most `AUTHOR_TAGS_MAX`, spread.
 */
export function tagsOfPage(input: TagInput): AuthorTag[] {
  const latest = new Map<string, BObject>();
  for (const o of input.objects) {
    const uid = input.ownerOf(o.id);
    if (uid === undefined || uid === '') continue;
    // Insertion order: a later object replaces the author's earlier one at the end of the map.
    latest.delete(uid);
    latest.set(uid, o);
  }
  const tags: AuthorTag[] = [];
  for (const [uid, o] of latest) {
    const name = input.nameOf(uid);
    if (name === null || name === '') continue;
    const b = bounds(o);
    tags.push({ id: o.groupId || o.id, uid, name, x: b.x + b.w, y: b.y, alpha: input.alphaOf(uid) });
  }
  // The most recent authors keep their tags when there are too many.
  return spreadTags(tags.slice(-AUTHOR_TAGS_MAX));
}
