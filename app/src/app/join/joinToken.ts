/**
 * Personal join links. A link carries a token that signs one person into one class session:
 * `norvanta-teacher://j/<token>` (teachers and assistants, opened by the desktop client),
 * `norvanta://j/<token>` (students' app) or `https://<school>/j/<token>` in a browser. A token
 * is Base64url: a role letter and a keyed digest. Anything that is not shaped like a token is
 * never sent to the server.
 */

const JOIN_TOKEN_RE = /^[A-Za-z0-9_-]{16,128}$/;

export const TEACHER_APP_SCHEME = 'norvanta-teacher:';
export const STUDENT_APP_SCHEME = 'norvanta:';

export function isJoinToken(value: unknown): value is string {
  return typeof value === 'string' && JOIN_TOKEN_RE.test(value);
}

export type JoinRole = 'teacher' | 'assistant' | 'student' | 'unknown';

const ROLE_BY_LETTER: Readonly<Record<string, JoinRole>> = {
  t: 'teacher',
  a: 'assistant',
  s: 'student',
};

/** The role a token was issued for, by its first character. */
export function joinRoleOf(token: string): JoinRole {
  return ROLE_BY_LETTER[token.charAt(0)] ?? 'unknown';
}

function decoded(raw: string): string | null {
  try {
    return decodeURIComponent(raw);
  } catch {
    return null;
  }
}

/** The single path segment after `prefix` (one optional trailing "/"), or null. */
function tokenSegment(pathname: string, prefix: string): string | null {
  if (!pathname.startsWith(prefix)) return null;
  const rest = pathname.slice(prefix.length).replace(/\/$/, '');
  return rest === '' || rest.includes('/') ? null : rest;
}

/**
 * The token of a join link, or null: `norvanta://j/<token>`, `norvanta-teacher://j/<token>`
 * and `http(s)://<any host>/j/<token>`, each with an optional trailing "/".
 */
export function parseJoinLink(raw: string): string | null {
  const text = raw.trim();
  let segment: string | null = null;
  // The apps' own schemes are read by hand: older web engines (the desktop host's among them)
  // do not split a URL of an unknown scheme into host and path.
  const app = APP_LINK_RE.exec(text);
  if (app) {
    const [, scheme = '', host = '', path = ''] = app;
    const protocol = `${scheme.toLowerCase()}:`;
    if ((protocol === TEACHER_APP_SCHEME || protocol === STUDENT_APP_SCHEME) && host.toLowerCase() === 'j') {
      segment = tokenSegment(path, '/');
    }
  } else {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return null;
    }
    if (url.protocol === 'https:' || url.protocol === 'http:') segment = tokenSegment(url.pathname, '/j/');
  }
  const token = segment === null ? null : decoded(segment);
  return isJoinToken(token) ? token : null;
}

/** scheme://host/path (query and fragment dropped) for the apps' own schemes. */
const APP_LINK_RE = /^(norvanta(?:-teacher)?):\/\/([^/?#]*)([^?#]*)/i;

/** The link that opens the right app for a token: the teachers' client or the students' app. */
export function joinAppLink(token: string, role: JoinRole): string {
  const scheme = role === 'teacher' || role === 'assistant' ? TEACHER_APP_SCHEME : STUDENT_APP_SCHEME;
  return `${scheme}//j/${encodeURIComponent(token)}`;
}

/**
 * The students' web app for a token: its address + `/j`, the school when the page's host names
 * one, and the token in the fragment (a fragment never travels to a server). Null when the
 * build names no students' web app.
 */
export function studentWebLink(
  token: string,
  school: string | null,
  studentWebUrl: string | null,
): string | null {
  if (!studentWebUrl) return null;
  const base = studentWebUrl.replace(/\/+$/, '');
  const query = school ? `?school=${encodeURIComponent(school)}` : '';
  return `${base}/j${query}#${encodeURIComponent(token)}`;
}

/** The students' web app named by the build (`VITE_STUDENT_WEB_URL`), or null. */
export function studentWebUrlOf(env: Readonly<Record<string, unknown>>): string | null {
  const value = env.VITE_STUDENT_WEB_URL;
  if (typeof value !== 'string') return null;
  const url = value.trim();
  return /^https?:\/\/[^/]/.test(url) ? url : null;
}
