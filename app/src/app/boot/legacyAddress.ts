/**
 * Old addresses that still circulate (printed slips, bookmarks, links from the school's older
 * pages) and the address each one means today. The page replaces itself with the corrected
 * address before the application starts.
 */

/** First path segments that belong to this application: never treated as an old prefix. */
const OWN_FIRST_SEGMENTS: ReadonlySet<string> = new Set([
  'l',
  'lop',
  'class',
  'dang-nhap',
  'doi-mat-khau',
  'thiet-bi',
]);

const EDU_PREFIX = '/edu';
const CONSOLE_PATH = '/console';

/**
 * The path an old path stands for, or null when the path is current. Rules, in order:
 * `/edu` + rest → rest (or `/`); `/<prefix>/l/<slug>` → `/l/<slug>` and `/<prefix>/console…`
 * → `/console/…` for a first segment that is not the application's own; a bare `/console`
 * becomes `/console/`.
 */
export function legacyPathOf(pathname: string): string | null {
  let path = pathname;
  if (path === EDU_PREFIX || path.startsWith(`${EDU_PREFIX}/`)) {
    path = path.slice(EDU_PREFIX.length) || '/';
  }
  const prefixed = /^\/([^/]+)(\/.*)$/.exec(path);
  if (prefixed !== null && !OWN_FIRST_SEGMENTS.has(prefixed[1] ?? '')) {
    const rest = prefixed[2] ?? '';
    if (/^\/l\/./.test(rest)) {
      path = rest;
    } else if (rest === CONSOLE_PATH || rest.startsWith(`${CONSOLE_PATH}/`)) {
      path = `${CONSOLE_PATH}/${rest.slice(CONSOLE_PATH.length + 1)}`;
    }
  }
  if (path === CONSOLE_PATH) path = `${CONSOLE_PATH}/`;
  return path === pathname ? null : path;
}

/** The full corrected address (search and hash kept), or null when the address is current. */
export function legacyAddressOf(location: {
  readonly pathname: string;
  readonly search: string;
  readonly hash: string;
}): string | null {
  const path = legacyPathOf(location.pathname);
  return path === null ? null : `${path}${location.search}${location.hash}`;
}
