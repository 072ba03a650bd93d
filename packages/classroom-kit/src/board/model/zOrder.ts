import type { BObject, PageState } from './types';

/** Drawing order: ascending `zKey`, ties by ascending `id`, both by UTF-16 code unit. */
export function byZ(a: BObject, b: BObject): number {
  if (a.zKey !== b.zKey) return a.zKey < b.zKey ? -1 : 1;
  if (a.id !== b.id) return a.id < b.id ? -1 : 1;
  return 0;
}

/** The page's objects bottom to top. */
export function ordered(page: PageState): BObject[] {
  return [...page.objects.values()].sort(byZ);
}

const COUNTER_MOD = 36 * 36;
let counter = 0;

/**
 * A key above every object on the page: the time in base 36 (9 digits) and a process-wide counter
 * (2 digits), so keys made later sort later; when an existing key is not below it, that key with
 * "z" appended.
 */
export function nextZKey(page: PageState, now: () => number = Date.now): string {
  counter = (counter + 1) % COUNTER_MOD;
  const t = now();
  const ms = Number.isFinite(t) ? Math.max(0, Math.floor(t)) : 0;
  let key = ms.toString(36).padStart(9, '0') + counter.toString(36).padStart(2, '0');
  for (const o of page.objects.values()) {
    if (o.zKey >= key) key = `${o.zKey}z`;
  }
  return key;
}
