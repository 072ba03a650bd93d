/**
 * Finds the message keys the code names literally, so a test can check each one exists in its
 * table. A key is a string literal passed to a text function (`t('…')`, `rt('…')`, `keyed('…')`)
 * or, in the application, any literal shaped like a dotted key of one of its groups (keys kept in
 * constants, such as the signed-out reasons). Keys built at run time are not seen.
 */
import type { KitNamespace } from '@norvanta/classroom-kit';

export type TableName = 'app' | KitNamespace;

export interface KeyUse {
  readonly file: string;
  readonly key: string;
  /** The tables the key may come from in that file. */
  readonly tables: readonly TableName[];
}

/** Functions named like a text function that take something other than a key first. */
const NOT_TEXT_FUNCTIONS = new Set(['kitT', 'appT', 'getFixedT', 'useT', 'useRoomT', 'useReviewT']);

const CALL_RE = /\b(t|keyed|[a-z]\w*T)\(\s*(['"])([^'"\n]+)\2/g;
const NAMESPACED_RE = /^(app|room|records|review):(.+)$/;

/** The kit tables a source file reads. */
function kitTablesOf(source: string): TableName[] {
  const tables: TableName[] = [];
  if (/\buseRoomT\b|\bROOM_NS\b/.test(source)) tables.push('room');
  if (/\buseReviewT\(\s*['"]records['"]|\bRECORDS_NS\b/.test(source)) tables.push('records');
  if (/\buseReviewT\(\s*['"]review['"]|\bREVIEW_NS\b/.test(source)) tables.push('review');
  return tables;
}

/**
 * The keys named in one source file. `inApp` says whether the file belongs to the application
 * (its text functions read the application table unless the file uses a kit table);
 * `appGroups` are the application table's group names.
 */
export function keyUsesOf(
  file: string,
  source: string,
  inApp: boolean,
  appGroups: readonly string[],
): KeyUse[] {
  const kit = kitTablesOf(source);
  const tables: TableName[] = inApp ? ['app', ...kit] : kit.length > 0 ? kit : ['room', 'records', 'review'];
  const uses: KeyUse[] = [];
  const add = (key: string, from: readonly TableName[]) => {
    const namespaced = NAMESPACED_RE.exec(key);
    if (namespaced) uses.push({ file, key: namespaced[2] ?? '', tables: [namespaced[1] as TableName] });
    else uses.push({ file, key, tables: from });
  };
  for (const match of source.matchAll(CALL_RE)) {
    if (!NOT_TEXT_FUNCTIONS.has(match[1] ?? '')) add(match[3] ?? '', tables);
  }
  if (inApp && appGroups.length > 0) {
    const dotted = new RegExp(`['"]((?:${appGroups.join('|')})\\.[A-Za-z0-9_.]+)['"]`, 'g');
    for (const match of source.matchAll(dotted)) add(match[1] ?? '', ['app']);
  }
  return uses;
}

/**
 * Whether a table holds a key as the code names it: the key itself, or the plural pair it stands
 * for (`starsN` with `count` reads `starsN_one` / `starsN_other`).
 */
export function holdsKey(keys: ReadonlySet<string>, key: string): boolean {
  return keys.has(key) || keys.has(`${key}_other`);
}
