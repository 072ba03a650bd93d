/**
 * Search parameters of the pages that keep state in their address. The address reader parses
 * values as JSON, so a number or a boolean may arrive where text was written; values a page
 * does not know are dropped.
 */

export const REVIEW_TABS = ['students', 'teachers', 'board', 'materials', 'works', 'groups', 'quiz'] as const;
export const REVIEW_ARRIVALS = ['on', 'late', 'leftEarly', 'absent'] as const;
/** The longest name search kept in the address. */
export const REVIEW_QUERY_MAX = 80;

export type ReviewTab = (typeof REVIEW_TABS)[number];
export type ReviewArrival = (typeof REVIEW_ARRIVALS)[number];

export interface ReviewSearch {
  readonly tab?: ReviewTab;
  readonly arrival?: ReviewArrival;
  readonly q?: string;
}

const oneOf = <T extends string>(values: readonly T[], value: unknown): T | undefined =>
  (values as readonly unknown[]).includes(value) ? (value as T) : undefined;

/** Text as typed, also when the reader turned it into a number or a boolean. */
function textOf(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  if (typeof value === 'boolean') return String(value);
  return undefined;
}

export function reviewSearchOf(raw: Readonly<Record<string, unknown>>): ReviewSearch {
  const search: { tab?: ReviewTab; arrival?: ReviewArrival; q?: string } = {};
  const tab = oneOf(REVIEW_TABS, raw.tab);
  if (tab !== undefined) search.tab = tab;
  const arrival = oneOf(REVIEW_ARRIVALS, raw.arrival);
  if (arrival !== undefined) search.arrival = arrival;
  const q = textOf(raw.q);
  if (q !== undefined && q.trim() !== '') search.q = Array.from(q).slice(0, REVIEW_QUERY_MAX).join('');
  return search;
}

export interface QuizSearch {
  /** With quiz `new`: the subject the new quiz belongs to. */
  readonly subject?: string;
}

export function quizSearchOf(raw: Readonly<Record<string, unknown>>): QuizSearch {
  const subject = textOf(raw.subject)?.trim();
  return subject ? { subject } : {};
}

/**
 * A page's validated search laid over the address's: the router passes the address's search
 * through to every page, so each key the page does not keep is given as undefined, and only the
 * validated values reach the page.
 */
export function onlyValidated<T extends object>(raw: Readonly<Record<string, unknown>>, validated: T): T {
  const dropped = Object.fromEntries(Object.keys(raw).map((key) => [key, undefined]));
  return { ...dropped, ...validated };
}
