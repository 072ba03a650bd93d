/**
 * Web analytics, only when the build names a measurement id (`VITE_ANALYTICS_ID`); otherwise
 * nothing is loaded at all. The tag is installed once, with advertising signals and ad
 * personalisation switched off. The page's content security policy allows scripts from the
 * tag's host only, so the set-up below runs from the bundle, never as an inline script.
 */

/** "G-" followed by 4–16 upper-case letters or digits. */
export const MEASUREMENT_ID_RE = /^G-[A-Z0-9]{4,16}$/;

export const ANALYTICS_TAG_URL = 'https://www.googletagmanager.com/gtag/js';

const TAG_ELEMENT_ID = 'norvanta-analytics';

/** The build's measurement id, or null when it is missing or malformed. */
export function measurementIdOf(env: Readonly<Record<string, unknown>>): string | null {
  const value = env.VITE_ANALYTICS_ID;
  if (typeof value !== 'string') return null;
  const id = value.trim();
  return MEASUREMENT_ID_RE.test(id) ? id : null;
}

interface TagScope {
  dataLayer?: unknown[];
  gtag?: (...args: unknown[]) => void;
}

/** Installs the tag for `id` once per page; returns whether this call installed it. */
export function installAnalytics(id: string, doc: Document, scope: object): boolean {
  if (doc.getElementById(TAG_ELEMENT_ID) !== null) return false;
  const tagScope = scope as TagScope;
  const dataLayer = (tagScope.dataLayer ??= []);
  // The tag reads `arguments` objects from the data layer, not arrays.
  tagScope.gtag = function gtag() {
    // eslint-disable-next-line prefer-rest-params
    dataLayer.push(arguments);
  };
  tagScope.gtag('js', new Date());
  tagScope.gtag('config', id, {
    allow_google_signals: false,
    allow_ad_personalization_signals: false,
  });
  const script = doc.createElement('script');
  script.id = TAG_ELEMENT_ID;
  script.async = true;
  script.src = `${ANALYTICS_TAG_URL}?id=${encodeURIComponent(id)}`;
  doc.head.appendChild(script);
  return true;
}
