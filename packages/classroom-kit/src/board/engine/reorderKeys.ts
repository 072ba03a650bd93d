/** New z-keys for bringing objects to the front or sending them to the back, in their order. */
import { nextZKey } from '../model/zOrder';
import type { PageState } from '../model/types';

/** Keys above everything on the page, each above the one before. */
export function keysToFront(page: PageState, n: number, now: () => number): string[] {
  const out: string[] = [];
  for (let i = 0; i < n; i++) {
    let key = nextZKey(page, now);
    const prev = out[out.length - 1];
    if (prev !== undefined && key <= prev) key = `${prev}1`;
    out.push(key);
  }
  return out;
}

/**
 * Keys below everything on the page: the smallest key's leading zeros plus one more as a prefix,
 * then 1, 2, … in base 36, padded to the same width. Without objects, as to the front.
 */
export function keysToBack(page: PageState, n: number, now: () => number): string[] {
  let smallest: string | null = null;
  for (const o of page.objects.values()) if (smallest === null || o.zKey < smallest) smallest = o.zKey;
  if (smallest === null) return keysToFront(page, n, now);
  const zeros = /^0*/.exec(smallest)?.[0] ?? '';
  const prefix = `${zeros}0`;
  const width = Math.max(2, n.toString(36).length);
  return Array.from({ length: n }, (_, i) => prefix + (i + 1).toString(36).padStart(width, '0'));
}
