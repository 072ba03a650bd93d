/**
 * The page starts with a `referrer` meta element set to "no-referrer", so the very first
 * requests of a join address never carry its token to anyone. Every other page relaxes it,
 * because embedded videos need a referrer.
 */
import { isJoinPath } from '../router/paths';

export const JOIN_REFERRER_POLICY = 'no-referrer';
export const PAGE_REFERRER_POLICY = 'strict-origin-when-cross-origin';

export function referrerPolicyFor(pathname: string): string {
  return isJoinPath(pathname) ? JOIN_REFERRER_POLICY : PAGE_REFERRER_POLICY;
}

/**
 * Sets the page's referrer policy for `pathname`. A page without the element gets one only on
 * a join address (elsewhere the browser's default is what the element would relax to anyway).
 */
export function applyReferrerPolicy(doc: Document, pathname: string): void {
  const meta = doc.querySelector<HTMLMetaElement>('meta[name="referrer"]');
  if (meta !== null) {
    meta.content = referrerPolicyFor(pathname);
  } else if (isJoinPath(pathname)) {
    const added = doc.createElement('meta');
    added.name = 'referrer';
    added.content = JOIN_REFERRER_POLICY;
    doc.head.prepend(added);
  }
}
